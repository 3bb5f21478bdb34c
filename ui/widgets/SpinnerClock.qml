pragma Singleton
// The one clock that turns every running spinner: a step every 40 ms (25 a second), a turn in
// 900 ms. All spinners move at the same step, so a window draws one frame per step however many
// of them turn (the software renderer walks the whole window for each frame, which at the
// display's 60 frames a second was a quarter of the UI thread's time while uploads ran); the
// clock stops while no spinner is shown turning.
import QtQml

QtObject {
    id: clock

    // The spinners shown turning now (each adds itself while it turns).
    property int users: 0
    // The angle every turning spinner is drawn at, in degrees.
    property real angle: 0
    readonly property int step_ms: 40
    readonly property int turn_ms: 900

    property Timer timer: Timer {
        interval: clock.step_ms
        repeat: true
        running: clock.users > 0
        onTriggered: clock.angle = (clock.angle + 360 * clock.step_ms / clock.turn_ms) % 360
    }
}
