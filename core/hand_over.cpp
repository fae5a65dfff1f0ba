/*
 * Holds the shared hand-over record and the tests that tie a drag to this process.
 * NewHandOverMimeData stamps the drag data with the process mark, IsOwnHandOver compares that
 * mark, and FilterOwnDrop applies the stricter IsOwnDrop to a window's drag events. The item
 * itself stays in HandOver, so the drag data carry the mark alone.
 */
#include "core/hand_over.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUuid>
#include <QWidget>

namespace core {
namespace {

// A mark that no other process can know: made once per run.
const QByteArray& processMark() {
  static const QByteArray mark =
      QByteArray::number(QCoreApplication::applicationPid()) + ':' +
      QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  return mark;
}

}  // namespace

HandOverRecord HandOver;

const QString HandOverMimeType = QStringLiteral("application/x-zethra-handover");

void ClearHandOverRecord() { HandOver = HandOverRecord{}; }

QMimeData* NewHandOverMimeData() {
  auto* data = new QMimeData;
  data->setData(HandOverMimeType, processMark());
  return data;
}

bool IsOwnHandOver(const QMimeData* data) {
  return data && data->hasFormat(HandOverMimeType) && data->data(HandOverMimeType) == processMark();
}

bool IsOwnDrop(const QDropEvent* event) {
  // source() is set only for drags started in this application.
  return event && event->source() && IsOwnHandOver(event->mimeData());
}

bool FilterOwnDrop(QEvent* event, QWidget* window, bool wanted, const std::function<void()>& drop) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // The enter and move events both derive from QDropEvent, so one cast serves the two cases.
      auto* e = static_cast<QDropEvent*>(event);
      if (IsOwnDrop(e) && wanted) {
        e->acceptProposedAction();
        window->activateWindow();
      } else {
        e->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (IsOwnDrop(e)) {
        e->acceptProposedAction();
        drop();
      }
      // A foreign drop is also reported as handled, so it goes no further.
      return true;
    }
    default: return false;
  }
}

}  // namespace core
