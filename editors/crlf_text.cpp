/*
 * Turns line ends between the box's LF and the records' CR LF, each way.
 */
#include "editors/crlf_text.h"

#include <QPlainTextEdit>

#include "core/shared_state.h"

namespace editors {

QString CrLfText(const QPlainTextEdit* box) {
  QString t = box->toPlainText();
  t.replace(QLatin1Char('\n'), core::CrLf);
  return t;
}

void SetCrLfText(QPlainTextEdit* box, const QString& text) {
  QString t = text;
  // Pairs go first, or each CR LF would become two line breaks.
  t.replace(core::CrLf, QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box->setPlainText(t);
}

}  // namespace editors
