// The CAS registry-number services: the check of one number, the CAS-DR
// data (deleted numbers and the numbers that replace them) compiled from a
// "dr-rn.txt" source into casdr.sqlite and written back, the check of every
// compound's number, and the conversion of a CAS online listing into an
// ASCII exchange file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zt1::store { class Database; }

namespace zt1::services {

inline constexpr const char* CasDrFileName = "casdr.sqlite";

// The folder the reading calls find the CAS-DR data in: the user's
// application data folder.
std::filesystem::path CasDrFolder();


using Lines = std::function<void(const std::string& utf8)>;

// The verdict on one typed number (plain lines joined by CR LF); db may be
// null (no database, or level below Read: `noSearch` says why).
std::string CheckSingleCas(const std::string& typed, store::Database* db, const std::string& noSearch);

struct CompileOutcome {
  int64_t read = 0, stored = 0, refused = 0;
};
// Compiles the source into folder/casdr.sqlite, replaced when complete.
// False with a reason.
bool CompileCasDr(const std::filesystem::path& source, const std::filesystem::path& folder,
                  const Lines& report, CompileOutcome& out, std::string& reason);
// The deleted numbers the CAS-DR data map to the given current numbers
// (ascending, no repeats): (current, deleted) pairs in ascending order.
// False when no CAS-DR data are compiled.
bool DeletedCasNumbers(const std::vector<int64_t>& current, std::vector<std::pair<int64_t, int64_t>>& out);
// Writes the compiled data as a source file; -1 with a reason.
int64_t ExportCasDr(const std::filesystem::path& target, std::string& reason);

// Every compound's CAS number; returns the number of findings.
int64_t VerifyCasNumbers(store::Database& db, const Lines& report, const std::function<bool()>& tick);

// The listing as an exchange file; the number of records written, -1 with a
// reason.
int64_t PrecompileCasListing(const std::filesystem::path& listing, const std::filesystem::path& output,
                             std::string& reason, const std::function<bool()>& tick);

}  // namespace zt1::services
