pragma Singleton
// The colour of a state tone, for the state labels and the ingest progress window; the same
// colours as Tint.of (tone_table.js).
import QtQml
import "tone_table.js" as ToneTable

QtObject {
    function color(tone) { return ToneTable.color(tone) }
}
