// Registering a compound from its tagged record text and its structure: the
// one path by which a new compound is written or a stored one replaced,
// whoever asks (the compound editor, the structure editor's registering
// functions).
//
// The text: lines "TAG value" (CR LF, LF or CR), tags compared case-blind,
// blank lines and lines holding only a tag ignored:
//   NO registry number, CN one name a line, RN CAS number n-nn-n (one),
//   MF formula (only without a structure), MW mass (only without structure
//   and formula), PR the compound a new compound is a mixture of.
//
// Everything happens in one transaction; a refusal, a question or a failure
// writes nothing.  Duplicates are looked up through the indexes (canonical
// SMILES, folded names, CAS number) and never name the compound updated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt1::draw { class Drawing; }

namespace zt1::store {

class Database;

// RegisterResult values and the RegisterFlags bits.
inline constexpr int32_t RegisterSaved = -1, RegisterAsk = -2, RegisterRefused = -3,
                         RegisterFailed = 0;
enum RegisterFlag : int32_t {
  RegisterConfirmed = 1 << 0,
  WarnSameStructure = 1 << 8,
  WarnSameName = 1 << 9,
  WarnSameCas = 1 << 10,
  WarnCasCheckDigit = 1 << 11,
  WarnPropertyExists = 1 << 12,
  WarnSameReference = 1 << 13,
  WarnEmptyCompound = 1 << 14,
  WarnChangedSinceLoad = 1 << 15,
};

// Whether a warning's question is still to be asked: not when its bit came
// in together with the confirmation.
inline bool Unconfirmed(int32_t flags, int32_t bit) {
  return !((flags & RegisterConfirmed) && (flags & bit));
}

inline constexpr size_t MaxRecordText = 20000;   // characters
inline constexpr size_t MaxCompoundName = 250;   // characters

// What the tagged text of a compound holds.  Texts are UTF-8.
struct CompoundText {
  std::vector<std::string> names;
  int64_t registryNo = 0;
  int64_t casNo = 0;
  int casExpectedDigit = -1;       // >= 0: the check digit is wrong, this one expected
  std::string casText;
  std::string formula;             // the MF value as typed
  int formulaLine = 0;
  std::string mass;                // the MW value as typed
  int massLine = 0;
  int32_t mixtureOf = 0;           // PR
  int mixtureLine = 0;
  bool empty = true;               // no line with a value
};

// Parses the text; false with the reason ("Line n: ...") for a line the
// rules refuse.
bool ParseCompoundText(const std::string& utf8, CompoundText& out, std::string& reason);

struct CompoundRequest {
  int32_t compound = 0;                 // 0 new, > 0 the compound replaced
  const draw::Drawing* structure = nullptr;   // as it is to be stored; null = none
  std::string text;                     // UTF-8 tagged record text
  int32_t flags = 0;                    // RegisterFlags
  int64_t expectedStamp = 0;            // 0 = no check
};

struct RegisterOutcome {
  int32_t result = RegisterFailed;
  int32_t id = 0;          // the saved record
  int32_t flags = 0;       // the flags with the asked warning's bit added
  std::string answer;      // UTF-8: the warning, the refusal or notes on success
};

// Registers or replaces the compound.  userKey: the session's login (its
// deny mask decides which compounds it may replace; written as the
// registering user).  Throws Error when the store fails.
RegisterOutcome RegisterCompound(Database& db, int32_t userKey, const CompoundRequest& request);

// Replaces only the structure of a live compound (formula, counts and mass
// follow it); names and numbers stay.  Refused with the reason for a
// compound that is not live or is protected from the user.
RegisterOutcome ReplaceCompoundStructure(Database& db, int32_t userKey, int32_t compound,
                                         const draw::Drawing& structure);

}  // namespace zt1::store
