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
  // Two figures at least: a search 500 times faster than its scan reads
  // "ratio 0.002", not "ratio 0.00".
  if (r < 0.1)
    std::snprintf(text, sizeof text, "ratio %.2g (%.1fx faster)", r, 1 / r);
  else if (r <= 1)
    std::snprintf(text, sizeof text, "ratio %.2f (%.1fx faster)", r, 1 / r);
  else
    std::snprintf(text, sizeof text, "ratio %.2f (%.1fx slower)", r, r);
  return text;
}

}  // namespace bench

namespace bench {

// One line of a call against its full scan: "search <label>: 1.2 ms  scan
// 30 ms  ratio 0.04 (25.0x faster)  (12 hits)", then the note, then
// `differs` (what the scan found otherwise) when not empty.
inline std::string AgainstScanLine(const std::string& what, const std::string& label, double ms, double scanMs,
                                   const std::string& counted, const std::string& note,
                                   const std::string& differs) {
  char text[512];
  std::snprintf(text, sizeof text, "%s %s: %.3g ms  scan %.3g ms  %s  (%s)", what.c_str(), label.c_str(), ms, scanMs,
                RatioText(ms, scanMs).c_str(), counted.c_str());
  std::string line = text;
  if (!note.empty()) line += "  " + note;
  if (!differs.empty()) line += "  " + differs;
  return line;
}

}  // namespace bench
