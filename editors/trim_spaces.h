// The trim of the engine's space-padded texts as the editors show them.
#pragma once

#include <QString>

namespace editors {

// The text without the spaces at its end (tabs and line breaks stay).
inline QString RightTrimmed(QString s) {
  while (s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

}  // namespace editors
