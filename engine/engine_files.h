// Files the windows write themselves, written the engine's way: saved hit
// lists, a saved protocol, the lines a job adds to its report.  Also the
// stamp of the schema this build makes, for the tools that keep a database
// made once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zt1 {

// Writes bytes in place of `file`: a temporary file beside it, renamed over
// it once complete, never written through a symbolic link.  False with a
// reason (Latin-1) and the file as it was.  ownerOnly: the file is made
// 0600, as everything written from a database with passwords.
bool WriteFileReplacing(const std::filesystem::path& file, const std::string& bytes,
                        std::string& reason, bool ownerOnly = false);

// Appends lines (UTF-8, without their ends) to a job's report as the
// engine's reports are appended: never through a symbolic link, only to a
// regular file.  False with a reason (Latin-1).
bool AppendReportLines(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       std::string& reason);

// The schema this build makes: its version and a hash of every object, as
// "<version>-<16 hex digits>".
std::string SchemaStamp();

}  // namespace zt1
