// The stage's zoom pill: "−", the zoom percentage and "+". The first click on a sign in the
// fitted view only switches to the zoom view at the current step; every further click steps one
// entry of the zoom levels. Every click invokes zoom_changed (also at an end of the list) and
// gives the focus back to the key handler through `done`. It never returns to the fitted view.
import QtQuick
import Korvel

Rectangle {
    id: root
    required property LoupeWindow api
    required property int percent
    signal done()

    width: 120
    height: 28
    radius: 14
    border.width: 0
    color: Theme.overlay

    function step(by) {
        if (api.zoomed)
            api.zoom_step = Math.max(0, Math.min(api.zoom_step + by, api.zoom_levels.length - 1))
        api.zoomed = true
        api.zoom_changed()
        done()
    }

    Row {
        x: 12
        y: 0
        height: 28
        TextStyle {
            id: minus
            objectName: "zoom_minus"
            height: 28
            width: implicitWidth
            text: "−"
            color: Theme.white
            Accessible.name: text
            MouseArea { anchors.fill: parent; onClicked: root.step(-1) }
        }
        TextStyle {
            objectName: "zoom_percent"
            height: 28
            width: 120 - 24 - minus.width - plus.width
            font_size: 11
            horizontal_alignment: Text.AlignHCenter
            text: root.percent + "%"
            color: Theme.white
            Accessible.name: text
        }
        TextStyle {
            id: plus
            objectName: "zoom_plus"
            height: 28
            width: implicitWidth
            text: "+"
            color: Theme.white
            Accessible.name: text
            MouseArea { anchors.fill: parent; onClicked: root.step(1) }
        }
    }
}
