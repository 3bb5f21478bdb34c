// The context-menu area of a pane: a secondary-button press inside it, while enabled, shows the
// pane's options menu at the pointer; the pane's options button shows it at a given point through
// `show`. `menu` is the menu's component (a popup, created anew each time and given this area as
// its parent); the area reacts to no other input, so clicks and hovering reach what lies below.
import QtQuick
import Korvel

MouseArea {
    id: root
    property Component menu: null
    // Raised for every showing of the menu, with the point in the area's coordinates.
    signal requested(real x, real y)

    property var open_menu: null

    function show(x, y) {
        if (!root.enabled) return
        root.requested(x, y)
        if (root.open_menu) root.open_menu.close()
        if (!root.menu) return
        const m = root.menu.createObject(root, { x: x, y: y })
        if (!m) return
        // A menu still open when the window goes is closed while it is being destroyed.
        m.closed.connect(function() { if (m && m.destroy) m.destroy() })
        root.open_menu = m
        m.open()
    }

    acceptedButtons: Qt.RightButton
    onPressed: (mouse) => root.show(mouse.x, mouse.y)
}
