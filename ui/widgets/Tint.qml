pragma Singleton
// The colour of a state tone, for the main window and the upload status widgets (tone_table.js).
// Bindings that call it recolour when the appearance changes.
import QtQml
import "tone_table.js" as ToneTable

QtObject {
    function of(tone) { return ToneTable.color(tone) }
}
