// A device row's warning line: the device's clock issues, one a line, in the warning colour
// beside the warning triangle, with the Use-suggested button while there is a suggestion.
import QtQuick
import Korvel

ShiftLine {
    icon: "warning"
    tint: Theme.warning
    text_alignment: Text.AlignVCenter
}
