// The one-line text entry: a 32-px outlined box with an optional icon, a placeholder while
// empty, a monospaced and a password mode. `edited` reports the user's edits (never the
// owner's writes of `text`), `accepted` reports Return; `set_cursor` focuses the field with the
// cursor at a UTF-8 byte offset of the text, and `cursor` is where the cursor stands, counted the
// same way. A click anywhere in the frame focuses the field; beside the text (the insets and
// the icon) it puts the caret at the nearer end. Tab reaches it. A password field is masked,
// cannot be copied from, and tells assistive technology only its masked characters; a disabled
// field is heard disabled, with the text it shows.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property alias text: input.text
    property string placeholder: ""
    property string icon: ""
    property bool mono: false
    property bool password: false
    readonly property bool has_focus: input.activeFocus
    readonly property int cursor: TextOffsets.byte_of_position(input.text, input.cursorPosition)
    signal edited(string text)
    signal accepted(string text)

    readonly property real text_offset: icon !== "" ? 36 : 12

    function set_cursor(byte_offset) {
        input.forceActiveFocus(Qt.OtherFocusReason)
        const p = TextOffsets.position_of_byte(input.text, byte_offset)
        input.select(p, p)
    }

    implicitWidth: 80
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: 80
    Layout.fillWidth: true
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    color: Theme.control
    radius: 6
    border.width: input.activeFocus ? 2 : 1
    border.color: !enabled ? Theme.border : input.activeFocus ? Theme.accent : Theme.border_hover
    Accessible.ignored: true

    Loader {
        active: root.icon !== ""
        x: 12
        y: 8
        sourceComponent: Icon {
            width: 16
            height: 16
            source: root.icon
            color: Theme.text_secondary
        }
    }

    Loader {
        active: input.text === ""
        x: root.text_offset
        width: Math.max(0, root.width - root.text_offset - 12)
        y: item ? (32 - item.height) / 2 : 0
        sourceComponent: BodyText {
            width: parent ? parent.width : 0
            height: implicitHeight
            text: root.placeholder
            color: Theme.text_disabled
        }
    }

    TextInput {
        id: input
        x: root.text_offset
        y: 0
        width: Math.max(0, root.width - root.text_offset - 12)
        height: 32
        clip: true
        enabled: root.enabled
        font.pixelSize: 13
        font.family: Theme.font_family(root.mono ? "Menlo" : "")
        color: root.enabled ? Theme.text : Theme.text_disabled
        selectedTextColor: Theme.text
        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        horizontalAlignment: TextInput.AlignLeft
        verticalAlignment: TextInput.AlignVCenter
        echoMode: root.password ? TextInput.Password : TextInput.Normal
        selectByMouse: true
        cursorDelegate: Rectangle {
            width: 1
            color: Theme.text
            visible: input.cursorVisible
        }
        onTextEdited: root.edited(text)
        onAccepted: root.accepted(text)

        // Tab reaches the field in reading order, as it does a button.
        activeFocusOnTab: root.enabled
        // The bridge's interface (bridge/text_accessible): value the text (none, and masked
        // characters as its text, in password mode: the bridge reads the echo mode), editable
        // and selectable from assistive technology as a user's edit; heard disabled, with its
        // text, while disabled. Named by the placeholder while the field shows it, and by
        // nothing else. (Accessible.passwordEdit would blank the name: Qt Quick's attached
        // object answers no name for a password edit.)
        Accessible.role: Accessible.EditableText
        Accessible.name: input.text === "" ? root.placeholder : ""
        Accessible.editable: true
    }

    // Beneath the input (z −1): a press in the frame beside the text focuses the field.
    MouseArea {
        objectName: "frame_area"
        z: -1
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => {
            input.forceActiveFocus(Qt.MouseFocusReason)
            const p = mouse.x < input.x + input.width / 2 ? 0 : input.text.length
            input.select(p, p)
        }
    }
}
