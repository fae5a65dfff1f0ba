// Deleting the current record of a data display window (from the database,
// or only from the window's list) and one action for every property of a
// property list: the rules that the window's jobs (display_jobs.h) are
// built on.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/editor_types.h"

namespace results {

class Display;

// The record the commands on the current row act on: the record of a
// single window, the current row's record of a list, the compound in the
// current row of the pair shown; 0 when there is none (an empty page).
int32_t CurrentRecordOf(const Display& w);

// A record number typed as "12", " #12 " or "12.4": the leading number
// without a "#", rounded (halves to even); nothing when it lies outside 1 to
// count or the text holds no number.
std::optional<int32_t> TypedRecordNumber(const QString& text, int32_t count);

// What the modify-properties dialog's answer asks for.
struct ModifyPlan {
  int16_t action = core::RedefineNone;
  QString question;          // without "?" and the warning that follows it
  int32_t compound = -1;     // move to this compound; -1 keeps it
  int32_t reference = -1;    // move to this reference; -1 keeps it
  std::string oldText, newText;
  int32_t mode = 0;          // 0 no text change, 1 ignoring case, 2 matching case
};

// The plan for an answer, with the main database's compound and reference
// counts bounding the targets; nothing when a parameter is missing or
// unusable ("Missing data"), or when no action was chosen.
std::optional<ModifyPlan> PlanModify(const core::PropRedefineAnswer& answer, int32_t compounds,
                                     int32_t references);

// How an action over a list of properties ended.
struct ModifyOutcome {
  int32_t changed = 0;   // deleted, moved, or with at least one replacement
  int32_t left = 0;      // every other property of the list
  QString reason;        // the first refusal's reason, empty when none
};

// The closing message: how many properties were changed and how many left,
// with the first reason.
QString ModifySummary(int16_t action, const ModifyOutcome& outcome);

}  // namespace results
