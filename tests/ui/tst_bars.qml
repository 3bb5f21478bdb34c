import QtQuick
import QtTest
import KorvelTest
import Korvel

// Pill, ValueBar and ProgressBar.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: pillC; Pill {} }
    Component { id: valueC; ValueBar { width: 200; height: 16 } }
    Component { id: progressC; ProgressBar { width: 200; height: 6 } }
    Component { id: spyC; SignalSpy { signalName: "changed" } }

    TestCase {
        name: "Bars"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_pill_data() {
            return [
                { tag: "zero", count: 0, text: "0" },
                { tag: "negative", count: -12, text: "-12" },
                { tag: "many digits", count: 123456789, text: "123456789" },
            ]
        }
        function test_pill(data) {
            const p = createTemporaryObject(pillC, tc, { count: data.count, icon: "chevron" })
            const text = p.children[1]
            compare(text.text, data.text)
            compare(p.height, 26)
            fuzzyCompare(p.width, text.implicitWidth + 36, 0.01)
            compare(p.radius, 13)
            compare(p.border.width, 1)
            compare(text.x, 28)
            compare(p.children[0].x, 8)
            compare(p.children[0].y, 5)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(p.border.color, Theme.border_hover))
                verify(Qt.colorEqual(text.color, Theme.text))
                compare(p.color.a, 0)
            }
            compare(Probe.role(text), 0x29)
            compare(Probe.name(text), data.text)
        }

        function test_pill_without_icon_keeps_gap() {
            const a = createTemporaryObject(pillC, tc, { count: 7 })
            const b = createTemporaryObject(pillC, tc, { count: 7, icon: "chevron" })
            compare(a.width, b.width)
            compare(a.children[1].x, 28)
        }

        function test_bar_clamps_data() {
            return [
                { tag: "below 0", value: -0.5, fill: 0 },
                { tag: "half", value: 0.5, fill: 100 },
                { tag: "above 1", value: 3, fill: 200 },
                { tag: "not a number", value: NaN, fill: 200 },
            ]
        }
        function test_bar_clamps(data) {
            const v = createTemporaryObject(valueC, tc, { value: data.value })
            compare(v.children[1].width, data.fill)
            compare(v.children[3].x, data.fill - 7)
            const p = createTemporaryObject(progressC, tc, { value: data.value })
            compare(p.children[0].width, data.fill)
        }

        // A fill shorter than the track's rounded end stays inside the track's rounded shape:
        // its corner pixels look as they do with no fill at all (within the edge's smoothing),
        // the pixels inside are filled.
        function near(a, b) {
            return Math.abs(a.r - b.r) < 0.08 && Math.abs(a.g - b.g) < 0.08
                && Math.abs(a.b - b.b) < 0.08
        }
        function test_short_fill_keeps_the_track_corners_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_short_fill_keeps_the_track_corners(data) {
            Theme.dark = data.dark
            const empty = createTemporaryObject(progressC, tc, { value: 0 })
            const tiny = createTemporaryObject(progressC, tc, { value: 0.01, y: 20 })
            const full = createTemporaryObject(progressC, tc, { value: 1, y: 40 })
            waitForRendering(full)
            const a = grabImage(empty), b = grabImage(tiny), c = grabImage(full)
            for (const [x, y] of [[0, 0], [0, 5]]) {
                verify(near(Qt.color(b.pixel(x, y)), Qt.color(a.pixel(x, y))),
                       "corner " + x + "," + y + ": " + b.pixel(x, y) + " against the track's "
                       + a.pixel(x, y))
                verify(Qt.colorEqual(c.pixel(x, y), c.pixel(199 - x, y)), "the full fill's ends")
            }
            verify(Qt.colorEqual(b.pixel(1, 3), Theme.accent), "the short fill is drawn")
            verify(Qt.colorEqual(b.pixel(3, 3), Theme.track), "and ends at its length")
        }

        function test_value_bar_geometry_and_colours() {
            const v = createTemporaryObject(valueC, tc, { value: 0 })
            const track = v.children[0], fill = v.children[1], thumb = v.children[3]
            compare(thumb.x, -7)
            compare(thumb.x + thumb.width, 7)
            v.value = 1
            compare(thumb.x, 193)
            compare(thumb.x + thumb.width, 207)
            compare(track.y, 6)
            compare(track.height, 4)
            compare(thumb.y, 1)
            compare(thumb.width, 14)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(track.color, Theme.track))
                verify(Qt.colorEqual(fill.color, Theme.accent))
                verify(Qt.colorEqual(thumb.color, "#ffffff"))
            }
        }

        function test_value_bar_reports() {
            const v = createTemporaryObject(valueC, tc, { value: 0.3, label: "Position" })
            const spy = createTemporaryObject(spyC, tc, { target: v })
            mousePress(v, 0, 8)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 0)
            mouseMove(v, 50, 8)
            mouseMove(v, 50, 8)
            compare(spy.count, 3, "once per move, also without a change")
            compare(spy.signalArguments[1][0], 0.25)
            mouseMove(v, 260, 8)
            compare(spy.signalArguments[3][0], 1)
            mouseMove(v, -40, 8)
            compare(spy.signalArguments[4][0], 0)
            mouseRelease(v, -40, 8)
            const n = spy.count
            mouseMove(v, 100, 8)
            compare(spy.count, n, "hover raises nothing")
            mousePress(v, 100, 8, Qt.RightButton)
            compare(spy.count, n + 1, "any button reports")
            compare(spy.signalArguments[n][0], 0.5)
            mouseRelease(v, 100, 8, Qt.RightButton)
            compare(v.value, 0.3, "the bar never writes its value")
        }

        function test_value_bar_accessibility() {
            const v = createTemporaryObject(valueC, tc, { value: 0.25, label: "Volume" })
            compare(Probe.role(v), 0x33 /* QAccessible::Slider */)
            compare(Probe.name(v), "Volume")
            compare(Probe.value(v), 0.25)
            compare(Probe.maximum(v), 1)
            compare(Probe.minimum(v), 0)
        }

        // The slider's Increase and Decrease (offered on every slider) ask the owner for the
        // fraction a tenth on, as a press there would; the bar itself never writes its value.
        function test_value_bar_steps_through_its_owner() {
            const v = createTemporaryObject(valueC, tc, { value: 0.25, label: "Volume" })
            const spy = createTemporaryObject(spyC, tc, { target: v, signalName: "changed" })
            compare(Probe.actions(v), ["Increase", "Decrease"], "each once")
            verify(Probe.act(v, "Increase"))
            compare(spy.count, 1)
            fuzzyCompare(spy.signalArguments[0][0], 0.35, 1e-6)
            compare(v.value, 0.25, "the owner writes the value")
            verify(Probe.act(v, "Decrease"))
            fuzzyCompare(spy.signalArguments[1][0], 0.15, 1e-6)
            v.value = 0.95
            verify(Probe.act(v, "Increase"))
            compare(spy.signalArguments[2][0], 1, "never past the end")
            v.value = 0.05
            verify(Probe.act(v, "Decrease"))
            compare(spy.signalArguments[3][0], 0)
        }

        function test_progress_tones_data() {
            return [
                { tag: "accent", tone: Tone.Accent, role: "accent" },
                { tag: "success", tone: Tone.Success, role: "success" },
                { tag: "warning", tone: Tone.Warning, role: "warning" },
                { tag: "danger", tone: Tone.Danger, role: "danger" },
                { tag: "muted", tone: Tone.Muted, role: "accent" },
                { tag: "other", tone: 42, role: "accent" },
            ]
        }
        function test_progress_tones(data) {
            const p = createTemporaryObject(progressC, tc, { value: 0.5, tone: data.tone })
            compare(p.radius, 3)
            verify(p.clip)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(p.children[0].color, Theme[data.role]))
                verify(Qt.colorEqual(p.color, Theme.track))
            }
            compare(Probe.role(p), 0)
        }
    }
}
