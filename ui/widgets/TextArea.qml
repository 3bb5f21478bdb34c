// The multi-line entry: the TextField's frame around a word-wrapping text input. Return inserts
// a line break; `edited` reports the user's edits, however the text came in (keys, a paste, an
// input method), and never the owner's writes of `text`. Text taller than the area is cut off at the
// frame's inner outline. A disabled area is heard disabled.
import QtQuick
import Korvel

Rectangle {
    id: root
    // The shown text. The owner writes it by assignment; the user's changes come back here too.
    property string text
    signal edited(string text)
    // Set while one side of `text` is copied to the other, so the copy raises no edit.
    property bool syncing: false
    onTextChanged: {
        if (syncing || input.text === text) return
        syncing = true
        input.text = text
        syncing = false
    }

    color: Theme.control
    radius: 6
    border.width: input.activeFocus ? 2 : 1
    border.color: !enabled ? Theme.border : input.activeFocus ? Theme.accent : Theme.border_hover
    Accessible.ignored: true

    Item {
        id: inner
        x: root.border.width
        y: root.border.width
        width: Math.max(0, root.width - 2 * root.border.width)
        height: Math.max(0, root.height - 2 * root.border.width)
        clip: true

        TextEdit {
            id: input
            x: 12 - root.border.width
            y: 8 - root.border.width
            width: Math.max(0, root.width - 24)
            height: Math.max(0, root.height - 16)
            enabled: root.enabled
            font.pixelSize: 13
            font.family: Theme.font_family("")
            color: root.enabled ? Theme.text : Theme.text_disabled
            selectedTextColor: Theme.text
            selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
            wrapMode: TextEdit.WordWrap
            textFormat: TextEdit.PlainText
            selectByMouse: true
            cursorDelegate: Rectangle {
                width: 1
                color: Theme.text
                visible: input.cursorVisible
            }
            // TextEdit has no user-only edit signal. Every change that did not come from the
            // owner's write of `text` is the user's: typing, the clipboard keys, a middle-click
            // paste, a paste from a menu, an input method's commit.
            onTextChanged: {
                if (root.syncing || root.text === text) return
                root.syncing = true
                root.text = text
                root.syncing = false
                root.edited(text)
            }

            // Tab reaches the area in reading order (Return, not Tab, is the area's own key).
            activeFocusOnTab: root.enabled
            // The bridge's interface (bridge/text_accessible): value the text, editable and
            // selectable from assistive technology as a user's edit.
            Accessible.role: Accessible.EditableText
            Accessible.multiLine: true
            Accessible.editable: true
            // Heard enabled even while disabled: the stand-in answers then.
            Accessible.ignored: !root.enabled
        }
    }

    FieldStandIn {
        objectName: "disabled_stand_in"
        anchors.fill: inner
        shown: !root.enabled
        text: input.text
        multi_line: true
    }
}
