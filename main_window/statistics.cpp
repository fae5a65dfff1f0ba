// Help > "About &Database": counts and descriptions of the main database in
// the information window, then its start-up image when it has one.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "core/about.h"
#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/info_form.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "main_window/statistics.h"
#include "main_window/zethra.h"

namespace mainwin {

QString DatabaseStatisticsText(const QString& name, const QString& copyright, const QString& info,
                               int32_t compounds, int32_t properties, int32_t references) {
  const QString& nl = core::CrLf;
  QString t = QStringLiteral("Database: ") + name + nl + nl;
  t += QStringLiteral("Copyright of data: ") + (copyright.isEmpty() ? QStringLiteral("by the author") : copyright) + nl;
  // An empty info text leaves no line of its own, yet the blank line that sets off the counts is
  // still added after it.
  if (!info.isEmpty()) t += info + nl;
  t += nl;
  t += QStringLiteral("\t ") + QString::number(compounds) + QStringLiteral(" Compounds") + nl;
  t += QStringLiteral("\t ") + QString::number(properties) + QStringLiteral(" Properties") + nl;
  // The last count ends without CR LF, so the text has no trailing empty line.
  t += QStringLiteral("\t ") + QString::number(references) + QStringLiteral(" References");
  return t;
}

void Zethra::MnuHStatistics_Click() {
  const core::DatabaseSlot& m = core::Slots[core::SlotMain];
  if (m.SlotLevel == core::LevelClosed) {
    core::ShowMessage(QStringLiteral("no database open"));
    return;
  }
  // Title and text are handed over through shared variables, so both must be filled before
  // CmdInfoText is sent.
  core::InfoTitle = QStringLiteral("Database Statistics");
  core::InfoText = DatabaseStatisticsText(m.Name, m.Copyright, m.Info, m.CompoundCount, m.PropertyCount,
                                          m.ReferenceCount);
  core::SendToInfoWindow(core::CmdInfoText);
  if ((m.Attributes & core::AttrStartupImage) == 0) return;
  // The entry is drawn before the picture comes up.
  QApplication::processEvents();
  QImage image;
  // A non-zero result or a null image ends the command silently; the statistics sent before stay
  // as they are.
  if (SHOWSPLASH(1, image, core::MainClient) != 0 || image.isNull()) return;
  auto* about = new core::About(false);
  about->setObjectName(QStringLiteral("StartupImage"));
  about->Load();
  // The about form serves as a plain picture frame here, so its labels and button are hidden where
  // they exist.
  for (QLabel* l : {about->Label1, about->Label2, about->Label3, about->Label4, about->Label5})
    if (l) l->hide();
  if (about->Command1) about->Command1->hide();
  about->Picture1->setPixmap(QPixmap::fromImage(image));
  about->Picture1->setGeometry(0, 0, image.width(), image.height());
  // Fixing the size to that of the image leaves no border around the picture and keeps the user
  // from resizing the window.
  about->setFixedSize(image.size());
  about->setWindowTitle(m.Name);
  about->Show();
}

}  // namespace mainwin
