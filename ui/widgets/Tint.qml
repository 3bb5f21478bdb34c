pragma Singleton
// The colour of a state tone, for the main window and the upload status widgets. Reads Theme,
// so bindings that call it recolour when the appearance changes.
import QtQml
import Korvel

QtObject {
    function of(tone) {
        switch (tone) {
        case 1: return Theme.success
        case 2: return Theme.warning
        case 3: return Theme.danger
        case 4: return Theme.text_secondary
        default: return Theme.accent
        }
    }
}
