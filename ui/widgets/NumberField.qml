// A Preferences entry for a number with a unit: a 90-px TextField and, 8 px after it, a unit
// label that takes any width beyond the preferred 98 + the unit's width, so the entry stays 90
// wide. It holds the number as typed text and reports each user edit; converting and checking
// is the owner's.
import QtQuick
import QtQuick.Layouts
import Korvel

RowLayout {
    id: root
    property alias text: field.text
    property string unit: ""
    signal edited()

    spacing: 8
    height: 32
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32

    TextField {
        id: field
        enabled: root.enabled
        Layout.minimumWidth: 90
        Layout.preferredWidth: 90
        Layout.maximumWidth: 90
        Layout.fillWidth: false
        onEdited: root.edited()
    }
    PrefsLabel {
        Layout.fillHeight: true
        Layout.fillWidth: true
        Layout.preferredWidth: Math.ceil(implicitWidth)
        text: root.unit
        enabled: root.enabled
    }
}
