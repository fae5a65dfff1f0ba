// What the compound, reference and property registers share: the outcomes
// of a refusal and of a question, the reasons that name a record or a line,
// and the reading of a tagged record text.  Private to the registers' .cpp
// files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/compound_register.h"
#include "engine/store/record_stamp.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"

namespace zt1::store {

class Database;

inline RegisterOutcome Refused(std::string reason) {
  RegisterOutcome o;
  o.result = RegisterRefused;
  o.answer = std::move(reason);
  return o;
}

// A question, asked until it is confirmed: the outcome carries the
// request's flags with the question's bit added, so that the caller sends
// them back to confirm exactly this one.
inline RegisterOutcome Asked(int32_t flags, int32_t bit, std::string text) {
  RegisterOutcome o;
  o.result = RegisterAsk;
  o.flags = flags | bit;
  o.answer = std::move(text);
  return o;
}

// The first question of every register: the stored record (noun "Compound",
// "Reference", "Property") was changed by someone since the editor loaded
// it.  No question for a new record or a request without a stamp.
inline std::optional<RegisterOutcome> ChangedSinceLoad(Database& db, StampKind kind,
                                                       const char* noun, int32_t target,
                                                       int64_t expectedStamp, int32_t flags) {
  if (target > 0 && expectedStamp != 0 && RecordStamp(db, kind, target) != expectedStamp &&
      Unconfirmed(flags, WarnChangedSinceLoad))
    return Asked(flags, WarnChangedSinceLoad,
                 std::string(noun) + " #" + std::to_string(target) + " was changed since it was loaded");
  return std::nullopt;
}

// A new record of `table` ("compound", "property", "reference") takes the
// highest number + 1; refused, inside the register's transaction and before
// it writes, when that passes the highest number the file allows.
inline std::optional<RegisterOutcome> NoNumberLeft(Connection& c, const char* table) {
  // A table name of ours, not outside text.
  const std::string next = std::string("SELECT COALESCE(max(id), 0) + 1 FROM ") + table;
  if (c.queryInt(next.c_str()) <= HighestNumberAllowed(c)) return std::nullopt;
  return Refused(NoMoreNumbers(table));
}

inline std::string Gone(const char* noun, int32_t id) {
  return std::string(noun) + " #" + std::to_string(id) + " does not exist or has been deleted";
}

inline std::string LinePrefix(int line) { return "Line " + std::to_string(line) + ": "; }

// The lines of a record text, ended by CR LF, LF or CR.  Every line counts
// for the numbers the reasons give, and a NUL is a character like any
// other: the registers refuse what they cannot read rather than stop early.
inline std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> out{""};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// A trimmed, non-empty line n of a tagged text: a tag of two letters, then
// a blank and the value.  The tag comes back in capitals, the value
// trimmed; false with the reason for a line of another form.
inline bool ReadTagLine(const std::string& line, int n, std::string& tag, std::string& value,
                        std::string& reason) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (line.size() < 2 || !isLetter(line[0]) || !isLetter(line[1]) ||
      (line.size() > 2 && line[2] != ' ' && line[2] != '\t')) {
    reason = LinePrefix(n) + "a tag of two letters and a blank expected";
    return false;
  }
  tag = line.substr(0, 2);
  for (char& c : tag) c = static_cast<char>(c & ~0x20);
  value = line.size() > 2 ? text::Trim(line.substr(3)) : std::string();
  return true;
}

}  // namespace zt1::store
