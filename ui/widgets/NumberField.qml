// A Preferences entry for a number with a unit: a 90-px TextField and a unit label. It holds
// the number as typed text and reports each user edit; converting and checking is the owner's.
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
        Layout.preferredWidth: implicitWidth
        text: root.unit
        enabled: root.enabled
    }
    Item { Layout.fillWidth: true }
}
