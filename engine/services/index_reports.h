// The compound index (two columns of compound data, one line per entry,
// sorted by the first; code 3 adds the deleted CAS numbers the CAS-DR data
// map to a compound's number), the report on one property definition and
// the index of the references.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zt1::store {
class Database;
}
namespace zt1::exchange {
class ReportFile;
}

namespace zt1::services {

inline constexpr int IndexColumnCount = 9;   // codes 0 to 8

// Writes the index; the number of entry lines, -1 with the reason when it
// would hold no entry line (no compounds, or none with a value in the first
// column; nothing written).  Codes must be 0 to 8.  Throws Error or
// std::runtime_error (the file) on a failure.
int32_t WriteCompoundIndex(store::Database& db, const std::filesystem::path& file, int column1, int column2,
                           std::string& reason);

// Writes the report on the definition at position (0-based); the number of
// lines written.  False-like -1 with reason when there is no definition
// there.
int32_t WriteDefinitionReport(store::Database& db, const std::filesystem::path& file, int32_t position,
                              bool abbreviate, std::string& reason);

// Writes the index of the live references into the report, one line each
// (label, authors, source, keywords) in the order of their first authors'
// index forms; the number of references written.  Every 256 references
// `turn` gets the count and the percentage done; false stops the index
// there, which its last line says.
int32_t WriteReferenceIndex(store::Database& db, exchange::ReportFile& report,
                            const std::function<bool(int32_t done, int32_t percent)>& turn);

}  // namespace zt1::services
