// The Window menu's first windows on the main database's records and its
// Close All.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "main_window/zethra.h"
#include "main_window/zethra_internal.h"

namespace mainwin {

// Compounds come before references. A database with neither opens no window, even if it holds
// properties.
void Zethra::openFirstWindow() {
  if (mainSlot().CompoundCount > 0)
    MnuWNewComp_Click();
  else if (mainSlot().ReferenceCount > 0)
    MnuWNewRef_Click();
}
// The range is checked before rounding, so with a count of 5 both 0.6 and 5.4 give 0 rather than 1
// and 5. An accepted value cannot leave the range by rounding; 2.5 gives 2.
int32_t DebugRecordEntry(const QString& entry, int32_t count) {
  const double v = core::LeadingNumber(entry.trimmed());
  if (v < 1 || v > count) return 0;
  return core::RoundHalfEven(v);
}

void Zethra::newSingleWindow(int16_t kind) {
  const core::DatabaseSlot& m = mainSlot();
  const int32_t count = kind == core::WinSingleCompound   ? m.CompoundCount
                        : kind == core::WinSingleProperty ? m.PropertyCount
                                                          : m.ReferenceCount;
  if (count <= 0) return;
  // Outside debug mode the window opens on the first record without asking.
  int32_t record = 1;
  if (core::DebugMode) {
    const char* what = kind == core::WinSingleCompound   ? "Enter a compound number between 1 and "
                       : kind == core::WinSingleProperty ? "Enter a property number between 1 and "
                                                         : "Enter a reference number between 1 and ";
    bool ok = false;
    const QString entry = QInputDialog::getText(this, core::AppTitle,
                                                QLatin1String(what) + QString::number(count),
                                                QLineEdit::Normal, QString(), &ok);
    record = ok ? DebugRecordEntry(entry, count) : 0;
    if (record == 0) return;
  }
  // The new window gets its record, kind, slot and session through these shared variables, so all
  // of them must be set before OpenWindowInSlot.
  if (kind == core::WinSingleCompound) core::CurrentCompoundId = record;
  else if (kind == core::WinSingleProperty) core::CurrentPropertyId = record;
  else core::CurrentReferenceId = record;
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  // No slot could be reserved, so no window opens; the record number and kind set above remain.
  if (core::NewWindowSlot <= 0) return;
  core::NewWindowSession = core::MainClient;
  core::OpenWindowInSlot();
}

void Zethra::MnuWNewComp_Click() { newSingleWindow(core::WinSingleCompound); }
void Zethra::MnuWNewProp_Click() { newSingleWindow(core::WinSingleProperty); }
void Zethra::MnuWNewRef_Click() { newSingleWindow(core::WinSingleReference); }

void Zethra::MnuWClose_Click() {
  // Every child window closes when asked; the main window stays.  A window
  // whose user keeps its unsaved changes stays too, and ends the command.
  for (int guard = 0; guard < 10000 && mdi_->activeSubWindow(); ++guard) {
    // Read anew in each pass, since closing a window makes another one active. The pass limit ends
    // the loop if a window refuses to close.
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    if (auto* f = qobject_cast<platform::Form*>(sub->widget())) {
      if (!f->QueryUnload()) return;
      f->Unload();
    } else {
      sub->close();
    }
    // Deferred deletions normally wait for the event loop, which does not run between passes.
    // Carrying them out here removes the closed window before the next one is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
}  // namespace mainwin
