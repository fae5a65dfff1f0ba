/*
 * Replaces a file's bytes, appends lines to a report file and computes a stamp of the expected
 * schema. The two file calls hand the work to the exchange layer, return false on failure and
 * leave the cause in the caller's reason string. The stamp needs no open database.
 */
#include "engine/engine_files.h"

#include <cstdio>

#include "engine/exchange/replacing_file.h"
#include "engine/exchange/report_file.h"
#include "engine/store/schema.h"
#include "engine/text/latin1.h"

namespace zt1 {

bool WriteFileReplacing(const std::filesystem::path& file, const std::string& bytes,
                        std::string& reason, bool ownerOnly) {
  return exchange::WriteFileReplacing(file, bytes, reason, nullptr, ownerOnly);
}

bool AppendReportLines(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       std::string& reason) {
  exchange::ReportFile report(file, exchange::ReportFile::Append);
  std::string why;
  if (!report.open(why)) {
    reason = text::ToBoundary(why);
    return false;
  }
  std::string text;
  for (const std::string& l : lines) text += l + '\n';
  report.block(text, static_cast<int64_t>(lines.size()));
  if (report.failed()) {
    reason = text::ToBoundary(report.error());
    return false;
  }
  return true;
}

std::string SchemaStamp() {
  // FNV-1a over every object of the expected schema.
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // The extra 0xFF step marks the end of each string. Without it the pairs "ab", "c" and "a",
    // "bc" would feed the same bytes and give the same stamp.
    h = (h ^ 0xFF) * 1099511628211ull;
  };
  for (const store::SchemaObject& o : store::ExpectedSchema()) {
    add(o.type);
    add(o.name);
    add(o.table);
    add(o.sql);
  }
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%d-%016llx", static_cast<int>(store::SchemaVersion),
                static_cast<unsigned long long>(h));
  return stamp;
}

}  // namespace zt1
