/*
 * Judges by the formats the clipboard offers, without decoding the picture.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

bool ClipboardHoldsPicture() {
  // Without a QGuiApplication, or with no application object at all, there is no clipboard to ask.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  return data && (data->hasFormat(QStringLiteral("image/svg+xml")) || data->hasImage());
}

}  // namespace platform
