// The widget gallery, shown alone with --gallery. Its samples arrive with the gallery's own
// views; until then the window opens with its title, size and background.
import QtQuick
import Korvel

Window {
    title: "Korvel — widget gallery"
    width: 720
    height: 1180
    color: Theme.surface
}
