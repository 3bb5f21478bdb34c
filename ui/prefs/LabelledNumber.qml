// A Files and cache row of a number: a 70-px label and, 12 px after it, a NumberField over the
// rest of the row, which shows `value`. Each user edit of the number raises `edited` with the
// text as typed; the owner writes its property and raises the window's `changed`.
import QtQuick
import Korvel

Item {
    id: row
    property string label: ""
    property string unit: ""
    property string value: ""
    signal edited(string text)

    implicitHeight: Math.max(32, Math.ceil(caption.implicitHeight))
    height: implicitHeight

    PrefsLabel {
        id: caption
        objectName: "label"
        width: 70
        height: row.height
        text: row.label
    }
    NumberField {
        id: number
        objectName: "number"
        x: 82
        width: Math.max(0, row.width - x)
        height: row.height
        unit: row.unit
        text: row.value
        onEdited: row.edited(number.text)
    }
}
