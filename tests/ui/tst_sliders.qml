import QtQuick
import QtTest
import KorvelTest
import Korvel

// Slider and StepSlider.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: sliderC; Slider { width: 114; height: 20 } }
    Component { id: stepC; StepSlider { width: 270 } }
    Component { id: spyC; SignalSpy { signalName: "changed" } }
    readonly property var zoom: ["¼", "½", "¾", "1", "2", "3", "4", "5", "6", "7"]

    TestCase {
        name: "Sliders"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_slider_drag_data() {
            return [
                { tag: "left of 7", x: 3, value: 0 },
                { tag: "at 7", x: 7, value: 0 },
                { tag: "middle", x: 57, value: 50 },
                { tag: "at W - 7", x: 107, value: 100 },
                { tag: "past the end", x: 300, value: 100 },
                { tag: "halfway rounds away from zero", x: 49.5, value: 43 },
            ]
        }
        function test_slider_drag(data) {
            const s = createTemporaryObject(sliderC, tc, { value: 20 })
            s.drag(data.x)
            compare(s.value, data.value)
        }

        function test_slider_pointer() {
            const s = createTemporaryObject(sliderC, tc, { value: 20 })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            mousePress(s, 60, 10)
            mouseRelease(s, 60, 10)
            compare(s.value, 20, "a press does not jump")
            compare(spy.count, 0)
            mousePress(s, 57, 10)
            mouseMove(s, 57, 10)
            mouseMove(s, 57, 10)
            compare(spy.count, 2, "once per move, also without a change")
            compare(s.value, 50)
            mouseMove(s, 400, 10)
            compare(s.value, 100, "moves outside while held count")
            mouseRelease(s, 400, 10)
            mouseMove(s, 10, 10)
            compare(spy.count, 3)
        }

        function test_slider_geometry() {
            const s = createTemporaryObject(sliderC, tc, { value: 50 })
            const track = s.children[0], fill = s.children[1], knob = s.children[2]
            compare(knob.x, 50)
            compare(fill.width, 57)
            compare([knob.width, knob.height, knob.radius], [14, 20, 7])
            s.value = 150
            compare(knob.x, 150, "not clamped")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(track.color, Theme.track))
                verify(Qt.colorEqual(fill.color, Theme.accent))
                verify(Qt.colorEqual(knob.color, Theme.control))
                verify(Qt.colorEqual(knob.border.color, Theme.border_hover))
            }
            compare(Probe.role(s), 0x33)
            compare(Probe.value_text(s), "150")
            compare(Probe.name(s), "", "no label")
            compare(Probe.value(s), undefined, "no value interface: no minimum, maximum or step")
            compare(Probe.actions(s), [], "operated with the pointer only")
        }

        function test_narrow_slider() {
            const s = createTemporaryObject(sliderC, tc, { width: 14 })
            s.drag(5)
            verify(s.value >= 0 && s.value <= 100)
            s.drag(7)
            compare(s.value, 100, "not a number becomes 1")
        }

        function test_step_pick_data() {
            return [
                { tag: "x 44", x: 44, value: 1 },
                { tag: "x 45 rounds away", x: 45, value: 2 },
                { tag: "x 400", x: 400, value: 9 },
                { tag: "x -30", x: -30, value: 0 },
            ]
        }
        function test_step_pick(data) {
            const s = createTemporaryObject(stepC, tc, { captions: zoom, value: 5 })
            compare(s.step, 30)
            s.pick(data.x)
            compare(s.value, data.value)
        }

        function test_step_pointer() {
            const s = createTemporaryObject(stepC, tc, { captions: zoom, value: 3 })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            mousePress(s, 90, 10)
            compare(spy.count, 0, "pressing on the current step raises nothing")
            mouseMove(s, 100, 10)
            mouseMove(s, 120, 10)
            mouseMove(s, 150, 10)
            mouseMove(s, 180, 10)
            mouseRelease(s, 180, 10)
            compare(spy.count, 3, "once per new step")
            compare([spy.signalArguments[0][0], spy.signalArguments[1][0], spy.signalArguments[2][0]], [4, 5, 6])
            compare(s.value, 6)
            mousePress(s, 0, 10, Qt.RightButton)
            compare(s.value, 0, "a press with any button jumps")
            mouseRelease(s, 0, 10, Qt.RightButton)
        }

        function test_step_looks() {
            const s = createTemporaryObject(stepC, tc, { captions: zoom, value: 2 })
            compare(s.height, 36)
            const row = s.children[0], captions = s.children[1]
            const fill = row.children[1], knob = row.children[3]
            compare(fill.width, 60)
            compare(knob.x, 52)
            compare(captions.y, 22)
            const labels = []
            for (let i = 0; i < captions.children.length; ++i)
                if (captions.children[i].text !== undefined) labels.push(captions.children[i])
            compare(labels.length, 10)
            compare(labels[0].x, -10)
            compare(labels[9].x, 260, "the last box extends past the right edge")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(labels[2].color, Theme.text))
                verify(Qt.colorEqual(labels[3].color, Theme.text_secondary))
                verify(Qt.colorEqual(knob.color, Theme.control))
            }
            compare(Probe.role(row), 0x33)
            compare(Probe.name(row), "Zoom")
            compare(Probe.value_text(row), "¾")
            compare(Probe.value(row), undefined, "no value interface: no minimum, maximum or step")
            compare(Probe.actions(row), [], "operated with the pointer only")
            s.value = 12
            compare(Probe.value_text(row), "", "no caption beyond the last step")
            compare(fill.width, 360, "drawn without clamping")
        }

        function test_step_one_or_no_caption() {
            const one = createTemporaryObject(stepC, tc, { captions: ["1×"], value: 0 })
            compare(one.step, 270)
            one.pick(260)
            compare(one.value, 0)
            const none = createTemporaryObject(stepC, tc, { captions: [], value: 0 })
            none.pick(100)
            compare(none.value, 0)
            compare(none.children[0].children[1].width, 0)
        }
    }
}
