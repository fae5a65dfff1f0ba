// The statistics text of Help > "About &Database".
#pragma once

#include <QString>
#include <cstdint>

namespace mainwin {

// Lines joined by CR LF; each count after a tab and a blank.
QString DatabaseStatisticsText(const QString& name, const QString& copyright, const QString& info,
                               int32_t compounds, int32_t properties, int32_t references);

}  // namespace mainwin
