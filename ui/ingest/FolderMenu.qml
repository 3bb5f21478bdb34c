// The popup of the "Choose folder…" tile: the window's own 230 × 64 panel at (8, 112) of the
// tile with "Choose source folder…" (`choose_folder(0)`) and "Choose destination folder…"
// (`choose_folder(1)`). The next click anywhere closes it; a click on a row runs the row's
// action first.
import QtQuick
import QtQuick.Templates as T
import Korvel

T.Popup {
    id: root
    required property IngestDialog api

    x: 8
    y: 112
    width: 230
    height: 64
    padding: 0
    margins: 0
    closePolicy: T.Popup.CloseOnPressOutside

    background: PopupPanel {}

    contentItem: Item {
        // A click on the panel outside the rows closes the popup too.
        MouseArea {
            anchors.fill: parent
            onClicked: root.close()
        }
        MenuItemRow {
            objectName: "row_source"
            x: 4
            y: 4
            width: 222
            text: "Choose source folder…"
            onClicked: {
                root.api.choose_folder(0)
                root.close()
            }
        }
        MenuItemRow {
            objectName: "row_destination"
            x: 4
            y: 32
            width: 222
            text: "Choose destination folder…"
            onClicked: {
                root.api.choose_folder(1)
                root.close()
            }
        }
    }
}
