// What a cache holds, beside its "Empty now" button: the status text over the row's width less
// the button and 12 px, wrapped and vertically centred; the button, at its own width, at the
// row's top right, enabled while `busy` is false. The row is 32 high or as high as the wrapped
// text. A click raises `empty`, nothing else.
import QtQuick
import Korvel

Item {
    id: row
    property string text: ""
    property bool busy: false
    signal empty()

    implicitHeight: Math.max(32, Math.ceil(status.implicitHeight))
    height: implicitHeight

    Hint {
        id: status
        objectName: "status"
        width: Math.max(0, button.x - 12)
        height: row.height
        vertical_alignment: Text.AlignVCenter
        text: row.text
    }
    Button {
        id: button
        objectName: "empty_now"
        x: row.width - width
        width: Math.ceil(implicitWidth)
        text: "Empty now"
        enabled: !row.busy
        onClicked: row.empty()
    }
}
