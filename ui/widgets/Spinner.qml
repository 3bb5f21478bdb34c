// The indeterminate spinner of running jobs: the toolkit's BusyIndicator drawn as a 16 × 16
// three-quarter ring that turns while it is running and shown.
import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Korvel

T.BusyIndicator {
    id: root
    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    running: true

    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16

        Shape {
            id: ring
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: Theme.text_secondary
                strokeWidth: 1.5
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: ring.width / 2
                    centerY: ring.height / 2
                    radiusX: Math.max(0, ring.width / 2 - 1.5)
                    radiusY: Math.max(0, ring.height / 2 - 1.5)
                    startAngle: -90
                    sweepAngle: 270
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: root.running && root.visible
            }
        }
    }
}
