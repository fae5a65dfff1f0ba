// Records by their numbers: compounds by mass range, registry number, CAS
// number; properties by compound and cited reference; references by
// registry number and CAS abstract number; all three by registration date
// and registering client.  Several criteria of one query combine by AND.
//
// Query texts:
//   CAS number   "12345-67-4": its digits, leading zeros ignored; a wrong
//                check digit still searches and is reported.
//   CAS-AN       "101:34589a": volume ":" number and an optional check
//                letter (without it any letter matches), case-blind.
//   date         optional "<", "<=", ">", ">=", then yyyy[/mm[/dd]]; without
//                an operator the year, month or day itself.  "<" is before
//                the period, "<=" up to its end, ">" after it, ">=" from
//                its start.
//   client       the user position (1 to 32) shown as the record's client.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zt1::store {
class Connection;
}

namespace zt1::search {

inline constexpr int32_t MaxMassMilli = 10'000'000;
inline constexpr int32_t AnyRegistryNumber = -1;
inline constexpr int32_t NotARegistryNumber = -2;

// Bounds on the stored time stamps ("yyyy-mm-dd hh:mm:ss").
struct StampBound {
  std::string stamp;
  bool inclusive = true;
};
struct StampRange {
  std::optional<StampBound> lower, upper;
};

// A registration date query; false with the report text when it is not one.
bool ReadRegistrationDate(const std::string& text, StampRange& out, std::string& report);

// The number of a CAS registry number text.  False with the report when it
// holds no digit (or too many); true with a report line when the check digit
// is wrong.
bool ReadCasNumber(const std::string& text, int64_t& number, std::string& report);

struct CasAnQuery {
  std::string prefix;   // "volume:number"
  char letter = 0;      // small check letter, 0 = any
};
bool ReadCasAn(const std::string& text, CasAnQuery& out, std::string& report);

enum class RecordKind { Compound, Property, Reference };

struct IdQuery {
  // Compounds: mass in thousandths, inclusive; 0/0 none.
  int32_t massLow = 0, massHigh = 0;
  // Compounds and references: > 0 that number, AnyRegistryNumber, 0 none.
  int32_t registry = 0;
  std::optional<int64_t> cas;          // compounds
  std::optional<CasAnQuery> casAn;     // references
  // Properties: > 0 those of the compound, those citing the reference.
  int32_t compound = 0, reference = 0;
  std::optional<StampRange> date;
  int32_t client = 0;                  // 0 none
  bool nothing = false;                // a criterion that can match no record

  bool empty() const;
};

// The tombstones of a kind, ascending (a partial index lists them).
std::vector<int64_t> Tombstones(store::Connection& c, RecordKind kind);

// The stored user keys whose records show `client` as their client.
std::vector<int64_t> ClientKeys(store::Connection& c, int32_t client);

// Passes every live record of the kind that meets the query to `sink`, and
// 0 now and then between rows that do not; the sink returns false to stop.
// An empty query finds nothing.
void SearchIds(store::Connection& c, RecordKind kind, const IdQuery& query,
               const std::function<bool(int32_t record, int32_t percent)>& sink);

// The statement SearchIds prepares for the query (with one client key), so
// that its plan can be looked at.
std::string IdStatement(RecordKind kind, const IdQuery& query);

}  // namespace zt1::search
