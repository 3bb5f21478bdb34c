// The indeterminate spinner of running jobs: the toolkit's BusyIndicator drawn as a 16 × 16
// three-quarter ring that turns while it is running and shown, stepped by the one SpinnerClock
// that all spinners share.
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

    readonly property bool turning: running && visible
    // Whether this spinner is among the clock's users; each change of it counts once.
    property bool counted_: false
    function count_(on) {
        if (on === counted_) return
        counted_ = on
        SpinnerClock.users += on ? 1 : -1
    }
    onTurningChanged: count_(turning)
    Component.onCompleted: count_(turning)
    Component.onDestruction: count_(false)

    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16

        Shape {
            id: ring
            anchors.fill: parent
            antialiasing: true
            rotation: root.turning ? SpinnerClock.angle : 0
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
        }
    }
}
