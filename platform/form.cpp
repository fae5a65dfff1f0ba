/*
 * Takes a window through one load and one unload and tracks it in between in a shared list of
 * guarded pointers. Show and ShowModal go through Load first and stop if the load handler has
 * already unloaded the form. A title-bar close asks QueryUnload before it joins Unload, while a
 * direct call to Unload does not ask. ShowModal waits in its own event loop until the form is
 * hidden, unloaded or deleted.
 */
#include "platform/form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QShowEvent>
#include <algorithm>

#include "platform/placement.h"

namespace platform {
namespace {

std::vector<QPointer<Form>>& openForms() {
  static std::vector<QPointer<Form>> list;
  return list;
}

void dropFromList(const Form* f) {
  auto& l = openForms();
  l.erase(std::remove_if(l.begin(), l.end(),
                         [f](const QPointer<Form>& p) { return p.isNull() || p.data() == f; }),
          l.end());
}

}  // namespace

Form::Form(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), slot_([this] { Funktionen_Change(); }) {}

Form::~Form() { dropFromList(this); }

void Form::Load() {
  if (loaded_) return;
  // Set before the handler runs, so a Load called from within Form_Load returns at once.
  loaded_ = true;
  openForms().push_back(this);
  Form_Load();
}

void Form::Show() {
  Load();
  if (unloaded_) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->show();
  show();
}

void Form::ShowModal(QWidget* owner) {
  Load();
  if (unloaded_) return;
  if (owner && parentWidget() != owner) setParent(owner, windowFlags() | Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  // The form may be deleted while the loop runs; self then turns null, and members are touched
  // only through it.
  QPointer<Form> self(this);
  modal_ = true;
  show();
  // hideEvent and Unload clear modal_; the loop then ends.
  QEventLoop loop;
  while (self && self->modal_ && self->isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
  if (self) {
    self->modal_ = false;
    self->setWindowModality(Qt::NonModal);
  }
}

void Form::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  if (loaded_) Form_Unload();
  dropFromList(this);
  // Cleared before the hide below, so hideEvent does not post a second wake; the empty queued call
  // ends the loop's wait for events.
  if (modal_) {
    modal_ = false;
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
  }
  // In an MDI area the frame is deleted, and the form goes with it as its child.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    sub->hide();
    sub->deleteLater();
  } else {
    hide();
    deleteLater();
  }
}

std::vector<Form*> Form::OpenForms() {
  std::vector<Form*> out;
  for (const auto& p : openForms())
    if (p && !p->unloaded_) out.push_back(p.data());
  return out;
}

bool Form::IsOpen(const Form* form) {
  if (!form) return false;
  for (const auto& p : openForms())
    if (p.data() == form) return !p->unloaded_;
  return false;
}

void Form::UnloadAll(const Form* keep) {
  // Unload removes entries from the list, so the walk needs a copy; forms deleted meanwhile read
  // as null and are skipped.
  std::vector<QPointer<Form>> copy(openForms().begin(), openForms().end());
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (*it && it->data() != keep) (*it)->Unload();
}

bool Form::QueryUnloadAll(const Form* keep) {
  std::vector<QPointer<Form>> copy(openForms().begin(), openForms().end());
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (*it && it->data() != keep && !(*it)->unloaded_ && !(*it)->QueryUnload()) return false;
  return true;
}

void Form::closeEvent(QCloseEvent* event) {
  // Closing a window by its title bar unloads it, unless it asks to stay.
  if (!unloaded_ && !QueryUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  Unload();
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show, such as restoring a minimised window, leaves the position alone.
  if (isWindow() && !event->spontaneous()) PlaceOnScreen(this);
}

void Form::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (modal_) {
    modal_ = false;
    // Wake the modal loop so that it sees the change.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
  }
}

}  // namespace platform
