// The folder-tab popup: a 480-px card with "Folder", the folder's full path wrapped at any
// character, and a button that shows the folder in the system's file manager. Closed by a press
// outside it; its button raises `reveal` (the tab closes it first).
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Korvel

T.Popup {
    id: root
    property string path: ""
    signal reveal()

    readonly property string button_text: Qt.platform.os === "windows" ? "Show in Explorer"
                                        : Qt.platform.os === "osx" || Qt.platform.os === "macos"
                                          ? "Show in Finder" : "Show in File Manager"

    width: 480
    height: content.implicitHeight + 24
    padding: 0
    margins: 0
    closePolicy: T.Popup.CloseOnPressOutside

    background: Item {
        DropShadow {
            anchors.fill: card
            source: card
            radius: Theme.shadow_small.blur
            samples: 2 * Theme.shadow_small.blur + 1
            color: Theme.shadow_small.color
            horizontalOffset: Theme.shadow_small.offset_x
            verticalOffset: Theme.shadow_small.offset_y
        }
        Rectangle {
            id: card
            anchors.fill: parent
            color: Theme.popup
            border.width: 1
            border.color: Theme.border
            radius: 6
        }
    }

    contentItem: Item {
        // A column rather than a layout, so that the wrapped path's height reaches the popup.
        Column {
            id: content
            x: 12
            y: 12
            width: 456
            spacing: 8

            Label {
                objectName: "heading"
                text: "Folder"
                color: Theme.text_secondary
            }
            MonoText {
                objectName: "path"
                width: 456
                text: root.path
                wrap: Text.WrapAnywhere
            }
            Item {
                width: 456
                height: 32
                Button {
                    objectName: "reveal"
                    x: 0
                    y: 0
                    width: Math.max(Layout.minimumWidth, Math.min(implicitWidth, 456))
                    text: root.button_text
                    onClicked: root.reveal()
                }
            }
        }
    }
}
