// An expiry row of the Files and cache page: a check box at its own width and, 12 px after it,
// a day count at the number field's preferred width, enabled only while the box is checked (it
// keeps its text while disabled). Packed to the left; width left over stays empty. A toggle
// raises `toggled` with the new state, each edit of the days `days_edited` with the text.
import QtQuick
import Korvel

Item {
    id: row
    property string text: ""
    property bool checked: false
    property string days: ""
    signal toggled(bool state)
    signal days_edited(string text)

    implicitHeight: 32
    height: implicitHeight

    BoundCheckBox {
        id: box
        objectName: "check"
        width: Math.ceil(implicitWidth)
        text: row.text
        value: row.checked
        onEdited: (state) => row.toggled(state)
    }
    NumberField {
        id: number
        objectName: "days"
        x: box.width + 12
        width: implicitWidth
        height: row.height
        unit: "days"
        enabled: row.checked
        text: row.days
        onEdited: row.days_edited(number.text)
    }
}
