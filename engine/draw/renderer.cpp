/*
 * Turns a DepictData into pixels and paints its bonds, atom labels, radical dots, marks and notes
 * with QPainter. RenderDrawing builds a Scene, lays it out again and again to find a scale that
 * fits the box, moves the result into place and then paints it if it was given a painter.
 * Scene::layout fills the shared positions, fonts, line width, label boxes and notes that extent
 * and paint read, so it has to run before either of them. Sizes follow the median bond length in
 * pixels, with lower bounds that keep small drawings readable. RenderBondSample takes a shorter
 * way: it has no atoms and no layout, and paints one bond between two points.
 */
#include "engine/draw/renderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zt1::draw {
namespace {

// Proportions of the bond length.
constexpr double FontOfBond = 0.58;       // label em size
constexpr double LineOfBond = 0.05;       // line width
constexpr double DoubleGapOfBond = 0.18;  // ring double: distance of the inner line
constexpr double CentredGapOfBond = 0.2;  // chain double: distance between the lines
constexpr double TripleGapOfBond = 0.14;  // triple: distance of the outer lines
constexpr double WedgeOfBond = 0.20;      // wedge: width at its wide end
constexpr double HashStepOfBond = 0.12;   // hashed wedge: distance between strokes
constexpr double SmallScript = 0.7;       // sub- and superscripts

double Length(QPointF v) { return std::hypot(v.x(), v.y()); }
// A vector of no length gives (1, 0), so callers get a usable direction instead of a division by
// zero.
QPointF Unit(QPointF v) {
  const double l = Length(v);
  return l > 0 ? v / l : QPointF(1, 0);
}
// Equal to the dot product of b with a's normal (-a.y, a.x), so its sign tells on which side of a
// the vector b lies. The bond code builds its normals the same way.
double Cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double Dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// Smallest angle (radians) between a direction and any of the vectors.
double Clearance(QPointF dir, const std::vector<QPointF>& vs) {
  // An empty list leaves the full half turn, which callers read as "free in this direction".
  double best = M_PI;
  for (QPointF v : vs) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    const double c = std::clamp(Dot(Unit(dir), Unit(v)), -1.0, 1.0);
    best = std::min(best, std::acos(c));
  }
  return best;
}

// Atomic numbers of O, S, Se, Te and F, Cl, Br, I: a lone atom of these is written with its
// hydrogens in front, as in H2O and HCl.
bool HalogenOrChalcogen(int z) {
  return z == 8 || z == 16 || z == 34 || z == 52 || z == 9 || z == 17 || z == 35 || z == 53;
}

// One run of text in a single font. The text, script and anchor are chosen in layoutLabel; x,
// baseline and width hold nothing useful until placeRow has run.
struct Part {
  QString text;
  int script = 0;   // 0 normal, 1 subscript, 2 superscript
  // The part that is centred on the atom's position; the others in the row hang to its left and
  // right.
  bool anchor = false;
  double x = 0, baseline = 0, width = 0;
};

// The laid-out label of one atom. An atom drawn as a bare corner keeps the default, with visible
// false, and then neither clips bonds nor paints anything.
struct Label {
  bool visible = false;
  std::vector<Part> parts;
  std::vector<QRectF> boxes;   // for bond clipping and extents
  std::vector<QPointF> dots;   // radical electrons
  QColor colour;
};

enum Side { Right, Left, Up, Down };

// The cap heights are kept beside the fonts because baselines and label boxes are computed from
// capitals, not from the full line height.
struct Fonts {
  QFont normal, small, note;
  double capHeight = 0, smallCap = 0;
};

// Holds a reference to the DepictData, so the data must outlive the scene; the options are copied.
class Scene {
 public:
  Scene(QPaintDevice* device, const DepictData& d, const RenderOptions& o)
      : device_(device), d_(d), o_(o) {
    const size_t n = d.atoms.size();
    // Atoms beyond the end of a shorter hidden list stay visible.
    visible_.assign(n, true);
    if (!d.hidden.empty())
      for (size_t i = 0; i < n && i < d.hidden.size(); ++i) visible_[i] = !d.hidden[i];
    std::vector<double> lengths;
    for (size_t b = 0; b < d.bonds.size(); ++b) {
      // This check also proves both atom indices are in range, so it must come before they are
      // used below. It relies on visible_ being filled already.
      if (!bondVisible(static_cast<int>(b))) continue;
      const auto& a1 = d.atoms[d.bonds[b].a1];
      const auto& a2 = d.atoms[d.bonds[b].a2];
      const double l = std::hypot(a1.x - a2.x, a1.y - a2.y);
      // Bonds of no length are left out, as they would drag the median towards zero and shrink
      // every label and line.
      if (l > 1e-6) lengths.push_back(l);
    }
    bondCount_ = lengths.size();
    if (!lengths.empty()) {
      std::sort(lengths.begin(), lengths.end());
      const size_t m = lengths.size() / 2;
      // The median keeps a few stretched bonds from changing the text size. Lengths 1, 2, 4 give
      // 2; lengths 1, 2, 4, 5 give (2 + 4) / 2 = 3. Without usable bonds the members' default of
      // 1.5 stands.
      medianModel_ = lengths.size() % 2 ? lengths[m] : (lengths[m - 1] + lengths[m]) / 2;
      longestModel_ = lengths.back();
    }
  }

  // A bond is drawn when both its atoms exist and are shown; hiding either atom hides the bond.
  bool bondVisible(int b) const {
    const DepictBond& bond = d_.bonds[b];
    return bond.a1 >= 0 && bond.a2 >= 0 && bond.a1 < static_cast<int>(visible_.size()) &&
           bond.a2 < static_cast<int>(visible_.size()) && visible_[bond.a1] && visible_[bond.a2];
  }

  bool anyVisible() const { return std::find(visible_.begin(), visible_.end(), true) != visible_.end(); }
  double longestModel() const { return longestModel_; }
  size_t bondCount() const { return bondCount_; }

  // Lays the drawing out at `scale` pixels per model unit with the model
  // origin at (ox, oy).
  void layout(double scale, double ox, double oy) {
    // The steps build on each other: the bond length sets line and font size, labels need the
    // fonts and all positions, and notes need to know which atoms got a label.
    scale_ = scale;
    bondPx_ = medianModel_ * scale;
    const double dpiScale = device_ ? device_->logicalDpiY() / 96.0 : 1.0;
    lineWidth_ = std::max(1.0, LineOfBond * bondPx_);
    fontPx_ = std::max(4.0 * dpiScale, FontOfBond * bondPx_);
    makeFonts();
    const size_t n = d_.atoms.size();
    // Hidden atoms get positions too, so the indices here match those of the DepictData. The
    // model's y runs up and the device's runs down, hence the minus sign on y.
    pos_.resize(n);
    for (size_t i = 0; i < n; ++i)
      pos_[i] = QPointF(ox + scale * d_.atoms[i].x, oy - scale * d_.atoms[i].y);
    // Starting from fresh labels matters because layout runs several times on one scene, and
    // layoutLabel appends to the boxes and dots.
    labels_.assign(n, Label());
    for (size_t i = 0; i < n; ++i)
      if (visible_[i]) layoutLabel(static_cast<int>(i));
    layoutNotes();
  }

  // Bounding box of everything drawn, in pixels.
  QRectF extent() const {
    QRectF r;
    bool first = true;
    auto add = [&](const QRectF& b) {
      r = first ? b : r.united(b);
      first = false;
    };
    // Half the line width plus half a wedge's wide end, added around each atom, so that strokes
    // ending there stay inside the box. It also gives every atom a rectangle with an area.
    const double half = lineWidth_ / 2 + (bondCount_ ? WedgeOfBond * bondPx_ / 2 : 0);
    for (size_t i = 0; i < pos_.size(); ++i) {
      if (!visible_[i]) continue;
      add(QRectF(pos_[i] - QPointF(half, half), QSizeF(2 * half, 2 * half)));
      for (const QRectF& b : labels_[i].boxes) add(b);
    }
    for (const auto& note : notes_) add(note.box);
    return r;
  }

  void paint(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Marks go first so that bonds and labels lie on top of them.
    if (o_.flags & 0x800) paintMarks(p);
    for (size_t b = 0; b < d_.bonds.size(); ++b)
      if (bondVisible(static_cast<int>(b))) paintBond(p, static_cast<int>(b));
    for (size_t i = 0; i < labels_.size(); ++i) paintLabel(p, labels_[i]);
    paintNotes(p);
    p.restore();
  }

  // Entries are indexed like the atoms of the DepictData, hidden ones included.
  const std::vector<QPointF>& positions() const { return pos_; }
  double bondPx() const { return bondPx_; }

  // A lone bond of the given type between two unlabelled points (palette).
  void paintSample(QPainter& p, int type, QPointF a, QPointF b) {
    // Stands in for layout, setting just the two sizes the bond painting needs. The atom indices
    // -1 passed below keep that code away from the empty positions and labels.
    bondPx_ = Length(b - a);
    lineWidth_ = std::max(1.0, LineOfBond * bondPx_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    paintBondBetween(p, type, a, b, -1, -1, nullptr, o_.pen);
    p.restore();
  }

 private:
  struct Note {
    QString text;
    QPointF at;   // baseline start
    QRectF box;
  };

  void makeFonts() {
    QFont f(o_.fontFamily.isEmpty() ? QStringLiteral("DejaVu Sans") : o_.fontFamily);
    if (o_.fontFamily.isEmpty()) f.setStyleHint(QFont::SansSerif);
    const double dpi = device_ ? device_->logicalDpiY() : 96.0;
    auto sized = [&](double px) {
      QFont g = f;
      // Fonts are sized in points, so pixels are converted through the device's resolution: 17.4
      // pixels at 96 dpi are 17.4 * 72 / 96 = 13.05 points. The lower bound is there because Qt
      // needs a size above 0.
      g.setPointSizeF(std::max(0.5, px * 72.0 / dpi));
      return g;
    };
    fonts_.normal = sized(fontPx_);
    fonts_.small = sized(fontPx_ * SmallScript);
    fonts_.note = sized(fontPx_ * 0.5);
    fonts_.capHeight = metrics(fonts_.normal).capHeight();
    fonts_.smallCap = metrics(fonts_.small).capHeight();
  }

  QFontMetricsF metrics(const QFont& f) const {
    // Measuring against the target device makes the widths match what a printer or screen will
    // draw.
    return device_ ? QFontMetricsF(f, device_) : QFontMetricsF(f);
  }

  // Vectors from an atom to its visible neighbours, in pixels. Their number serves as the degree
  // in layoutLabel, so an atom whose neighbours are all hidden counts as lone.
  std::vector<QPointF> bondVectors(int atom) const {
    std::vector<QPointF> vs;
    for (int b : d_.atoms[atom].bonds) {
      if (!bondVisible(b)) continue;
      const DepictBond& bond = d_.bonds[b];
      const int other = bond.a1 == atom ? bond.a2 : bond.a1;
      const QPointF v = pos_[other] - pos_[atom];
      // A neighbour at the same spot has no direction and would otherwise count as lying to the
      // right, through Unit.
      if (Length(v) > 1e-9) vs.push_back(v);
    }
    return vs;
  }

  // A plain carbon with at least one bond is the case left bare, as a corner of the skeleton. A
  // lone carbon needs its label, since nothing else would be drawn for it.
  bool needsLabel(const DepictAtom& a, int degree) const {
    if (!a.label.empty()) return true;
    if (a.atomicNumber != 6) return true;
    if (o_.flags & 0x800) return true;
    return a.charge != 0 || a.isotope != 0 || a.radical != 0 || degree == 0;
  }

  static QString ChargeText(int charge) {
    if (charge == 0) return {};
    // U+2212 is the true minus sign, wider than a hyphen and matching the plus.
    const QString sign = charge > 0 ? QStringLiteral("+") : QString(QChar(0x2212));
    const int m = std::abs(charge);
    return m == 1 ? sign : QString::number(m) + sign;
  }

  // Parts of a group label: element-like tokens, counts subscripted.
  static std::vector<std::vector<Part>> GroupTokens(const QString& text) {
    // "CO2Me" becomes C, O with a subscript 2, and Me. Keeping the count in the token of its
    // element lets the caller reverse the tokens without parting them: "MeO2C".
    std::vector<std::vector<Part>> tokens;
    int i = 0;
    while (i < text.size()) {
      std::vector<Part> tok;
      // At least one character is taken each time, so brackets, lower-case letters or leading
      // digits become tokens of their own and the loop moves on.
      int j = i + 1;
      if (text[i].isUpper())
        while (j < text.size() && text[j].isLower()) ++j;
      Part main;
      main.text = text.mid(i, j - i);
      tok.push_back(main);
      int k = j;
      while (k < text.size() && text[k].isDigit()) ++k;
      if (k > j) {
        Part count;
        count.text = text.mid(j, k - j);
        count.script = 1;
        tok.push_back(count);
      }
      tokens.push_back(tok);
      i = k;
    }
    return tokens;
  }

  void layoutLabel(int i) {
    const DepictAtom& a = d_.atoms[i];
    const std::vector<QPointF> vs = bondVectors(i);
    if (!needsLabel(a, static_cast<int>(vs.size()))) return;
    Label& L = labels_[i];
    L.visible = true;
    const QColor own = NamedColour(a.colour);
    // A colour set on the atom wins when its name is known. Otherwise a group takes the colour of
    // its atomic number, and any other written label gets the pen colour, because -1 matches no
    // element.
    L.colour = own.isValid() ? own : ElementColour(a.groupLabel ? a.atomicNumber : (a.label.empty() ? a.atomicNumber : -1), o_.pen);

    // True when some bond leaves within 60 degrees of the rightward direction, where text running
    // right would cross it.
    const bool bondsRight = !vs.empty() && Clearance(QPointF(1, 0), vs) < M_PI / 3;
    std::vector<Part> row, hRow;
    Side side = Right;

    if (!a.label.empty()) {
      if (a.groupLabel) {
        // A group attached from the right reads towards its bond.
        QString text = QString::fromStdString(bondsRight && !a.labelW.empty() ? a.labelW : a.label);
        auto tokens = GroupTokens(text);
        // A label with a prefix ("nBu", "tBu") stays as it is written.
        const bool prefixed = !text.isEmpty() && text[0].isLower();
        // A labelW is already the text for this side, so it is not reversed.
        if (bondsRight && a.labelW.empty() && !prefixed) std::reverse(tokens.begin(), tokens.end());
        // The token next to the bond sits on the atom: the last one when the bond is on the right,
        // the first otherwise. For "MeO2C" that is the C.
        const size_t anchor = bondsRight ? tokens.size() - 1 : 0;
        for (size_t t = 0; t < tokens.size(); ++t)
          for (size_t k = 0; k < tokens[t].size(); ++k) {
            Part part = tokens[t][k];
            part.anchor = t == anchor && k == 0;
            row.push_back(part);
          }
      } else {
        Part p;
        p.text = QString::fromLatin1(a.label.c_str());
        p.anchor = true;
        row.push_back(p);
      }
    } else {
      QString symbol = QString::fromStdString(a.symbol);
      // An atom list reads "N,O" or "not F,Cl" in the symbol and is shown as "[N,O]" or "not
      // [F,Cl]".
      if (a.atomicNumber == 0 && symbol.contains(',')) {
        if (symbol.startsWith(QLatin1String("not ")))
          symbol = QStringLiteral("not [") + symbol.mid(4) + ']';
        else
          symbol = '[' + symbol + ']';
      }
      // With flag 0x800 every visible atom is labelled; ordinary bonded carbons then show a bare
      // C, as their hydrogens would crowd the drawing.
      const bool carbonInEditor = (o_.flags & 0x800) && a.atomicNumber == 6 && a.charge == 0 &&
                                  a.isotope == 0 && a.radical == 0 && !vs.empty();
      const int h = carbonInEditor ? 0 : a.hydrogens;
      if (h > 0) {
        // Without bonds only custom decides the side: oxygen with two hydrogens reads H2O, carbon
        // with four reads CH4.
        if (vs.empty()) {
          side = HalogenOrChalcogen(a.atomicNumber) ? Left : Right;
        } else if (Clearance(QPointF(1, 0), vs) >= M_PI / 3) {
          side = Right;
        } else if (Clearance(QPointF(-1, 0), vs) >= M_PI / 3) {
          side = Left;
        } else {
          const double up = Clearance(QPointF(0, -1), vs), down = Clearance(QPointF(0, 1), vs);
          const double right = Clearance(QPointF(1, 0), vs), left = Clearance(QPointF(-1, 0), vs);
          const double best = std::max({up, down, right, left});
          // When left and right are both within 60 degrees of a bond, the freest of the four
          // directions wins. On a tie the order is right, left, up, down.
          side = best == right ? Right : best == left ? Left : best == up ? Up : Down;
        }
      }
      Part iso, sym, hp, hc, chg;
      if (a.isotope) { iso.text = QString::number(a.isotope); iso.script = 2; }
      sym.text = symbol;
      sym.anchor = true;
      hp.text = QStringLiteral("H");
      if (h > 1) { hc.text = QString::number(h); hc.script = 1; }
      chg.text = ChargeText(a.charge);
      chg.script = 2;
      auto push = [](std::vector<Part>& r, const Part& p) { if (!p.text.isEmpty()) r.push_back(p); };
      // The order of the pushes is the reading order. Hydrogens on the left go before the isotope
      // number, so that number stays attached to its own symbol. Empty parts are dropped by push.
      if (h > 0 && side == Left) { push(row, hp); push(row, hc); }
      push(row, iso);
      push(row, sym);
      if (h > 0 && side == Right) { push(row, hp); push(row, hc); }
      push(row, chg);
      if (h > 0 && (side == Up || side == Down)) {
        Part hh = hp;
        // The H of a separate row is its own anchor, so it is centred under or over the symbol and
        // its count hangs to the right.
        hh.anchor = true;
        push(hRow, hh);
        push(hRow, hc);
      }
    }

    const double cap = fonts_.capHeight;
    const QPointF at = pos_[i];
    // Half a cap height below the atom, so capitals are centred on it vertically.
    const double baseline = at.y() + cap / 2;
    placeRow(row, at.x(), baseline);
    if (!hRow.empty()) {
      const double hb = side == Up ? baseline - 1.45 * cap : baseline + 1.45 * cap;
      placeRow(hRow, at.x(), hb);
      // The hydrogen row goes after the main row, so the first anchor in the list is still the
      // atom's symbol; the search for the radical's place depends on that.
      row.insert(row.end(), hRow.begin(), hRow.end());
    }
    L.parts = row;
    // The padding leaves a gap between the text and the bonds, which are cut at these boxes.
    const double pad = std::max(lineWidth_, 0.1 * fontPx_);
    for (const Part& p : L.parts) L.boxes.push_back(partBox(p).adjusted(-pad, -pad, pad, pad));
    if (a.radical && a.label.empty()) {
      const Part* s = nullptr;
      for (const Part& p : L.parts) if (p.anchor) { s = &p; break; }
      if (s) {
        const double y = s->baseline - cap - 0.35 * cap;
        const double cx = s->x + s->width / 2, r = dotRadius();
        // The value 2 gives one dot, and any other nonzero value a pair, set above the symbol.
        // Their boxes join the label's, so bonds stop short of them and the extent includes them.
        if (a.radical == 2) {
          L.dots.push_back(QPointF(cx, y));
        } else {
          L.dots.push_back(QPointF(cx - 2.2 * r, y));
          L.dots.push_back(QPointF(cx + 2.2 * r, y));
        }
        for (QPointF dpt : L.dots)
          L.boxes.push_back(QRectF(dpt - QPointF(2 * r, 2 * r), QSizeF(4 * r, 4 * r)));
      }
    }
  }

  double dotRadius() const { return std::max(lineWidth_ * 0.9, 0.06 * fontPx_); }

  // Places a row so that its anchor part is centred on x.
  void placeRow(std::vector<Part>& row, double x, double baseline) {
    // The row is first set out from 0 and then shifted as a whole. With H 10 wide and an anchored
    // N 12 wide, the anchor's centre is at 16; for x = 100 everything moves by 84, and N spans 94
    // to 106. A row without an anchor would start at x.
    double cursor = 0, anchorCentre = 0;
    for (Part& p : row) {
      const QFontMetricsF fm = metrics(p.script ? fonts_.small : fonts_.normal);
      p.width = fm.horizontalAdvance(p.text);
      p.x = cursor;
      if (p.anchor) anchorCentre = cursor + p.width / 2;
      cursor += p.width;
      const double cap = fonts_.capHeight;
      p.baseline = baseline + (p.script == 1 ? 0.35 * cap : p.script == 2 ? -0.5 * cap : 0.0);
    }
    for (Part& p : row) p.x += x - anchorCentre;
  }

  QRectF partBox(const Part& p) const {
    // The box reaches from the baseline to the cap height, so descenders lie outside it.
    const double cap = p.script ? fonts_.smallCap : fonts_.capHeight;
    return QRectF(p.x, p.baseline - cap, p.width, cap);
  }

  void layoutNotes() {
    notes_.clear();
    const QFontMetricsF fm = metrics(fonts_.note);
    auto addNote = [&](const QString& text, QPointF centre) {
      Note n;
      n.text = text;
      const double w = fm.horizontalAdvance(text), h = fm.capHeight();
      n.at = QPointF(centre.x() - w / 2, centre.y() + h / 2);
      n.box = QRectF(n.at.x(), n.at.y() - h, w, h);
      notes_.push_back(n);
    };
    // A racemate shown as such gets no descriptors here, and paintBond flattens its stereo bonds
    // under the same flag; the two conditions must stay alike.
    const bool racemic = d_.racemate && (o_.flags & 0x80);
    if ((o_.flags & 0x10) && !racemic) {
      for (size_t i = 0; i < d_.atoms.size(); ++i) {
        if (!visible_[i] || d_.atoms[i].cip.empty()) continue;
        const auto vs = bondVectors(static_cast<int>(i));
        QPointF best(0, -1);
        double clear = -1;
        // Tries eight directions 45 degrees apart and keeps the one furthest from any bond. The
        // small margin lets the earlier direction win a tie, so rounding does not make the note
        // jump.
        for (int k = 0; k < 8; ++k) {
          const QPointF dir(std::cos(k * M_PI / 4), -std::sin(k * M_PI / 4));
          const double c = vs.empty() ? M_PI : Clearance(dir, vs);
          if (c > clear + 1e-6) { clear = c; best = dir; }
        }
        // A labelled atom needs more distance, as the note has to clear its text.
        const double dist = labels_[i].visible ? 0.75 * bondPx_ : 0.38 * bondPx_;
        addNote(QString::fromStdString("(" + d_.atoms[i].cip + ")"), pos_[i] + best * dist);
      }
      for (size_t b = 0; b < d_.bonds.size(); ++b) {
        const DepictBond& bond = d_.bonds[b];
        if (bond.cip.empty() || !bondVisible(static_cast<int>(b))) continue;
        const QPointF a = pos_[bond.a1], c = pos_[bond.a2];
        const QPointF u = Unit(c - a), nrm(-u.y(), u.x());
        // Counts neighbours on the normal's side; the bond itself has no component there. With two
        // or more of them the note moves to the other side.
        int plus = 0;
        for (int end : {bond.a1, bond.a2})
          for (QPointF v : bondVectors(end))
            if (Dot(v, nrm) > 1e-6) ++plus;
        const QPointF side = plus > 1 ? -nrm : nrm;
        addNote(QString::fromStdString("(" + bond.cip + ")"), (a + c) / 2 + side * 0.35 * bondPx_);
      }
    }
    if (racemic) {
      QRectF r;
      bool first = true;
      for (size_t i = 0; i < pos_.size(); ++i)
        if (visible_[i]) {
          const QRectF p(pos_[i], QSizeF(0, 0));
          r = first ? p : r.united(p);
          first = false;
        }
      addNote(QStringLiteral("rac"), QPointF(r.right(), r.bottom() + 0.5 * bondPx_));
    }
  }

  // The part of segment a-b outside the labels of atoms ia and ib.
  bool clipSegment(QPointF& a, QPointF& b, int ia, int ib) const {
    double t0 = 0, t1 = 1;
    const QPointF d = b - a;
    // Computes the stretch of the line inside a box, as fractions of its length. For a line from
    // (0,0) to (10,0) and a box from -2 to 2 in x and -3 to 3 in y, the left edge gives -0.2 and
    // the right edge 0.2, so the stretch is 0 to 0.2 and the line will start at (2,0).
    auto interval = [&](const QRectF& r, double& lo, double& hi) {
      lo = 0;
      hi = 1;
      const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
      const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
      for (int k = 0; k < 4; ++k) {
        // The line runs parallel to this pair of edges: it either misses the box altogether or the
        // edge sets no limit.
        if (std::abs(p[k]) < 1e-12) {
          if (q[k] < 0) return false;
        } else {
          const double t = q[k] / p[k];
          if (p[k] < 0) lo = std::max(lo, t);
          else hi = std::min(hi, t);
        }
      }
      return lo <= hi;
    };
    // Repeat so that boxes reached only after leaving another one count.
    for (int pass = 0; pass < 3; ++pass) {
      if (ia >= 0 && labels_[ia].visible)
        for (const QRectF& r : labels_[ia].boxes) {
          double lo, hi;
          // A box counts only when the line is in it at the current start. Boxes further along,
          // which the line merely crosses, do not cut it unless an earlier cut reaches them.
          if (interval(r, lo, hi) && lo <= t0 + 1e-9) t0 = std::max(t0, hi);
        }
      if (ib >= 0 && labels_[ib].visible)
        for (const QRectF& r : labels_[ib].boxes) {
          double lo, hi;
          if (interval(r, lo, hi) && hi >= t1 - 1e-9) t1 = std::min(t1, lo);
        }
    }
    // Nothing is left between the labels, so the caller draws no line.
    if (t1 - t0 < 1e-6) return false;
    // Both new ends are measured from the old start, which must be saved before a is overwritten.
    const QPointF a0 = a;
    a = a0 + d * t0;
    b = a0 + d * t1;
    return true;
  }

  QPen linePen(const QColor& c) const {
    QPen pen(c, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
  }

  void line(QPainter& p, QPointF a, QPointF b, int ia, int ib, const QPen& pen) const {
    if (!clipSegment(a, b, ia, ib)) return;
    p.setPen(pen);
    p.drawLine(a, b);
  }

  bool labelled(int atom) const { return atom >= 0 && labels_[atom].visible; }

  // Shortening of a ring's inner line at an unlabelled atom: the line ends on
  // the bisector of the ring angle there, a little inside it.
  double innerTrim(int atom, int other, const std::vector<int>* ring, double gap) const {
    if (atom < 0) return gap;
    // No shortening here, because clipSegment cuts the line at the label's box.
    if (labelled(atom)) return 0;
    if (ring) {
      const auto& r = *ring;
      const auto it = std::find(r.begin(), r.end(), atom);
      if (it != r.end()) {
        const size_t k = static_cast<size_t>(it - r.begin());
        const int prev = r[(k + r.size() - 1) % r.size()], next = r[(k + 1) % r.size()];
        // The ring neighbour that is not the other end of this bond, which gives the ring angle at
        // the atom.
        const int third = prev == other ? next : prev;
        const QPointF u = Unit(pos_[other] - pos_[atom]), v = Unit(pos_[third] - pos_[atom]);
        const double theta = std::acos(std::clamp(Dot(u, v), -1.0, 1.0));
        // In a regular hexagon the angle is 120 degrees, so the trim is gap / tan(60) + 0.25 *
        // gap, about 0.83 of the gap. Very narrow angles are skipped, as the tangent nears 0 and
        // the trim would grow without bound.
        if (theta > 0.2) return gap / std::tan(theta / 2) + 0.25 * gap;
      }
    }
    return gap;
  }

  void paintBond(QPainter& p, int b) {
    const DepictBond& bond = d_.bonds[b];
    QColor c = NamedColour(bond.colour);
    if (!c.isValid()) c = o_.pen;
    const std::vector<int>* ring =
        bond.ring >= 0 && bond.ring < static_cast<int>(d_.rings.size()) ? &d_.rings[bond.ring] : nullptr;
    int type = bond.type;
    // Types 5 to 9 are the wavy bond and the wedges in both directions.
    if (d_.racemate && (o_.flags & 0x80) && type >= 5 && type <= 9) type = 1;
    // Cis and trans cannot be told apart in a small ring: an "either" double
    // bond there is drawn as a plain one.
    if (type == 10 && ring && ring->size() < 8) type = 2;
    paintBondBetween(p, type, pos_[bond.a1], pos_[bond.a2], bond.a1, bond.a2, ring, c);
  }

  // A centred line at distance h on the side `n` of a bond leaving the
  // unlabelled atom `atom` along `u` ends where it meets the nearest other
  // bond on its side, so the lines join without a notch.  The result is the
  // shift of the line's end along u.
  double miter(int atom, int other, QPointF u, QPointF n, double h) const {
    if (atom < 0 || labelled(atom)) return 0;
    double best = 0;
    // Larger than any angle acos returns, so the first usable neighbour is taken.
    double closest = 10;
    for (int b : d_.atoms[atom].bonds) {
      if (!bondVisible(b)) continue;
      const DepictBond& bond = d_.bonds[b];
      const int third = bond.a1 == atom ? bond.a2 : bond.a1;
      if (third == other) continue;
      const QPointF v = Unit(pos_[third] - pos_[atom]);
      // Bonds on the far side of the axis cannot meet this line, and those parallel to it, skipped
      // below, have no crossing point.
      if (Dot(v, n) <= 1e-6) continue;
      const double c = Cross(u, v);
      if (std::abs(c) < 1e-6) continue;
      const double angle = std::acos(std::clamp(Dot(u, v), -1.0, 1.0));
      if (angle < closest) {
        closest = angle;
        // Solves h * n + s * u = t * v for s by crossing both sides with v. For a neighbour at 120
        // degrees, Cross(n, v) is 0.5 and c is 0.87, so s is about -0.58 * h: the line reaches
        // back past the atom to touch that bond.
        best = -h * Cross(n, v) / c;
      }
    }
    // At sharp angles the crossing lies far away; the limit stops long spikes.
    return std::clamp(best, -2 * h, 2 * h);
  }

  // The side of a bond that takes a second line outside rings: where more
  // neighbours are.
  double chainSide(int ia, int ib, QPointF nrm) const {
    if (ia < 0 || ib < 0) return 1;
    double sum = 0;
    // The bond's own vectors are at right angles to nrm and add nothing, so only the other
    // neighbours decide.
    for (int end : {ia, ib})
      for (QPointF v : bondVectors(end)) sum += Dot(Unit(v), nrm);
    return sum < 0 ? -1 : 1;
  }

  void paintBondBetween(QPainter& p, int type, QPointF A, QPointF B, int ia, int ib,
                        const std::vector<int>* ring, const QColor& colour) {
    const QPointF u = Unit(B - A);
    const QPointF nrm(-u.y(), u.x());
    const QPen pen = linePen(colour);
    const double len = Length(B - A);
    // Coinciding ends give no direction to draw in, and nothing is painted.
    if (len < 1e-6) return;
    auto ringSide = [&]() -> double {
      QPointF centre(0, 0);
      for (int a : *ring) centre += pos_[a];
      centre /= static_cast<double>(ring->size());
      // Cross(u, w) equals the component of w along nrm, so the result is the sign that moves the
      // inner line towards the ring's centre.
      return Cross(u, centre - A) >= 0 ? 1 : -1;
    };
    switch (type) {
      case 2:
      case 4: {
        QPen second = pen;
        if (type == 4) {
          // Round caps would lengthen each dash and close the gaps; the pattern itself is in units
          // of the pen width.
          second.setCapStyle(Qt::FlatCap);
          second.setDashPattern({2.6, 2.0});
        }
        if (ring || type == 4) {
          const double gap = DoubleGapOfBond * bondPx_;
          const double side = ring ? ringSide() : chainSide(ia, ib, nrm);
          line(p, A, B, ia, ib, pen);
          const double tA = innerTrim(ia, ib, ring, ring ? gap : 0);
          const double tB = innerTrim(ib, ia, ring, ring ? gap : 0);
          // When the trims use up 80 percent of the bond or more, the second line would be a mere
          // speck and is left out.
          if (tA + tB < len * 0.8)
            line(p, A + nrm * side * gap + u * tA, B + nrm * side * gap - u * tB, ia, ib, second);
        } else {
          const double h = CentredGapOfBond * bondPx_ / 2;
          for (double side : {1.0, -1.0})
            line(p, A + nrm * side * h + u * miter(ia, ib, u, nrm * side, h),
                 B + nrm * side * h - u * miter(ib, ia, -u, nrm * side, h), ia, ib, pen);
        }
        break;
      }
      case 3: {
        const double g = TripleGapOfBond * bondPx_;
        line(p, A, B, ia, ib, pen);
        line(p, A + nrm * g, B + nrm * g, ia, ib, pen);
        line(p, A - nrm * g, B - nrm * g, ia, ib, pen);
        break;
      }
      case 10: {
        const double h = CentredGapOfBond * bondPx_ / 2;
        line(p, A + nrm * h, B - nrm * h, ia, ib, pen);
        line(p, A - nrm * h, B + nrm * h, ia, ib, pen);
        break;
      }
      case 11: {
        QPen dotted = pen;
        // The dashes have almost no length, so the pen's round caps make them dots, 2.2 line
        // widths apart.
        dotted.setDashPattern({0.01, 2.2});
        line(p, A, B, ia, ib, dotted);
        break;
      }
      case 5: paintWavy(p, A, B, ia, ib, pen); break;
      case 6: paintWedge(p, A, B, ia, ib, colour, false); break;
      // The reversed types swap the ends together with their atom indices; swapping just one would
      // clip at the wrong label.
      case 7: paintWedge(p, B, A, ib, ia, colour, false); break;
      case 8: paintWedge(p, A, B, ia, ib, colour, true); break;
      case 9: paintWedge(p, B, A, ib, ia, colour, true); break;
      default: line(p, A, B, ia, ib, pen); break;
    }
  }

  void paintWedge(QPainter& p, QPointF narrow, QPointF wide, int in, int iw, const QColor& c,
                  bool hashed) {
    QPointF a = narrow, b = wide;
    if (!clipSegment(a, b, in, iw)) return;
    const double full = Length(wide - narrow);
    const QPointF u = Unit(wide - narrow), nrm(-u.y(), u.x());
    // Positions along the unclipped bond, so a wedge cut by a label keeps its slope and simply
    // ends narrower. With a line of 1.5 and a bond of 30 pixels, the half width runs from 0.75 to
    // 3 and is 1.875 midway.
    const double t0 = Length(a - narrow) / full, t1 = Length(b - narrow) / full;
    const double narrowHalf = lineWidth_ / 2, wideHalf = WedgeOfBond * bondPx_ / 2;
    auto half = [&](double t) { return narrowHalf + (wideHalf - narrowHalf) * t; };
    if (!hashed) {
      QPolygonF poly;
      poly << a + nrm * half(t0) << b + nrm * half(t1) << b - nrm * half(t1) << a - nrm * half(t0);
      p.setPen(QPen(c, std::max(1.0, lineWidth_ * 0.25), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(c);
      p.drawPolygon(poly);
      p.setBrush(Qt::NoBrush);
      return;
    }
    const double step = std::max(HashStepOfBond * bondPx_, 2.0 * lineWidth_);
    // An unclipped bond of 30 pixels with a step of 3.6 gives round(8.33) + 1 = 9 strokes, spread
    // evenly with one at each end. Short bonds keep at least 3, so they still read as hashed.
    const int strokes = std::max(3, static_cast<int>(std::round((t1 - t0) * full / step)) + 1);
    p.setPen(QPen(c, lineWidth_, Qt::SolidLine, Qt::FlatCap));
    for (int k = 0; k < strokes; ++k) {
      const double t = t0 + (t1 - t0) * (strokes == 1 ? 1.0 : static_cast<double>(k) / (strokes - 1));
      const QPointF m = narrow + u * (t * full);
      const double h = std::max(half(t), lineWidth_ / 2);
      p.drawLine(m + nrm * h, m - nrm * h);
    }
  }

  void paintWavy(QPainter& p, QPointF A, QPointF B, int ia, int ib, const QPen& pen) {
    if (!clipSegment(A, B, ia, ib)) return;
    const double len = Length(B - A);
    const QPointF u = Unit(B - A), nrm(-u.y(), u.x());
    const double amp = 0.07 * bondPx_;
    // A whole number of half waves, so the curve ends exactly on the bond's end: 30 / 3.6 rounds
    // to 8, each 3.75 pixels long.
    const int halves = std::max(4, static_cast<int>(std::round(len / (0.12 * bondPx_))));
    const double step = len / halves;
    QPainterPath path(A);
    for (int k = 0; k < halves; ++k) {
      const QPointF s = A + u * (k * step), e = A + u * ((k + 1) * step);
      const double side = k % 2 ? -1 : 1;
      // A cubic whose two control points share one height peaks at three quarters of it, so the
      // factor 1.33 brings the crest to amp. Alternate halves bulge to opposite sides.
      path.cubicTo(s + nrm * side * amp * 1.33, e + nrm * side * amp * 1.33, e);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }

  void paintLabel(QPainter& p, const Label& L) const {
    if (!L.visible) return;
    p.setPen(L.colour);
    for (const Part& part : L.parts) {
      p.setFont(part.script ? fonts_.small : fonts_.normal);
      p.drawText(QPointF(part.x, part.baseline), part.text);
    }
    if (!L.dots.empty()) {
      p.setBrush(L.colour);
      p.setPen(Qt::NoPen);
      const double r = dotRadius();
      for (QPointF d : L.dots) p.drawEllipse(d, r, r);
      p.setBrush(Qt::NoBrush);
    }
  }

  void paintMarks(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 120, 215, 80));
    // The fallback applies when the bond length in pixels is 0.
    const double r = 0.3 * (bondPx_ > 0 ? bondPx_ : 48);
    for (size_t i = 0; i < d_.atoms.size(); ++i)
      if (visible_[i] && d_.atoms[i].marked) p.drawEllipse(pos_[i], r, r);
    p.setBrush(Qt::NoBrush);
  }

  void paintNotes(QPainter& p) const {
    p.setPen(QColor(110, 110, 110));
    p.setFont(fonts_.note);
    for (const Note& n : notes_) p.drawText(n.at, n.text);
  }

  // May be null; the layout then assumes 96 dpi and uses metrics without a device.
  QPaintDevice* device_;
  const DepictData& d_;
  RenderOptions o_;
  std::vector<bool> visible_;
  double medianModel_ = 1.5, longestModel_ = 1.5;
  size_t bondCount_ = 0;
  double scale_ = 1, bondPx_ = 0, lineWidth_ = 1, fontPx_ = 10;
  Fonts fonts_;
  std::vector<QPointF> pos_;
  std::vector<Label> labels_;
  std::vector<Note> notes_;
};

}  // namespace

// Elements without a colour of their own, and -1 for written labels, take the pen colour.
QColor ElementColour(int z, const QColor& pen) {
  switch (z) {
    case 7: return QColor(32, 64, 216);
    case 8: return QColor(224, 16, 16);
    case 16: return QColor(168, 144, 0);
    case 15: return QColor(255, 128, 0);
    case 9: case 17: case 35: case 53: return QColor(16, 150, 16);
    default: return pen;
  }
}

// Gives an invalid QColor for an empty or unknown name, which callers test with isValid before
// using their own default. Case, outer blanks and the spelling of grey do not matter: "Dark Gray"
// becomes "grey" with dark set, and so Qt::darkGray.
QColor NamedColour(const std::string& name) {
  QString n = QString::fromLatin1(name.c_str()).trimmed().toLower();
  if (n.isEmpty()) return {};
  n.replace(QLatin1String("gray"), QLatin1String("grey"));
  bool dark = false;
  if (n.startsWith(QLatin1String("dark "))) {
    dark = true;
    n = n.mid(5).trimmed();
  }
  struct Entry { const char* name; Qt::GlobalColor plain, darker; };
  static const Entry table[] = {
      {"black", Qt::black, Qt::black},       {"blue", Qt::blue, Qt::darkBlue},
      {"green", Qt::green, Qt::darkGreen},   {"red", Qt::red, Qt::darkRed},
      {"cyan", Qt::cyan, Qt::darkCyan},      {"magenta", Qt::magenta, Qt::darkMagenta},
      {"yellow", Qt::yellow, Qt::darkYellow}, {"grey", Qt::gray, Qt::darkGray},
  };
  for (const Entry& e : table)
    if (n == QLatin1String(e.name)) {
      // Black has no darker shade, so this name counts as unknown.
      if (dark && n == QLatin1String("black")) return {};
      return QColor(dark ? e.darker : e.plain);
    }
  return {};
}

RenderResult RenderDrawing(QPainter* painter, QPaintDevice* device, const DepictData& data,
                           const QRectF& box, FitMode mode, const Placement* keep,
                           const RenderOptions& options) {
  RenderResult result;
  if (data.atoms.empty()) return result;
  Scene scene(device, data, options);
  if (!scene.anyVisible()) return result;

  double scale = 1, ox = 0, oy = 0;
  // Reuses an earlier placement untouched, so the drawing does not jump or rescale. Without a
  // placement to keep, this mode is fitted and centred like the others.
  if (mode == FitMode::Keep && keep) {
    scale = keep->scale;
    ox = keep->offsetX;
    oy = keep->offsetY;
    scene.layout(scale, ox, oy);
  } else {
    // The largest scale under the bond limit at which the drawing, labels
    // included, fits the box (only its width when measuring).  Labels grow
    // with the scale, so the fit is repeated until it settles.
    const double limit = options.maxBondPx > 0 ? options.maxBondPx / scene.longestModel() : 1e9;
    const double w = box.width(), h = box.height();
    const bool widthOnly = mode == FitMode::Measure || mode == FitMode::PrintBox;
    scale = std::min(limit, 1e4);
    for (int pass = 0; pass < 6; ++pass) {
      scene.layout(scale, 0, 0);
      const QRectF e = scene.extent();
      const double pad = std::max(2.0, 0.5 * LineOfBond * scene.bondPx() * 4);
      double s = limit;
      // At scale 30, a drawing 400 pixels wide with padding 4.5 in a box of 200 gives 30 * 191 /
      // 400 = 14.3. The next pass measures again at that scale, because text with a minimum size
      // does not shrink in proportion.
      if (e.width() > 1e-9) s = std::min(s, scale * (w - 2 * pad) / e.width());
      if (!widthOnly && e.height() > 1e-9) s = std::min(s, scale * (h - 2 * pad) / e.height());
      // Keeps the scale positive when the box is smaller than its padding.
      s = std::max(s, 1e-3);
      const bool settled = std::abs(s - scale) <= 1e-4 * scale;
      scale = s;
      if (settled) break;
    }
    scene.layout(scale, 0, 0);
    QRectF e = scene.extent();
    const double pad = std::max(2.0, 0.5 * LineOfBond * scene.bondPx() * 4);
    // Measuring ends here with the height needed at this width. It paints nothing and returns no
    // atom positions, and its placement has no offset.
    if (mode == FitMode::Measure) {
      result.height = std::ceil(e.height() + 2 * pad);
      result.placement = {scale, 0, 0};
      result.medianBond = scene.bondCount() ? scene.bondPx() : 0;
      return result;
    }
    if (mode == FitMode::PrintBox && e.height() + 2 * pad > h) {
      // A lower box: the smaller scale that fits it.
      for (int pass = 0; pass < 6; ++pass) {
        const double s = std::max(1e-3, scale * (h - 2 * pad) / std::max(e.height(), 1e-9));
        const bool settled = std::abs(s - scale) <= 1e-4 * scale;
        // This loop may only shrink the drawing, so the width fitted before still holds.
        scale = std::min(scale, s);
        scene.layout(scale, 0, 0);
        e = scene.extent();
        if (settled) break;
      }
    }
    // The extent was measured with the origin at (0, 0), so the difference between the centres is
    // the offset itself.
    ox = box.center().x() - e.center().x();
    // A print that fits starts at the top of its box; one that is still too high, and the other
    // modes, are centred vertically.
    oy = mode == FitMode::PrintBox && e.height() + 2 * pad <= h ? box.top() + pad - e.top()
                                                                 : box.center().y() - e.center().y();
    // Labels and notes store absolute pixels, so the offset takes effect through a new layout.
    scene.layout(scale, ox, oy);
  }
  result.placement = {scale, ox, oy};
  result.atoms = scene.positions();
  result.medianBond = scene.bondCount() ? scene.bondPx() : 0;
  // Without a painter the caller still gets the placement and atom positions.
  if (painter) scene.paint(*painter);
  return result;
}

void RenderBondSample(QPainter& painter, int type, const QRectF& cell, const RenderOptions& options) {
  DepictData none;
  Scene scene(painter.device(), none, options);
  // A cell 60 pixels wide gets margins of 9, leaving a bond of 42 pixels, from which paintSample
  // derives its line width.
  const double margin = std::max(2.0, cell.width() * 0.15);
  const double y = cell.center().y();
  scene.paintSample(painter, type, QPointF(cell.left() + margin, y), QPointF(cell.right() - margin, y));
}

}  // namespace zt1::draw
