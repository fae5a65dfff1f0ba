#include "core/mdi.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "core/program_icon.h"
#include "core/shared_state.h"
#include "platform/form.h"

namespace core {

QMdiArea* MainMdiArea() {
  return MainForm ? MainForm->findChild<QMdiArea*>(QStringLiteral("MDIArea")) : nullptr;
}

QMdiSubWindow* AddChildWindow(platform::Form* form, Qt::WindowFlags flags) {
  QMdiArea* area = MainMdiArea();
  if (!area) return nullptr;
  QMdiSubWindow* sub = area->addSubWindow(form, flags);
  // The program's icon in the title bar; a window with an icon of its own
  // sets it afterwards.
  if (sub) sub->setWindowIcon(ProgramIcon());
  return sub;
}

void BringUp(platform::Form* form) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
    sub->showNormal();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  } else {
    form->showNormal();
    form->raise();
    form->activateWindow();
  }
}

bool UnloadForReopening(platform::Form* form) {
  if (!platform::Form::IsOpen(form)) return true;
  if (!form->QueryUnload()) {
    BringUp(form);
    return false;
  }
  form->Unload();
  return true;
}

}  // namespace core
