// The contact sheet's keyboard table and the small rules of the sheet's handlers: what a key
// press asks for, where an arrow key moves the current cell, the next colour label of a cell, and
// a quarter turn of an EXIF orientation,
// and the cells of a span of rows. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace korvel::app::sheet_keys {

enum class Action : uint8_t {
  None,         // not handled
  Rate,         // star rating `value` on the targets of the current cell
  Label,        // colour label `value` on the targets of the current cell
  Move,         // move the current cell by `value` cells
  MoveRows,     // move the current cell by `value` rows
  Toggle,       // flip the selection of the current cell
  Open,         // open the loupe on the current cell
  ClearRing,    // clear the selection; handled when anything was selected
  Delete,       // ask, then delete the selected items
  SelectAll,    // select every item of the tab
  DeselectAll,  // select none
};

struct Command {
  Action action = Action::None;
  int value = 0;
};

// A key from the sheet: a name ("left", "right", "up", "down", "enter", "escape", "delete",
// "space") or the typed text, with the command modifier.
Command command_for(std::string_view key, bool command);

// Where moving by `step` cells lands among `count` visible cells: from position 0 when there is
// no current cell, else from the current position, clamped to the visible cells. Needs count > 0.
size_t moved(std::optional<size_t> current, long long step, size_t count);

// The display indexes [from, to) of the visible rows `first`..`last` widened by `widen` rows each
// way, with `columns` cells per row and `count` visible cells: from c·max(first − widen, 0) up to
// min(c·(max(last + widen, 0) + 1), count).
std::pair<size_t, size_t> rows_span(int first, int last, int widen, size_t columns, size_t count);

// The label after `label`: none → 1 → 2 → 3 → 4 → 5 → none (anything above 4 gives none).
uint8_t next_label(uint8_t label);

// `stored` turned a quarter right (clockwise) or left; values outside 1–8 count as 1.
uint8_t turned(uint8_t stored, bool right);

}  // namespace korvel::app::sheet_keys
