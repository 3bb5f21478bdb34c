// The keyword editor: a framed flow of removable KeywordChips followed by a typing area (at least
// 120 px, taking the rest of its row), and below them, while something is typed and suggestions
// exist, a box of suggestion rows inside the frame. The field changes no keyword: it reports
// `add` (a typed keyword is committed), `pick` (a suggestion, by its index), `remove` (a chip, by
// its index) and asks `typing` (a function (text) → bool) after every change of the typing text;
// a true answer clears the text. It keeps only the typing text and `selected`, the highlighted
// suggestion (−1 none).
//
// Keys are looked at before the input's own handling, by the key alone: Backspace in an empty
// input removes the last chip; Down and Up move the highlight and Escape clears the text while the
// suggestion box shows. Return commits (and goes no further): the highlighted suggestion when
// there is one still in the list, else the typed text; with nothing typed or highlighted it does
// nothing.
import QtQuick
import QtQuick.Layouts
import Korvel
import "flow_layout.js" as FlowLayout

Rectangle {
    id: root
    // The chips' labels and the suggestions' labels: arrays of strings (QStringLists from C++).
    property var chips: []
    property var suggestions: []
    // (text) → bool: the typing text changed; true asks the field to clear it.
    property var typing: null
    signal add(string text)
    signal pick(int index)
    signal remove(int index)

    readonly property string typing_text: input.text
    readonly property int selected: priv.selected
    readonly property int chip_count: chips ? chips.length : 0
    readonly property int suggestion_count: suggestions ? suggestions.length : 0
    readonly property bool suggestions_shown: input.text !== "" && suggestion_count > 0
    readonly property alias input: input
    readonly property Item suggestion_box: box.item

    // Commits the typing text, or the highlighted suggestion when it is still in the list; then
    // the text is empty, nothing is highlighted, and `typing` hears of the empty text.
    function commit() {
        if (priv.selected >= 0 && priv.selected < root.suggestion_count) root.pick(priv.selected)
        else root.add(input.text)
        priv.write("")
        priv.selected = -1
        priv.ask("")
    }

    implicitWidth: Math.max(priv.preferred_width, box.item ? box.item.preferred_width : 0) + 8
    implicitHeight: 4 + priv.chip_flow.height + 4 + (box.item ? 4 + box.item.height : 0)
    // The typing area's least width and the frame's insets.
    readonly property real minimum_width: 120 + 8
    Layout.minimumWidth: minimum_width
    radius: 6
    color: Theme.control
    border.width: input.activeFocus ? 2 : 1
    border.color: !enabled ? Theme.border : input.activeFocus ? Theme.accent : Theme.border_hover

    Accessible.role: Accessible.List
    Accessible.name: "Keywords"

    onWidthChanged: priv.relayout()
    onChipsChanged: priv.relayout()
    Component.onCompleted: priv.relayout()

    QtObject {
        id: priv
        property int selected: -1
        property bool writing: false
        property var chip_flow: ({ items: [], height: 28, width: 120 })
        // The flow's preferred width, written only when it changes: a width that follows the
        // implicit width re-runs the layout, which must not touch the implicit width again.
        property real preferred_width: 120

        function write(text) {
            writing = true
            input.text = text
            writing = false
        }
        function ask(text) {
            if (typeof root.typing !== "function") return false
            return root.typing(text) === true
        }
        function changed() {
            selected = -1
            if (ask(input.text)) write("")
        }
        // Runs also while the repeater still holds the chips of the list before (a new list
        // arrives before they are gone): only as many chips as the new list has are placed.
        // A chip wider than the flow is placed at the flow's width, its text elided, so that its
        // remove button stays inside the field; the preferred width stays the chips' own.
        function relayout() {
            const items = []
            const room = Math.max(0, root.width - 8)
            let preferred = 120
            const n = Math.min(chip_repeater.count, root.chip_count)
            for (let i = 0; i < n; ++i) {
                const chip = chip_repeater.itemAt(i)
                const w = chip ? chip.implicitWidth : 0
                preferred += w + 4
                items.push({ w: Math.min(w, room), h: 24 })
            }
            items.push({ grow: 120, h: 28 })
            chip_flow = FlowLayout.place(items, room, 4, 0)
            if (preferred_width !== preferred) preferred_width = preferred
        }
        function slot(i) {
            return i < chip_flow.items.length ? chip_flow.items[i] : { x: 0, y: 0, w: 0, h: 0 }
        }
    }

    // Under everything: a click that no chip button and no suggestion takes focuses the input.
    MouseArea {
        objectName: "focus_area"
        anchors.fill: parent
        onClicked: input.forceActiveFocus(Qt.MouseFocusReason)
    }

    Item {
        id: content
        x: 4
        y: 4
        width: Math.max(0, root.width - 8)
        height: Math.max(0, root.height - 8)

        Repeater {
            id: chip_repeater
            model: root.chips
            KeywordChip {
                required property int index
                required property var modelData
                readonly property var slot: priv.chip_flow.items.length > index
                                            ? priv.chip_flow.items[index] : null
                x: slot ? slot.x : 0
                y: slot ? slot.y : 0
                width: slot ? slot.w : implicitWidth
                text: String(modelData)
                removable: root.enabled
                onImplicitWidthChanged: priv.relayout()
                onRemove: root.remove(index)
            }
            onItemAdded: priv.relayout()
            onItemRemoved: priv.relayout()
            onCountChanged: priv.relayout()
        }

        Item {
            id: typing_area
            objectName: "typing_area"
            readonly property var slot: priv.chip_flow.items[priv.chip_flow.items.length - 1]
                                        || { x: 0, y: 0, w: 120, h: 28 }
            x: slot.x
            y: slot.y
            width: slot.w
            height: 28

            Loader {
                objectName: "placeholder"
                active: input.text === "" && root.chip_count === 0
                x: 8
                y: item ? (28 - item.height) / 2 : 0
                sourceComponent: BodyText {
                    width: implicitWidth
                    height: implicitHeight
                    text: "Type a keyword, then Enter"
                    color: Theme.text_disabled
                }
            }

            TextInput {
                id: input
                x: 8
                y: 0
                width: Math.max(0, typing_area.width - 16)
                height: 28
                clip: true
                font.pixelSize: 13
                font.family: Theme.font_family("")
                color: root.enabled ? Theme.text : Theme.text_disabled
                selectedTextColor: Theme.text
                selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                cursorDelegate: Rectangle {
                    width: 1
                    color: Theme.text
                    visible: input.cursorVisible
                }
                // Every change the field does not make itself is the user's: typing, deleting,
                // the clipboard, or a value set through the accessibility interface.
                onTextChanged: if (!priv.writing) priv.changed()
                Keys.onPressed: (event) => {
                    event.accepted = false
                    switch (event.key) {
                    case Qt.Key_Backspace:
                        if (input.text === "" && root.chip_count > 0) {
                            root.remove(root.chip_count - 1)
                            event.accepted = true
                        }
                        break
                    case Qt.Key_Down:
                        if (root.suggestions_shown) {
                            priv.selected = Math.min(priv.selected + 1, root.suggestion_count - 1)
                            event.accepted = true
                        }
                        break
                    case Qt.Key_Up:
                        if (root.suggestions_shown) {
                            priv.selected = Math.max(priv.selected - 1, -1)
                            event.accepted = true
                        }
                        break
                    // Return commits, and a Return that committed goes no further, so that it
                    // cannot act a second time in the window around the field.
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        if (input.text !== "" || priv.selected >= 0) {
                            root.commit()
                            event.accepted = true
                        }
                        break
                    case Qt.Key_Escape:
                        if (root.suggestions_shown) {
                            priv.write("")
                            priv.selected = -1
                            priv.ask("")
                            event.accepted = true
                        }
                        break
                    }
                }

                activeFocusOnTab: root.enabled
                Accessible.role: Accessible.EditableText
                Accessible.name: "Add keyword"
                Accessible.description: "Add keyword"
                Accessible.editable: true
            }
        }

        Loader {
            id: box
            active: root.suggestions_shown
            x: 0
            y: priv.chip_flow.height + 4
            width: content.width
            sourceComponent: suggestionsC
        }
    }

    Component {
        id: suggestionsC
        Item {
            id: sbox
            objectName: "suggestions"
            property var flow: ({ items: [], height: 0, width: 0 })
            property real preferred_width: 0
            readonly property alias rows: row_repeater
            height: flow.height

            function relayout() {
                const items = [{ w: Math.ceil(caption.implicitWidth), h: caption.implicitHeight }]
                for (let i = 0; i < row_repeater.count; ++i) {
                    const r = row_repeater.itemAt(i)
                    items.push({ w: r ? r.implicitWidth : 0, h: 22 })
                }
                flow = FlowLayout.place(items, width, 4, 4)
                if (preferred_width !== flow.width) preferred_width = flow.width
            }
            function slot(i) {
                return i < flow.items.length ? flow.items[i] : { x: 0, y: 0, w: 0, h: 0 }
            }
            onWidthChanged: relayout()
            Component.onCompleted: relayout()

            CaptionText {
                id: caption
                objectName: "suggestions_caption"
                x: sbox.slot(0).x
                y: sbox.slot(0).y
                width: Math.ceil(implicitWidth)
                height: implicitHeight
                text: "Suggestions:"
                horizontal_alignment: Text.AlignLeft
            }

            Repeater {
                id: row_repeater
                model: root.suggestions
                PressableItem {
                    id: srow
                    readonly property alias color: srow_face.color
                    readonly property alias radius: srow_face.radius
                    readonly property alias border: srow_face.border
                    required property int index
                    required property var modelData
                    readonly property bool highlighted: index === priv.selected
                    readonly property var slot: sbox.slot(index + 1)
                    objectName: "suggestion"
                    implicitWidth: Math.ceil(label.implicitWidth) + 16
                    x: slot.x
                    y: slot.y
                    width: implicitWidth
                    height: 22
                    onImplicitWidthChanged: sbox.relayout()

                    Accessible.role: Accessible.Button
                    Accessible.name: "Add " + String(modelData)
                    onAccess_pressed: root.pick(index)

                    BodyText {
                        id: label
                        x: 8
                        y: 0
                        width: Math.max(0, srow.width - 16)
                        height: 22
                        text: String(srow.modelData)
                    }
                    MouseArea {
                        id: srow_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            priv.selected = srow.index
                            root.commit()
                            input.forceActiveFocus(Qt.MouseFocusReason)
                        }
                    }
                    Rectangle {
                        id: srow_face
                        z: -1
                        anchors.fill: parent
                        radius: 11
                        border.width: 1
                        border.color: srow.highlighted ? Theme.accent : Theme.border_hover
                        color: srow.highlighted ? Theme.accent_soft
                               : srow_area.containsMouse ? Theme.control_hover : "transparent"
                    }
                }
                onItemAdded: sbox.relayout()
                onItemRemoved: sbox.relayout()
            }
        }
    }
}
