// The rows of the Ingest window's Shift times sheet: one per recording device of the clock
// survey, with its issues, its shift split into days, hours and minutes, what the shift does to
// its first file, the devices it does not overlap and a suggested shift.
//
// Pure functions over the survey and the shift maps; the Ingest controller calls them on the UI
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/ingest/clock/survey.hpp"
#include "engine/ingest/plan/plan.hpp"

namespace korvel::ingest::ui {

// A signed shift as the sheet's three fields, each truncated toward zero: −5400 s gives 0, −1,
// −30 and 90061 s gives 1, 1, 1.
struct ShiftParts {
  int64_t days = 0;
  int64_t hours = 0;
  int64_t minutes = 0;
  bool operator==(const ShiftParts&) const = default;
};
ShiftParts split_shift(int64_t seconds);

struct ShiftHint {
  std::string text;                  // "Doesn't overlap {} ({})" lines
  std::optional<int64_t> suggested;  // seconds
  bool operator==(const ShiftHint&) const = default;
};
// The overlap lines of `device` under `shifts` and the suggested shift: the device's own (a zone
// mismatch), else its shift plus the difference of its first non-overlapping pair.
ShiftHint shift_hint(const clock::Survey& survey, const clock::Device& device,
                     const clock::ShiftMap& shifts);

struct ShiftRowText {
  std::string label, issues, days, hours, minutes, first_file, error, preview, hint, suggested;
  bool operator==(const ShiftRowText&) const = default;
};
// The row of `device` with its shift from `edits`, the hint from `committed`, and the folder of
// its first file planned with `options` (its Primary root "…" when none is chosen).
ShiftRowText shift_row(const clock::Survey& survey, const clock::Device& device,
                       const clock::ShiftMap& edits, const clock::ShiftMap& committed,
                       const plan::IngestOptions& options);

// "+1 h" / "−30 min": a sign and the duration of `seconds`.
std::string signed_duration(int64_t seconds);

// A local date-time typed as "%d-%m-%Y %H:%M" (trimmed).
std::optional<clock::LocalTime> parse_first_time(std::string_view text);

}  // namespace korvel::ingest::ui
