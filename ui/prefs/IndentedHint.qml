// A hint indented by 24 px under the check box or radio button it explains; as high as its text
// wrapped at the row's width less the indent.
import QtQuick
import Korvel

Item {
    property alias text: hint.text
    readonly property alias hint: hint

    implicitHeight: Math.ceil(hint.implicitHeight)
    height: implicitHeight

    Hint {
        id: hint
        x: 24
        width: Math.max(0, parent.width - 24)
        height: parent.height
    }
}
