/*
 * Draws one compound or one reference into a picture box, and turns a typed label into a compound
 * number. Both drawing functions clear the box, refuse a number outside 1 to count by returning a
 * record that still holds 0, and otherwise read the entry from the engine in the given session,
 * paint it and refresh the box. The choice of text, the splitting into lines and the positions are
 * worked out by functions that touch no widget.
 */
#include "editors/record_views.h"

#include <QLineEdit>
#include <algorithm>
#include <string>

#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace editors {

int32_t EnteredCompound(QLineEdit* box) {
  std::string label = platform::toEngine(box->text().trimmed());
  const int32_t n = LABELCOMPTOCURR(label, core::MainClient);
  if (n > 0) return n;
  box->clear();
  return 0;
}

QString CompoundStandIn(const std::string& names, int32_t structureNumber, int32_t cas) {
  QString first = core::RightTrimmed(platform::fromEngine(names));
  // Keeps the part in front of the first separator; with none the whole text stays.
  const qsizetype cut = first.indexOf(core::MarkupSeparator);
  if (cut >= 0) first.truncate(cut);
  // The CAS number steps in for structure number 0 alone: a negative one without a name yields an
  // empty text, and ShowCompound then draws nothing.
  if (first.isEmpty() && structureNumber == 0 && cas > 0)
    return QStringLiteral("CAS-RN: ") + core::FormatCASNumber(cas);
  return first;
}

std::pair<int32_t, int32_t> StandInPlace(int32_t width, int32_t height, int32_t textWidth) {
  // In a box 200 wide a text of 60 starts at (200 - 60) / 2 = 70; a text of 220 would start at -10
  // and is moved to 2.
  return {std::max<int32_t>(2, (width - textWidth) / 2), height / 2};
}

CompoundShown ShowCompound(core::PictureBox& box, int32_t number, int32_t count, int32_t session) {
  box.Cls();
  CompoundShown shown;
  if (number > count || number < 1) {
    box.Refresh();
    return shown;
  }
  int32_t registry = 0, first = 0, cas = 0, mass = 0;
  std::string label, names, formula;
  GETSINGLECOMPOUND(number, registry, label, shown.structureKind, shown.structureNumber, first,
                    names, formula, cas, mass, session);
  shown.number = number;
  shown.label = core::RightTrimmed(platform::fromEngine(label));
  const int32_t w = box.innerWidth(), h = box.innerHeight();
  core::PanelPainter painter(box);
  if (shown.structureNumber >= 1) {
    painter.Structure(shown.structureKind, shown.structureNumber, 0, 0, 0, 2, 2, w - 2, h - 2,
                      core::DrawingOptions, session);
  } else {
    shown.text = CompoundStandIn(names, shown.structureNumber, cas);
    if (!shown.text.isEmpty()) {
      const auto [x, y] = StandInPlace(w, h, painter.Measure(shown.text).width);
      painter.Wrapped(shown.text, x, y, w - 2, h - 2);
    }
  }
  box.Refresh();
  return shown;
}

std::vector<std::pair<QString, QString>> ReferenceLines(const QString& text) {
  std::vector<std::pair<QString, QString>> out;
  const QString t = core::RightTrimmed(text);
  if (t.isEmpty()) return out;
  for (const QString& line : t.split(core::MarkupNewLine)) {
    if (static_cast<int>(out.size()) >= MaxReferenceLines) break;
    // The first tab alone divides the line; further tabs stay in the value.
    const qsizetype tab = line.indexOf(core::MarkupTab);
    if (tab < 0)
      out.emplace_back(line, QString());
    else
      out.emplace_back(line.left(tab), line.mid(tab + core::MarkupTab.size()));
  }
  return out;
}

int32_t ValueColumnX(int32_t widest, int32_t lineHeight) {
  const int32_t h = std::max<int32_t>(1, lineHeight);
  // With a height of 16, a widest label of 50 gives (3 + 1) * 16 + 2 = 66. One of 48 gives 66 too,
  // since an exact multiple still gets a further line height as its gap.
  return (widest / h + 1) * h + 2;
}

ReferenceShown ShowReferenceIn(core::PictureBox& box, int32_t number, int32_t count, int32_t session) {
  box.Cls();
  ReferenceShown shown;
  if (number > count || number <= 0) {
    box.Refresh();
    return shown;
  }
  shown.number = number;
  std::string label, text;
  GETSINGLEREFERENCE(number, label, text, 2, session);
  shown.label = core::RightTrimmed(platform::fromEngine(label));
  const auto lines = ReferenceLines(platform::fromEngine(text));
  if (!lines.empty()) {
    core::PanelPainter painter(box);
    // The line height of the font: an empty label measures 0.
    const int32_t h = painter.LineHeight();
    int32_t widest = 0;
    for (const auto& [l, v] : lines) widest = std::max(widest, painter.Measure(l).width);
    const int32_t x = ValueColumnX(widest, h);
    int32_t y = 2;
    for (const auto& [l, v] : lines) {
      painter.Text(l, 2, y, x - 2, h);
      const int32_t next = v.isEmpty() ? y : painter.ValueColumn(v, x, y, box.innerWidth());
      // A line with an empty value still takes its line.
      y = std::max(next, y + h);
    }
  }
  box.Refresh();
  return shown;
}

}  // namespace editors
