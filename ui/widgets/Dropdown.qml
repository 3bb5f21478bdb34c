// The single-choice list: a 32-px field with the current option and a chevron; a click (or the
// accessible default action) opens a popup of all options 2 px below it (above it when the window
// has no room below). Picking a row writes `current_index` (unless `manual_index`) and then
// raises `selected`, also for the row already current. Any click closes the popup; so do Escape,
// which changes nothing, and hiding the window. Assistive technology hears it disabled with its
// own or an ancestor's `enabled`, and hears whether the list is open. The face is a rectangle
// beneath the content; `color`, `radius` and `border` read it as on a rectangle.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Korvel

PressableItem {
    id: root
    // The option texts: an array of strings (a QStringList from C++).
    property var options: []
    property int current_index: 0
    property bool manual_index: false
    readonly property int count: options ? options.length : 0
    readonly property string current_value: current_index >= 0 && current_index < count
                                            ? String(options[current_index]) : ""
    readonly property alias popup_open: popup.opened
    signal selected(int index)

    function open_popup() {
        if (popup.opened) popup.close()
        const h = 8 + 28 * root.count
        const win = root.Window.window
        const below = root.mapToItem(null, 0, 34 + h).y
        popup.y = win && below > win.height && root.mapToItem(null, 0, 0).y - 2 - h >= 0
                  ? -2 - h : 34
        popup.open()
    }

    function pick(i) {
        if (!manual_index) current_index = i
        selected(i)
        popup.close()
    }

    implicitWidth: 120
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: 120
    Layout.fillWidth: true
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border

    Accessible.role: Accessible.ComboBox
    Accessible.name: current_value
    readonly property string value: current_value
    expandable: true
    expanded: popup.opened
    onAccess_pressed: root.open_popup()

    // A list left open must not greet the user when the window is shown again.
    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onVisibleChanged() { if (!root.Window.window.visible) popup.close() }
    }

    BodyText {
        x: 12
        width: Math.max(0, root.width - 40)
        height: implicitHeight
        y: (32 - height) / 2
        text: root.current_value
        color: root.enabled ? Theme.text : Theme.text_disabled
    }
    Icon {
        x: root.width - 28
        y: 8
        width: 16
        height: 16
        source: "chevron"
        color: root.enabled ? Theme.text : Theme.text_disabled
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        onClicked: root.open_popup()
    }

    T.Popup {
        id: popup
        x: 0
        y: 34
        width: root.width
        height: 8 + 28 * root.count
        padding: 0
        margins: 0
        // The open list holds the keyboard focus, so that Escape reaches it; closing gives the
        // focus back to where it was.
        focus: true
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape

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
            // Any click on the panel closes the popup.
            MouseArea {
                anchors.fill: parent
                onClicked: popup.close()
            }
            Repeater {
                model: root.options
                Rectangle {
                    id: row
                    required property int index
                    required property var modelData
                    x: 4
                    y: 4 + 28 * index
                    width: Math.max(0, root.width - 8)
                    height: 28
                    radius: 4
                    color: row_area.containsMouse ? Theme.accent : "transparent"

                    BodyText {
                        x: 8
                        width: Math.max(0, root.width - 24)
                        height: implicitHeight
                        y: (28 - height) / 2
                        text: String(row.modelData)
                        color: row_area.containsMouse ? Theme.on_accent : Theme.text
                        font_weight: row.index === root.current_index ? 600 : 400
                    }
                    MouseArea {
                        id: row_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.pick(row.index)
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
        border.color: root.enabled ? Theme.border_hover : Theme.border
        color: root.enabled && area.containsMouse ? Theme.control_hover : Theme.control
    }
}
