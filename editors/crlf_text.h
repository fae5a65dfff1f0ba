// The record text of a text box.  The box keeps lines apart by its own
// paragraph breaks; the record text separates them by CR LF.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace editors {

// The box's text with CR LF between its lines.
QString CrLfText(const QPlainTextEdit* box);
// Puts a record text into the box: CR LF, and a lone CR, end a line.
void SetCrLfText(QPlainTextEdit* box, const QString& text);

}  // namespace editors
