// An option row: a CheckBox with a title and, only when there is one, a line of explanation
// under the label (indented 24 px). A user toggle flips `checked` and then raises `toggled`.
import QtQuick
import QtQuick.Layouts
import Korvel

ColumnLayout {
    id: root
    property string text: ""
    property string detail: ""
    property alias checked: box.checked
    signal toggled()

    spacing: 0

    CheckBox {
        id: box
        Layout.fillWidth: true
        Layout.minimumWidth: implicitWidth
        text: root.text
        enabled: root.enabled
        onToggled: root.toggled()
    }
    Loader {
        active: root.detail !== ""
        visible: active
        Layout.fillWidth: true
        Layout.minimumWidth: item ? item.implicitWidth + 24 : 0
        Layout.preferredWidth: item ? item.implicitWidth + 24 : 0
        Layout.preferredHeight: item ? item.implicitHeight : 0
        sourceComponent: Item {
            implicitWidth: line.implicitWidth
            implicitHeight: line.implicitHeight
            BodyText {
                id: line
                x: 24
                width: Math.max(0, root.width - 24)
                height: implicitHeight
                text: root.detail
                color: Theme.text_secondary
            }
        }
    }
}
