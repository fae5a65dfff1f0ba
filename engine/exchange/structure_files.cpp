// Structure files: reading and replacing files, MOL and sketch files, SVG
// pictures.
#include "engine/exchange/structure_files.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/draw/commands.h"
#include "engine/draw/drawing.h"
#include "engine/chem/mol_version.h"
#include "engine/draw/renderer.h"
#include "engine/exchange/plot_file.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"

namespace fs = std::filesystem;

namespace zt1::exchange {
namespace {

// Paths in messages: the file system's bytes as an engine text.
std::string Shown(const fs::path& p) { return text::ToBoundary(p.string()); }

std::string ErrorText(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// A small unsigned number of a fixed-width field, -1 when it holds none.
int FieldNumber(const std::string& line, size_t pos, size_t width) {
  if (line.size() < pos + width) return -1;
  const std::string f = text::Trim(line.substr(pos, width), " ");
  if (f.empty() || f.size() > 4) return -1;
  int v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// --- Query atoms in MOL output --------------------------------------------

// How a query symbol of the drawing goes into a MOL file: the atom block's
// symbol, and the members of an atom list ("L") with its NOT flag.
struct MolQuery {
  std::string symbol;
  std::vector<std::string> members;
  bool negated = false;
};

bool QueryOf(const std::string& sy, MolQuery& q) {
  if (sy == "A" || sy == "Q" || sy == "X" || sy == "M") {
    q.symbol = sy;
    return true;
  }
  // The MOL format knows only "any metal"; M2 names its nine metals.
  if (sy == "M1" || sy == "Mx") {
    q.symbol = "M";
    return true;
  }
  std::string list = sy;
  if (sy == "M2") list = "Li,Na,K,Rb,Cs,Mg,Ca,Sr,Ba";
  if (list.rfind("not ", 0) == 0) {
    q.negated = true;
    list = list.substr(4);
  }
  if (list.find(',') == std::string::npos && !q.negated) return false;
  for (size_t a = 0; a <= list.size();) {
    size_t b = list.find(',', a);
    if (b == std::string::npos) b = list.size();
    const std::string m = text::Trim(list.substr(a, b - a), " ");
    // An atom list of a MOL file names elements only; a member that is none
    // (a query symbol, an unknown text) would make the file unreadable.
    if (draw::ElementOf(m) > 0) q.members.push_back(m);
    a = b + 1;
  }
  if (q.members.empty()) return false;
  q.symbol = "L";
  return true;
}

std::string AlsLine(int atom, const MolQuery& q) {
  char head[32];
  std::snprintf(head, sizeof head, "M  ALS %3d%3d %c ", atom, static_cast<int>(q.members.size()),
                q.negated ? 'T' : 'F');
  std::string line = head;
  for (const std::string& m : q.members) line += (m + "    ").substr(0, 4);
  return line;
}

// Writes the query symbols and H-count conditions that the molecule writer
// does not know into its V2000 block.
std::string PatchV2000(const draw::Drawing& d, std::vector<std::string> lines) {
  const int na = FieldNumber(lines[3], 0, 3);
  if (na != d.atomCount() || lines.size() < static_cast<size_t>(4 + na)) return {};
  std::vector<std::string> als;
  std::vector<bool> listed(static_cast<size_t>(na) + 1, false);
  for (int i = 0; i < na; ++i) {
    std::string& l = lines[4 + i];
    if (l.size() < 48) l.resize(48, ' ');
    MolQuery q;
    if (QueryOf(d.querySymbol(i), q)) {
      l.replace(31, 3, (q.symbol + "   ").substr(0, 3));
      if (q.symbol == "L") {
        als.push_back(AlsLine(i + 1, q));
        listed[i + 1] = true;
      }
    }
    const std::string hco = d.attribute(draw::ObjectKind::Atom, i, "HCO");
    if (hco.size() == 1 && hco[0] >= '0' && hco[0] <= '3') {
      char f[8];
      std::snprintf(f, sizeof f, "%3d", hco[0] - '0' + 1);
      l.replace(42, 3, f);
    }
  }
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (k >= static_cast<size_t>(4 + na) && l.rfind("M  ALS", 0) == 0) {
      const int atom = FieldNumber(l, 7, 3);
      if (atom > 0 && atom <= na && listed[atom]) continue;   // written anew below
    }
    if (l.rfind("M  END", 0) == 0)
      for (const std::string& a : als) out += a + "\n";
    out += l + "\n";
  }
  return out;
}

// The same for a V3000 block: the atom type of query atoms and lists.
std::string PatchV3000(const draw::Drawing& d, std::vector<std::string> lines) {
  bool inAtoms = false;
  std::string out;
  for (std::string& l : lines) {
    if (l.rfind("M  V30 BEGIN ATOM", 0) == 0) inAtoms = true;
    else if (l.rfind("M  V30 END ATOM", 0) == 0) inAtoms = false;
    else if (inAtoms && l.rfind("M  V30 ", 0) == 0 && !l.empty() && l.back() != '-') {
      // "M  V30 index type x y z map ..."
      const size_t a = l.find_first_not_of(' ', 7);
      const size_t b = a == std::string::npos ? a : l.find(' ', a);
      const size_t c = b == std::string::npos ? b : l.find_first_not_of(' ', b);
      const size_t e = c == std::string::npos ? c : l.find(' ', c);
      if (e != std::string::npos) {
        const int atom = std::atoi(l.substr(a, b - a).c_str()) - 1;
        MolQuery q;
        if (atom >= 0 && atom < d.atomCount() && QueryOf(d.querySymbol(atom), q)) {
          std::string type = q.symbol;
          if (q.symbol == "L") {
            type = q.negated ? "NOT[" : "[";
            for (size_t k = 0; k < q.members.size(); ++k) type += (k ? "," : "") + q.members[k];
            type += "]";
          }
          l.replace(c, e - c, type);
        }
      }
    }
    out += l + "\n";
  }
  return out;
}

std::string PatchQueries(const draw::Drawing& d, const std::string& mol) {
  bool any = false;
  for (int i = 0; i < d.atomCount() && !any; ++i)
    any = !d.querySymbol(i).empty() || !d.attribute(draw::ObjectKind::Atom, i, "HCO").empty();
  if (!any) return mol;
  std::vector<std::string> lines = SplitLines(mol);
  if (lines.size() < 4) return mol;
  const std::string patched = chem::IsV3000CountsLine(lines[3])
                                  ? PatchV3000(d, std::move(lines))
                                  : PatchV2000(d, std::move(lines));
  return patched.empty() ? mol : patched;
}

// H-count fields of a V2000 block (the first record of the text) as the
// drawing's H-count conditions: 1 means H0 ... 4 means H3.
void ReadHydrogenCounts(const std::string& text, draw::Drawing& d) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 4 || chem::IsV3000CountsLine(lines[3])) return;
  const int na = FieldNumber(lines[3], 0, 3);
  if (na != d.atomCount()) return;
  for (int i = 0; i < na && static_cast<size_t>(4 + i) < lines.size(); ++i) {
    const int h = FieldNumber(lines[4 + i], 42, 3);
    if (h >= 1 && h <= 4)
      d.setAttribute(draw::ObjectKind::Atom, i, "HCO", std::to_string(h - 1));
  }
}

}  // namespace

// --- Files ----------------------------------------------------------------

bool ReadWholeFile(const fs::path& file, uintmax_t maxBytes, std::string& bytes,
                   std::string& reason) {
  bytes.clear();
  if (file.empty()) {
    reason = "No file was named";
    return false;
  }
  // Non-blocking, so a named pipe in place of the file cannot hang the read.
  Descriptor in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in.fd < 0) {
    const int error = errno;
    reason = error == ENOENT ? "The file " + Shown(file) + " does not exist"
                             : "The file " + Shown(file) + " cannot be opened: " + ErrorText(error);
    return false;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    reason = "The file " + Shown(file) + " cannot be read: " + ErrorText(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    reason = Shown(file) + " is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = Shown(file) + " is not a regular file";
    return false;
  }
  const uintmax_t limitMb = maxBytes >> 20;
  const std::string tooLarge = "The file " + Shown(file) + " is larger than " +
                               std::to_string(limitMb) + " MB, the limit for structure files";
  if (static_cast<uintmax_t>(st.st_size) > maxBytes) {
    reason = tooLarge;
    return false;
  }
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = "The file " + Shown(file) + " cannot be read: " + ErrorText(errno);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      reason = tooLarge;
      bytes.clear();
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (bytes.empty()) {
    reason = "The file " + Shown(file) + " is empty";
    return false;
  }
  return true;
}

// --- MOL and sketch files ----------------------------------------------------

std::string MolFileText(const draw::Drawing& drawing, std::string* reason) {
  const std::string mol = drawing.molBlock(false, reason);
  if (mol.empty()) return {};
  return text::FromBoundary(PatchQueries(drawing, mol));
}

std::shared_ptr<draw::Drawing> DrawingFromMolFile(const std::string& bytes, std::string* reason) {
  const std::string text = text::ToBoundary(bytes);
  auto d = draw::DrawingFromMolBlock(text, reason);
  if (!d) return nullptr;
  ReadHydrogenCounts(text, *d);
  if (!d->ensureCoordinates(reason)) return nullptr;
  return d;
}

std::string SketchFileText(const draw::Drawing& drawing, std::string* reason) {
  const std::string sketch = draw::SketchFromDrawing(drawing, reason);
  return sketch.empty() ? sketch : text::FromBoundary(sketch);
}

std::shared_ptr<draw::Drawing> DrawingFromSketchFile(const std::string& bytes,
                                                     std::string* reason) {
  return draw::DrawingFromSketch(text::ToBoundary(bytes), reason);
}

// --- SVG pictures --------------------------------------------------------------

std::string SvgFromDrawing(const draw::Drawing& drawing, int32_t options, double bondMm,
                           std::string* reason) {
  constexpr double Dpi = 300;
  constexpr double MarginMm = 2;
  try {
    draw::Drawing copy(drawing);
    copy.ensureCoordinates();
    const draw::DepictData data = copy.depiction(options);
    const PictureFrame frame = FramePicture(data, options, bondMm, MarginMm, Dpi);
    const QSize size(static_cast<int>(std::ceil(frame.size.width())),
                     static_cast<int>(std::ceil(frame.size.height())));
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setResolution(static_cast<int>(Dpi));
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Structure"));
    QPainter painter;
    if (!painter.begin(&generator)) {
      if (reason) *reason = "The picture cannot be drawn";
      return {};
    }
    draw::RenderOptions ro;
    ro.flags = options;
    draw::RenderDrawing(&painter, &generator, data, QRectF(QPointF(0, 0), frame.size),
                        draw::FitMode::Keep, &frame.placement, ro);
    painter.end();
    // The generator declares its output SVG Tiny 1.2; what it writes is
    // plain SVG 1.1 as well, which is what picture files are.
    svg.replace(" version=\"1.2\" baseProfile=\"tiny\"", " version=\"1.1\"");
    return std::string(svg.constData(), static_cast<size_t>(svg.size()));
  } catch (const std::exception& e) {
    if (reason) *reason = std::string("The picture cannot be drawn: ") + e.what();
  } catch (...) {
    if (reason) *reason = "The picture cannot be drawn";
  }
  return {};
}

}  // namespace zt1::exchange
