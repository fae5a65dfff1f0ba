// Import of the engine's ASCII exchange files (.azt): references through the
// reference register, compounds and properties through the import writer,
// the links between them by the keys of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zt1::session { class LongCall; }
namespace zt1::store { class Database; }

namespace zt1::exchange {

// UPDATEAZTFILE inside its long call.  `added` counts the records added
// (compounds + properties + references).  False with a reason when the
// report cannot be written or the store failed (what was committed stays);
// a file that cannot be read is a line of the report, not a failure.
bool ImportAzt(session::LongCall& call, store::Database& db, int32_t userKey,
               const std::filesystem::path& file, const std::filesystem::path& reportFile,
               int32_t& added, std::string& reason);

}  // namespace zt1::exchange
