// The Graph and Mathematics menus and the File menu's graph items.  No
// window of this program draws graphs: the items keep their check marks and
// pass their codes to the active child window, which ignores them.
#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "core/command_channel.h"
#include "core/help.h"
#include "main_window/zethra.h"

namespace mainwin {

namespace {

// One row of the table below. A code of -1 opens a sub-menu, 0 leaves an entry that is connected
// but forwards nothing, and a positive code goes to the active child window when the entry is
// chosen.
struct GraphItem {
  const char* parent;
  const char* name;
  const char* caption;   // "-": separator; a sub-menu when code is -1
  int16_t code;
  bool check = false;
  // A graph type is made checkable even with check left false, and choosing one clears the mark of
  // the others.
  bool graphType = false;
  // A hidden row is still created and registered under its name, just not shown, so it can be
  // looked up like the rest.
  bool hidden = false;
};

// The order of rows matters twice: it is the order on screen, and addMenuRow drops a row whose
// parent is not registered yet. mnuMathSDX, for example, has to follow mnuMathematicsStandard and
// come before its own Curves and Bars. A parent name must match the earlier row letter for letter,
// odd spellings included.
const GraphItem GraphItems[] = {
    {"mnuGraph", "mnuGraph2dimensional", "&2dimensional", -1},
    {"mnuGraph2dimensional", "mnuGraph2dimLiCu", "&Lines/Curves", 215, false, true},
    {"mnuGraph2dimensional", "mnuGraph2dimCuAr", "&Curves+Area", 213, false, true},
    {"mnuGraph2dimensional", "mnuGraph2dimHist", "&Histogram", 214, false, true},
    {"mnuGraph2dimensional", "mnuGraph2dimPoSy", "&Points/Symbols", 216, false, true},
    {"mnuGraph2dimensional", "mnuGraph2dimLiSp", "Line &Spectrum", 220, false, true},
    {"mnuGraph", "mnuGraph3dimensinal", "&3dimensional", -1},
    {"mnuGraph3dimensinal", "mnuGraph3dimLiCu", "&Lines/Curves", 219, false, true},
    {"mnuGraph3dimensinal", "mnuGraph3dimCuAr", "&Curves+Area", 217, false, true},
    {"mnuGraph3dimensinal", "mnuGraph3dimHisto", "&Histogram", 218, false, true},
    {"mnuGraph3dimensinal", "mnuGraph3dimLiSp", "Line &Spectrum", 221, false, true},
    {"mnuGraph", "mnuDesign", "&Design", -1},
    {"mnuDesign", "mnuDesignLines", "&Lines", 203},
    {"mnuDesign", "mnuDesignHist", "&Histogram", 202},
    {"mnuDesign", "mnuDesignAxis", "&Axis", 200},
    {"mnuDesign", "mnuDesignText", "&Text", 205},
    {"mnuDesign", "mnuDesignAnnotation", "Ann&otation", 201},
    {"mnuDesign", "mnuno01", "-", 0},
    {"mnuDesign", "mnuDesignRef", "Show &Notes", 204, true},
    {"mnuDesign", "mnuDesignCurveNum", "C&urve numbering", 145, true},
    {"mnuDesign", "mnuno02", "-", 0},
    {"mnuDesign", "mnuDataChoose", "&Choose x and y", 207},
    {"mnuDesign", "mnuDataRescale", "&Rescale", 210},
    // Meant for a hidden row chooser without a command handler: nothing.
    {"mnuDesign", "mnuDataDelete", "D&elete Curve", 0},
    {"mnuDesign", "mnuDataInterval", "&Interval ", 209},
    {"mnuMathematics", "mnuMathematicsRemove", "&Remove all Maths", 233},
    {"mnuMathematics", "mnuMathematicsMeanMinMax", "&Mean/Min/Max for ...", -1},
    {"mnuMathematicsMeanMinMax", "mnuMathematicsMMMx", "&x-Axis values", 224, true},
    {"mnuMathematicsMeanMinMax", "mnuMathematicsMMMy", "&y-Axis values", 225, true},
    {"mnuMathematics", "mnuMathematicsLinReg", "&Linear Regression y=a+xb", 223, true},
    {"mnuMathematics", "mnuMathematicspolfit", "&n'th order polynomial fit", 230},
    {"mnuMathematics", "mnuMathematicsCSpline", "&Cubic Spline", 232, true},
    {"mnuMathematics", "mnuMathematicsStandard", "&Standard Deviation of", -1},
    {"mnuMathematicsStandard", "mnuMathSDX", "&x-values as ..", -1},
    {"mnuMathSDX", "mnuMathematicsSDXCurve", "&Curves", 227, true},
    {"mnuMathSDX", "mnuMathematicsSDXBars", "&Bars", 226, true},
    {"mnuMathematicsStandard", "mnuMathSDY", "&y-values as ..", -1},
    {"mnuMathSDY", "mnuMathematicsSDYcurve", "&Curves", 229, true},
    {"mnuMathSDY", "mnuMathematicsSDYBars", "&Bars", 228, true},
    {"mnuMathematics", "nixmath01", "-", 0},
    {"mnuMathematics", "mnuMathematicsFormula", "&Formula", 0},
    {"mnuMathematics", "mnuMathematicsErrorbars", "&Errorbars", 231, true, false, true},
};

}  // namespace

// Needs the menus mnuGraph and mnuMathematics to be registered already, because addMenuRow returns
// null for an unknown parent and the row is then skipped.
void Zethra::buildGraphMenus() {
  for (const GraphItem& g : GraphItems) {
    const bool submenu = g.code == -1;
    QAction* a = addMenuRow(g.parent, g.name, g.caption, submenu, g.hidden);
    // Separators are told by their caption and not by their code, since real entries such as
    // mnuMathematicsFormula carry code 0 as well.
    if (!a || submenu || QLatin1String(g.caption) == QLatin1String("-")) continue;
    // Qt toggles a checkable action before it emits triggered, so the handler below sees the new
    // state.
    a->setCheckable(g.check || g.graphType);
    const int16_t code = g.code;
    const bool graphType = g.graphType;
    connect(a, &QAction::triggered, this, [this, a, code, graphType] {
      // Choosing the type that is already marked makes Qt clear its mark first; the loop sets it
      // again because o == a holds for it. setChecked does not emit triggered, so the loop cannot
      // call this handler again.
      if (graphType) {
        // One of the nine graph types carries the mark.
        for (const GraphItem& other : GraphItems)
          if (other.graphType)
            if (QAction* o = Item(QLatin1String(other.name))) o->setChecked(o == a);
      }
      // Check items have been inverted by the menu itself.
      if (code > 0) ForwardToActive(code);
    });
  }
  // A name without an item is passed over silently, so these entries may be absent from the menus.
  auto on = [this](const char* name, auto fn) {
    if (QAction* a = Item(QLatin1String(name))) connect(a, &QAction::triggered, this, fn);
  };
  on("MnuFOpenGraph", [] { core::GraphOpenFile(); });
  on("MnuFNewGraphData", [] { core::GraphNew(); });
  // Both new-graph entries make the same call, which is not told which of the two was chosen.
  on("MnuFNewGraphFormula", [] { core::GraphNew(); });
  // Code 206 has no row in the table above; this entry is connected by name alone.
  on("mnuEditAddC", [this] { ForwardToActive(206); });
}

// Hides or shows each whole menu through the action that stands for it in the menu bar. The two
// menus are used without a null test, so they must have been built before this is called.
void Zethra::ShowGraphMenus(bool on) {
  Menu("mnuGraph")->menuAction()->setVisible(on);
  Menu("mnuMathematics")->menuAction()->setVisible(on);
  if (QAction* a = Item(QStringLiteral("mnuEditAddC"))) a->setVisible(on);
}

}  // namespace mainwin
