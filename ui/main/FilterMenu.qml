// The drop-down filter button of the contact sheet's toolbar, 120 × 32: its title and a
// chevron; a click opens a popup 2 px below it with an "Any" row, a divider and one check row per
// entry of `mask`: the colour labels with their swatches (`labels`) or the star ratings. It keeps
// no filter state: the rows, the check marks and the "Any" weight follow `mask` and `active` live,
// also while the popup is open, and every click leaves through `toggled` (the row index) or
// `choose_any`. Clicks on the rows leave the popup open; a press outside or Escape closes it
// (the open popup holds the keyboard focus and gives it back as it closes), and each click on
// the button replaces the open popup by a fresh one. `close_popup` closes it from outside: the
// toolbar closes one filter's popup as the other's opens, however it was opened. Assistive
// technology hears the button as a combo box named by its title, open or closed, whose default
// action opens the popup as a click does; "Any" as a button and each filter row as a check box
// (checked while its mark shows), each with the default action of its click. The faces are
// rectangles beneath the content; `color`, `radius` and `border` read them as on a rectangle.
// UI thread only.
import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Korvel

PressableItem {
    id: root
    property string title: ""
    property bool active: false
    property var mask: []
    property bool labels: false
    signal toggled(int row)
    signal choose_any()

    readonly property var label_names: ["No label", "Red", "Yellow", "Green", "Blue", "Purple"]
    readonly property var rating_names: ["No rating", "1 ★", "2 ★★", "3 ★★★", "4 ★★★★",
                                         "5 ★★★★★"]
    // The popup opened last, while it exists.
    property T.Popup popup: null
    readonly property bool popup_open: popup !== null && popup.opened

    width: 120
    height: 32
    implicitWidth: 120
    implicitHeight: 32
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border

    Accessible.role: Accessible.ComboBox
    Accessible.name: title
    expandable: true
    expanded: popup_open
    onAccess_pressed: root.open_popup()

    function close_popup() {
        if (popup) popup.close()
    }
    function open_popup() {
        const old = popup
        popup = null
        if (old) {
            old.close()
            old.destroy()
        }
        popup = popup_c.createObject(root)
        popup.open()
    }

    BodyText {
        objectName: "title"
        x: 12
        width: 80
        height: implicitHeight
        y: (32 - height) / 2
        text: root.title
        color: root.active ? Theme.accent : Theme.text
    }
    Icon {
        objectName: "chevron"
        x: 92
        y: 8
        width: 16
        height: 16
        source: "chevron"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.open_popup()
    }

    Component {
        id: popup_c
        T.Popup {
            id: popup
            objectName: "filter_popup"
            x: 0
            y: 34
            width: 180
            height: column.implicitHeight + 8
            padding: 0
            margins: 0
            // The open popup holds the keyboard focus, so that Escape reaches it.
            focus: true
            closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
            onClosed: if (root.popup === popup) {
                root.popup = null
                popup.destroy()
            }

            background: Item {
                DropShadow {
                    anchors.fill: panel
                    source: panel
                    radius: Theme.shadow_small.blur
                    samples: 2 * Theme.shadow_small.blur + 1
                    color: Theme.shadow_small.color
                    horizontalOffset: Theme.shadow_small.offset_x
                    verticalOffset: Theme.shadow_small.offset_y
                }
                Rectangle {
                    id: panel
                    anchors.fill: parent
                    color: Theme.popup
                    border.width: 1
                    border.color: Theme.border
                    radius: 6
                }
            }

            contentItem: Item {
                Column {
                    id: column
                    x: 4
                    y: 4
                    width: 172
                    spacing: 0

                    PressableItem {
                        objectName: "any"
                        readonly property alias color: any_face.color
                        width: 172
                        height: 28
                        Accessible.role: Accessible.Button
                        Accessible.name: "Any"
                        onAccess_pressed: root.choose_any()
                        BodyText {
                            x: 8
                            width: implicitWidth
                            height: implicitHeight
                            y: (28 - height) / 2
                            text: "Any"
                            font_weight: root.active ? 400 : 600
                        }
                        MouseArea {
                            id: any_area
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: root.choose_any()
                        }
                        Rectangle {
                            id: any_face
                            z: -1
                            anchors.fill: parent
                            radius: 4
                            color: any_area.containsMouse ? Theme.control_hover : "transparent"
                        }
                    }
                    Rectangle {
                        objectName: "divider"
                        width: 172
                        height: 1
                        color: Theme.border
                    }
                    Repeater {
                        id: rows
                        // By count, so that a new mask of the same length updates the rows in
                        // place (their hover included) instead of rebuilding them.
                        model: root.mask ? root.mask.length : 0
                        PressableItem {
                            id: row
                            required property int index
                            readonly property bool flag: root.mask[index] === true
                            readonly property bool swatched: root.labels && index > 0
                            readonly property string text: (root.labels ? root.label_names
                                                                        : root.rating_names)[index]
                                                           ?? ""
                            readonly property alias color: row_face.color
                            objectName: "row_" + index
                            width: 172
                            height: 28
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: text
                            Accessible.checkable: true
                            Accessible.checked: row.flag && root.active
                            onAccess_pressed: root.toggled(row.index)

                            CheckMark {
                                objectName: "check"
                                x: 8
                                y: 6
                                checked: row.flag && root.active
                                hovered: row_area.containsMouse
                            }
                            Loader {
                                objectName: "swatch"
                                active: row.swatched
                                x: 32
                                y: 8
                                width: 24
                                height: 12
                                sourceComponent: LabelSwatch { label: row.index }
                            }
                            BodyText {
                                objectName: "text"
                                x: row.swatched ? 64 : 32
                                width: 172 - 8 - x
                                height: 28
                                y: 0
                                text: row.text
                            }
                            MouseArea {
                                id: row_area
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: root.toggled(row.index)
                            }
                            Rectangle {
                                id: row_face
                                z: -1
                                anchors.fill: parent
                                radius: 4
                                color: row_area.containsMouse ? Theme.control_hover
                                                              : "transparent"
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 6
        border.width: 1
        border.color: root.active ? Theme.accent : Theme.border_hover
        color: area.containsMouse ? Theme.control_hover : Theme.control
    }
}
