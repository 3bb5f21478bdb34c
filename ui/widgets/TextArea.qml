// The multi-line entry: the TextField's frame around a word-wrapping text input. Return inserts
// a line break; `edited` reports the user's edits, however the text came in (keys, a paste, an
// input method), and never the owner's writes of `text`. Text taller than the area is cut off at the
// frame's inner outline. Tab and Shift+Tab move the focus on, as from any field: they type no
// tab character. A disabled area is heard disabled, with its text.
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

            // Tab reaches the area in reading order and leaves it the same way (Return, not Tab,
            // is the area's own key): a text edit takes Tab as a character, so the keys move the
            // focus here, before the edit sees them, as the window does for a one-line field.
            activeFocusOnTab: root.enabled
            Keys.onPressed: (event) => {
                const back = event.key === Qt.Key_Backtab
                           || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
                if ((event.key !== Qt.Key_Tab && !back)
                        || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                    event.accepted = false
                    return
                }
                event.accepted = true
                const next = input.nextItemInFocusChain(!back)
                if (next && next !== input)
                    next.forceActiveFocus(back ? Qt.BacktabFocusReason : Qt.TabFocusReason)
            }
            // The bridge's interface (bridge/text_accessible): value the text, editable and
            // selectable from assistive technology as a user's edit; heard disabled, with its
            // text, while disabled.
            Accessible.role: Accessible.EditableText
            Accessible.multiLine: true
            Accessible.editable: true
        }
    }
}
