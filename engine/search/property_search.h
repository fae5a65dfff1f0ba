// Properties by their definition and content.
//
// The selector names "any text" (-1), "any value" (-2) or a definition by
// its 0-based place in the definition table.  Modes: 1 exist, 2 exist not,
// 3/4 substring case-blind/case-sensitive, 5/6 exact string case-blind/
// case-sensitive, 8 value, 9 value list, 10 date.  Queries are read by the
// rules the stored values were indexed by (value_text.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zt1::store {
class Connection;
struct Definition;
}

namespace zt1::search {

inline constexpr int16_t AnyText = -1;
inline constexpr int16_t AnyValue = -2;
inline constexpr size_t MaxPropertyQueryCharacters = 20000;

enum PropertyMode : int32_t {
  ModeExist = 1, ModeExistNot = 2, ModeSubstring = 3, ModeSubstringCase = 4,
  ModeExact = 5, ModeExactCase = 6, ModeValue = 8, ModeValueList = 9, ModeDate = 10,
};

// The modes offered for a data type (-1 and -2 for the two "any" entries),
// in the order the search window lists them.
std::vector<int32_t> ModesOfDataType(int16_t dataType);

// One condition on a stored number or range [low, high].
struct ValueCondition {
  enum Kind { Near, Between, Above, Below } kind = Near;
  double low = 0, high = 0;      // Near: x in low, the tolerance in high
  bool matches(double storedLow, double storedHigh) const;
  // The bounds on a stored low end that every match lies within, given the
  // widest stored range (high - low) of the entries searched.
  void candidateBounds(double widest, double& from, double& to) const;
};

// "x" (within half a unit of its last digit), "a-b", ">x", "<x".
bool ReadValueQuery(const std::string& utf8, ValueCondition& out, std::string& reason);
// Numbers and ranges separated by blanks.
bool ReadValueListQuery(const std::string& utf8, std::vector<ValueCondition>& out,
                        std::string& reason);

// A date condition: [<|>] yyyy[/mm[/dd[ hh[:mm]]]]; keys as value_text.h.
struct DateCondition {
  enum Kind { Within, After, Before } kind = Within;
  int64_t low = 0, high = 0;
  bool matches(int64_t storedLow, int64_t storedHigh) const;
  void candidateBounds(int64_t& from, int64_t& to) const;
};
bool ReadDateQuery(const std::string& utf8, DateCondition& out, std::string& reason);

// A search as the engine runs it, read from the call's arguments.
struct PropertyQuery {
  int32_t mode = 0;
  int16_t selector = 0;
  std::string text;                  // UTF-8, trimmed (text modes)
  std::string fold;                  // its folded form
  std::vector<ValueCondition> values;   // modes 8 (one) and 9
  DateCondition date;
  // The definitions searched: their Ids; for a definition selector also
  // its data type, its group and whether it is a container.
  std::vector<int16_t> definitions;
  std::vector<int16_t> listDefinitions;   // "any value": value lists by their numbers
  int16_t dataType = 0, group = 0;
  bool container = false, everyGroup = false;
};

// Reads selector, query text (a boundary text) and mode against the
// definition table.  False with the reason the caller reports.
bool ReadPropertyQuery(const std::vector<store::Definition>& table, int16_t selector,
                       const std::string& boundaryText, int32_t mode, PropertyQuery& out,
                       std::string& reason);

// Passes every live property that matches to `sink` (possibly more than
// once), and 0 now and then between candidates; the sink returns false to
// stop.
void SearchProperties(store::Connection& c, const PropertyQuery& query,
                      const std::function<bool(int32_t property, int32_t percent)>& sink);

// Every statement the property search runs, for the plan test.
std::vector<std::string> PropertySearchStatements();

}  // namespace zt1::search
