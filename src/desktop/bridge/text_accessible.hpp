// The accessible interface of every Qt Quick text input and text edit (the entries of TextField,
// TextArea and KeywordField): Qt Quick 6.4's own interface for them has no editable-text
// interface, answers a selection request without selecting, and tells no text change, so a screen
// reader can neither fill a field nor echo what is typed.
//
// - Role editable text (of the password kind in password mode, from the input's echo mode), name
//   and description from the item's `Accessible` attached properties (a TextField is named by its
//   placeholder while it shows it), value the text; focusable while enabled, focused while it
//   holds the active focus, disabled while the item is, read-only only when the input is,
//   editable while neither, multi-line for a text edit. A disabled or read-only entry stays in
//   the tree with its text interface, so a screen reader reads the text the window shows.
// - Text: the text as drawn (a password input's masked characters, never its text), the cursor,
//   one selection (set, added, removed: the input's own), character rectangles and the offset at
//   a point, and one run of attributes (family, size, weight, style, colour) over the whole text.
// - Editable text, always offered and refused while not editable: insert, delete and replace
//   (and so "set text contents") go through the input as an input method's commit does, so the
//   input takes them as a user's edit: its validator and length limit apply, and the field's
//   owner hears `edited` (a metadata field's `keep` first), never a write of `text` by the
//   owner. The bridge's copy and cut take the text as told (a password input's masked
//   characters).
// - Events: a change that replaced the selection or an edited span (a letter typed over the
//   selection, a paste, Delete, an edit through the interface) or inserted at the cursor is told
//   as what was done: the replaced text removed and the new text inserted at its start; any other
//   change as the text removed and the text inserted at the first offset that differs, so a
//   screen reader echoes a typed letter; a password input tells its masked characters. A
//   selection that appears, changes or goes is told once per turn of the event loop, when it has
//   settled, also when the cursor stays put (Ctrl+A at the end).
// - Actions: SetFocus (the component's GrabFocus), which gives the input the keyboard focus.
//
// UI thread only; assistive technology reads the interfaces on the UI thread.
#pragma once

class QAccessibleInterface;
class QObject;

namespace korvel::bridge {

// Installs the interface for every text input and text edit made afterwards; once per process,
// any number of calls. Runs with install_controls_accessible.
void install_text_accessible();

}  // namespace korvel::bridge
