// One way for every benchmark line to state a figure against its baseline:
// the ratio is figure / baseline, so below 1 is faster, followed by how many
// times faster or slower in words.  Targets are stated the same way
// ("target: ratio <= 2").
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// "ratio 0.40 (2.5x faster)"; "ratio -" without a baseline or a figure.
inline std::string RatioText(double figure, double baseline) {
  if (!(figure > 0) || !(baseline > 0)) return "ratio -";
  const double r = figure / baseline;
  char text[64];
  if (r <= 1)
    std::snprintf(text, sizeof text, "ratio %.2f (%.1fx faster)", r, 1 / r);
  else
    std::snprintf(text, sizeof text, "ratio %.2f (%.1fx slower)", r, r);
  return text;
}

}  // namespace bench
