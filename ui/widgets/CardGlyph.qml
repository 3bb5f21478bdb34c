// A memory card with a clipped top-right corner and four contacts: 38 × 52 px. The outline is
// scaled uniformly into the glyph's box and centred; the contacts keep their positions.
import QtQuick
import QtQuick.Shapes
import Korvel

Item {
    id: root
    implicitWidth: 38
    implicitHeight: 52
    Accessible.ignored: true

    readonly property real scale_factor: Math.min(width / 38, height / 52)

    Shape {
        id: outline
        width: 38
        height: 52
        antialiasing: true
        transform: [
            Scale { xScale: root.scale_factor; yScale: root.scale_factor },
            Translate {
                x: (root.width - 38 * root.scale_factor) / 2
                y: (root.height - 52 * root.scale_factor) / 2
            }
        ]
        ShapePath {
            fillColor: Theme.control
            strokeColor: Theme.border_hover
            strokeWidth: 1
            startX: 5; startY: 1.5
            PathLine { x: 27; y: 1.5 }
            PathLine { x: 35; y: 9.5 }
            PathLine { x: 35; y: 47 }
            PathArc { x: 32.5; y: 49.5; radiusX: 2.5; radiusY: 2.5 }
            PathLine { x: 5; y: 49.5 }
            PathArc { x: 2.5; y: 47; radiusX: 2.5; radiusY: 2.5 }
            PathLine { x: 2.5; y: 4 }
            PathArc { x: 5; y: 1.5; radiusX: 2.5; radiusY: 2.5 }
        }
    }

    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: 9 + 5.5 * index
            y: 6
            width: 3
            height: 8
            radius: 1
            color: Theme.text_secondary
        }
    }
}
