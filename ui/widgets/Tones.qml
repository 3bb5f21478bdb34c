pragma Singleton
// The colour of a state tone, for the state labels and the ingest progress window; the same
// colours as Tint.of. (A module singleton cannot use another one of the module without a
// loading cycle, so the table is spelt out here as well.)
import QtQml
import Korvel

QtObject {
    function color(tone) {
        switch (tone) {
        case 1: return Theme.success
        case 2: return Theme.warning
        case 3: return Theme.danger
        case 4: return Theme.text_secondary
        default: return Theme.accent
        }
    }
}
