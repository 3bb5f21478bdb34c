// The frame of the Ingest window's modal sheets: a dimming scrim over the whole window, and a
// card centred on it with a drop shadow, the body, a 1-px divider and the 80-px button row.
//
// The card is min(window width − 48, `max_width`) wide and as tall as its content needs; a card
// taller than the window keeps its height and overflows the top and bottom edges equally (the
// frame never scrolls). The body lays its children out top to bottom, 32 in from the card's
// sides, 32 below its top and 24 above the divider, `body_spacing` apart, each as wide as the
// content (children set Layout.fillWidth). The button row holds `buttons` between
// `buttons_left` and 32 from the card's right edge, 8 apart, 24 below the divider.
//
// The scrim and the card swallow every press, hover and wheel turn that reaches them, so nothing
// of the page beneath reacts while a sheet is open and a click beside the card closes nothing.
// Escape is not handled here: it stays with the page's key handler, which the window gives the
// focus when a sheet is created. Tab and Shift+Tab move the focus among the sheet's own controls
// only (a FocusFence), and the page's drop areas refuse drags while a sheet is open.
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    property real max_width: 640
    property real body_spacing: 16
    property real buttons_left: 24
    default property alias body: body_box.data
    property alias buttons: button_row.data

    readonly property real card_width: Math.max(0, Math.min(width - 48, max_width))
    readonly property real content_width: Math.max(0, card_width - 64)
    readonly property real body_height: 32 + body_box.implicitHeight + 24
    readonly property real card_height: body_height + 1 + 80

    // What a parent asking for constraints learns: the card's size.
    implicitWidth: card_width
    implicitHeight: card_height

    FocusFence { objectName: "focus_fence" }

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: Theme.backdrop

        MouseArea {
            objectName: "scrim_catcher"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    // The shadow is cast by a bare copy of the card, so the card's content is not drawn twice.
    Rectangle {
        id: shadow_shape
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        visible: false
    }
    DropShadow {
        objectName: "card_shadow"
        anchors.fill: shadow_shape
        source: shadow_shape
        transparentBorder: true
        radius: Theme.shadow_small.blur
        samples: 2 * Theme.shadow_small.blur + 1
        color: Theme.shadow_small.color
        horizontalOffset: Theme.shadow_small.offset_x
        verticalOffset: Theme.shadow_small.offset_y
    }

    Rectangle {
        id: card
        objectName: "card"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.card_width
        height: root.card_height
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        MouseArea {
            objectName: "card_catcher"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }

        ColumnLayout {
            id: body_box
            objectName: "body"
            x: 32
            y: 32
            width: root.content_width
            height: implicitHeight
            spacing: root.body_spacing
        }

        Rectangle {
            id: divider
            objectName: "divider"
            y: root.body_height
            width: card.width
            height: 1
            color: Theme.border
        }

        RowLayout {
            id: button_row
            objectName: "button_row"
            x: root.buttons_left
            y: root.body_height + 1 + 24
            width: Math.max(0, card.width - root.buttons_left - 32)
            height: 32
            spacing: 8
        }
    }
}
