#include "core/mdi.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "core/program_icon.h"
#include "core/shared_state.h"
#include "platform/form.h"
#include "platform/placement.h"

namespace core {
namespace {

// Fits its child window into the area at every change of size while the
// window opens; it ends itself once the program waits for input again.
class OpeningWatch final : public QObject {
 public:
  explicit OpeningWatch(QMdiSubWindow* sub) : QObject(sub), sub_(sub) {
    sub->installEventFilter(this);
    QTimer::singleShot(0, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == sub_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
      FitIntoArea(sub_);
    return false;
  }

 private:
  QMdiSubWindow* sub_;
};

}  // namespace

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

void FitIntoArea(QMdiSubWindow* sub) {
  QMdiArea* area = sub ? sub->mdiArea() : nullptr;
  if (!area || sub->isMinimized() || sub->isMaximized()) return;
  const QRect inside = area->viewport()->rect();
  const QRect fitted = platform::FitIntoArea(sub->geometry(), inside);
  const QSize size = fitted.size().expandedTo(sub->minimumSizeHint()).expandedTo(sub->minimumSize());
  if (size != sub->size()) sub->resize(size);
  // Larger than the area still: its top left corner in the area.
  const QPoint at = platform::FitIntoArea(QRect(fitted.topLeft(), sub->size()), inside).topLeft();
  if (at != sub->pos()) sub->move(at);
}

void KeepInsideWhileOpening(QMdiSubWindow* sub) {
  if (!sub) return;
  FitIntoArea(sub);
  new OpeningWatch(sub);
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
