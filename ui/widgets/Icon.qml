// One monochrome line icon, `source` naming an SVG of the icon set, painted in `color`. The SVG
// is rendered at the drawn size (rounded up) by the icon provider, which keeps only its
// coverage. An empty source draws nothing and keeps the size.
import QtQuick
import Korvel

IconView {
    color: Theme.text
    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Graphic
}
