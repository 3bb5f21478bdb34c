// A device row's suggestion line: the devices it does not overlap, one a line, in grey beside a
// clock, set at the line's top; it carries the Use-suggested button only when the row has no
// warning line to carry it.
import QtQuick
import Korvel

ShiftLine {
    icon: "clock"
    tint: Theme.text_secondary
    text_alignment: Text.AlignTop
}
