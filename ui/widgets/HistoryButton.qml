// The 24-px "Recent values" button beside a metadata field. It is active while `enabled` and
// holding at least one value; a click (or the accessible default action) while active opens a
// fresh popup list of `values` 2 px below the button, right-aligned with it, closing a popup of
// the button that is still shown. A click on a row raises `picked` with the row's whole text and
// closes the popup; a click anywhere else closes it too. The button changes no text and takes no
// keyboard focus.
//
// The body is an inner item that is enabled exactly while the button is active, so that assistive
// technology hears the button disabled while it has nothing to offer.
import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    // The values offered, entry 0 at the top: an array of strings (a QStringList from C++).
    property var values: []
    readonly property int count: values ? values.length : 0
    readonly property bool active: enabled && count > 0
    // The popup that is shown, null while none is.
    readonly property alias popup: priv.popup
    signal picked(string value)

    function open_popup() {
        if (!active) return
        if (priv.popup) {
            const old = priv.popup
            priv.popup = null
            old.close()
        }
        priv.popup = popupC.createObject(root)
        priv.popup.open()
    }

    implicitWidth: 24
    implicitHeight: 24
    width: 24
    height: 24

    QtObject {
        id: priv
        property T.Popup popup: null
    }

    PressableItem {
        id: body
        objectName: "body"
        width: 24
        height: 24
        enabled: root.count > 0

        Accessible.role: Accessible.Button
        Accessible.name: "Recent values"
        onAccess_pressed: root.open_popup()

        Rectangle {
            objectName: "face"
            anchors.fill: parent
            radius: 4
            border.width: 1
            border.color: root.active ? Theme.border_hover : Theme.border
            color: root.active && area.containsMouse ? Theme.control_hover : Theme.control
        }
        Icon {
            objectName: "chevron"
            x: 6
            y: 6
            width: 12
            height: 12
            source: "chevron"
            color: root.active ? Theme.text : Theme.text_disabled
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: root.active
            hoverEnabled: true
            onClicked: root.open_popup()
        }
    }

    Component {
        id: popupC
        T.Popup {
            id: popup
            x: -296
            y: 26
            width: 320
            height: 8 + 28 * root.count
            padding: 0
            margins: 0
            closePolicy: T.Popup.CloseOnPressOutside
            onClosed: {
                if (priv.popup === popup) priv.popup = null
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
                // A click on the panel outside the rows closes the popup as well.
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.close()
                }
                Repeater {
                    model: root.values
                    Rectangle {
                        id: row
                        required property int index
                        required property var modelData
                        readonly property string value: String(modelData)
                        objectName: "row"
                        x: 4
                        y: 4 + 28 * index
                        width: 312
                        height: 28
                        radius: 4
                        color: row_area.containsMouse ? Theme.accent : "transparent"

                        BodyText {
                            x: 8
                            width: 296
                            height: implicitHeight
                            y: (28 - height) / 2
                            text: row.value
                            color: row_area.containsMouse ? Theme.on_accent : Theme.text
                        }
                        MouseArea {
                            id: row_area
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                root.picked(row.value)
                                popup.close()
                            }
                        }
                    }
                }
            }
        }
    }
}
