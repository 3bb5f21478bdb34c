import QtQuick
import QtTest
import KorvelTest
import Korvel

// HistoryButton: the recent-values button and its popup.
Item {
    id: tc
    width: 800
    height: 500

    Component { id: buttonC; HistoryButton { x: 400; y: 20 } }
    Component { id: spyC; SignalSpy { signalName: "picked" } }

    TestCase {
        name: "HistoryButton"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 790, 490) }

        function body(b) { return b.children[0] }
        function face(b) { return body(b).children[0] }
        function chevron(b) { return body(b).children[1] }
        function area(b) { return body(b).children[2] }
        function rows(p) {
            const out = []
            const kids = p.contentItem.children
            for (let i = 0; i < kids.length; ++i) if (kids[i].objectName === "row") out.push(kids[i])
            out.sort((a, b) => a.index - b.index)
            return out
        }
        function opened(b) {
            verify(b.popup, "a popup is shown")
            tryCompare(b.popup, "opened", true)
            return b.popup
        }

        function test_inactive_data() {
            return [
                { tag: "no values", values: [], enabled: true },
                { tag: "disabled", values: ["A001"], enabled: false },
                { tag: "neither", values: [], enabled: false },
            ]
        }
        function test_inactive(data) {
            const b = createTemporaryObject(buttonC, tc, { values: data.values, enabled: data.enabled })
            compare([b.width, b.height], [24, 24])
            verify(!b.active)
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(b, 12, 12)
                verify(Qt.colorEqual(face(b).color, Theme.control), "no hover face")
                verify(Qt.colorEqual(face(b).border.color, Theme.border))
                verify(Qt.colorEqual(chevron(b).color, Theme.text_disabled))
            }
            verify(!area(b).enabled)
            mouseClick(b, 12, 12)
            compare(b.popup, null)
            compare(Probe.role(body(b)), 0x2B /* Button */)
            compare(Probe.name(body(b)), "Recent values")
            verify(!Probe.enabled(body(b)))
            compare(Probe.actions(body(b)), ["Press"])
            Probe.press(body(b))
            compare(b.popup, null, "the default action does nothing while inactive")
        }

        function test_active_look() {
            const b = createTemporaryObject(buttonC, tc, { values: ["A001"] })
            verify(b.active)
            compare([face(b).radius, face(b).border.width], [4, 1])
            compare([chevron(b).x, chevron(b).y, chevron(b).width, chevron(b).height], [6, 6, 12, 12])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(face(b).color, Theme.control))
                verify(Qt.colorEqual(face(b).border.color, Theme.border_hover))
                verify(Qt.colorEqual(chevron(b).color, Theme.text))
                mouseMove(b, 12, 12)
                verify(Qt.colorEqual(face(b).color, Theme.control_hover))
                mouseMove(tc, 790, 490)
            }
            verify(Probe.enabled(body(b)))
            compare(Probe.role(chevron(b)), 0x28 /* Graphic */)
        }

        function test_popup_geometry_data() {
            return [
                { tag: "one value", values: ["A001"], height: 36 },
                { tag: "ten values", values: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"], height: 288 },
            ]
        }
        function test_popup_geometry(data) {
            const b = createTemporaryObject(buttonC, tc, { values: data.values })
            mouseClick(b, 12, 12)
            const p = opened(b)
            compare([p.x, p.y, p.width, p.height], [-296, 26, 320, data.height])
            const at = p.contentItem.mapToItem(b, 0, 0)
            compare([at.x, at.y], [-296, 26])
            const r = rows(p)
            compare(r.length, data.values.length)
            for (let i = 0; i < r.length; ++i) {
                compare([r[i].x, r[i].y, r[i].width, r[i].height, r[i].radius], [4, 4 + 28 * i, 312, 28, 4])
                const label = r[i].children[0]
                compare([label.x, label.width], [8, 296])
                compare(label.y, (28 - label.height) / 2)
                compare(label.text, data.values[i])
                compare(Probe.role(label), 0x29 /* StaticText */)
                compare(Probe.name(label), data.values[i])
            }
            for (const dark of [false, true]) {
                Theme.dark = dark
                const panel = p.background.children[1]
                verify(Qt.colorEqual(panel.color, Theme.popup))
                verify(Qt.colorEqual(panel.border.color, Theme.border))
                compare(panel.radius, 6)
                mouseMove(r[0], 100, 14)
                verify(Qt.colorEqual(r[0].color, Theme.accent))
                verify(Qt.colorEqual(r[0].children[0].color, Theme.on_accent))
                mouseMove(tc, 790, 490)
                verify(Qt.colorEqual(r[0].color, "transparent"))
                verify(Qt.colorEqual(r[0].children[0].color, Theme.text))
            }
        }

        function test_pick_gives_the_whole_text_and_closes() {
            const wide = "A very long recent value that cannot fit into the popup row at all, not even nearly"
            const b = createTemporaryObject(buttonC, tc, { values: ["Scene 1", wide, ""] })
            const spy = createTemporaryObject(spyC, tc, { target: b })
            mouseClick(b, 12, 12)
            let p = opened(b)
            verify(rows(p)[1].children[0].truncated, "a long value is elided")
            mouseClick(rows(p)[1], 150, 14)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], wide)
            tryCompare(b, "popup", null)
            mouseClick(b, 12, 12)
            p = opened(b)
            mouseClick(rows(p)[2], 150, 14)
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], "", "an empty entry is picked as it is")
            tryCompare(b, "popup", null)
        }

        function test_click_elsewhere_closes_without_a_pick() {
            const b = createTemporaryObject(buttonC, tc, { values: ["Scene 1"] })
            const spy = createTemporaryObject(spyC, tc, { target: b })
            mouseClick(b, 12, 12)
            opened(b)
            mouseClick(tc, 20, 480)
            tryCompare(b, "popup", null)
            compare(spy.count, 0)
        }

        function test_reopening_gives_a_fresh_popup() {
            const b = createTemporaryObject(buttonC, tc, { values: ["Scene 1", "Scene 2"] })
            b.open_popup()
            const first = opened(b)
            mouseMove(rows(first)[0], 100, 14)
            verify(Probe.press(body(b)))
            const second = opened(b)
            verify(second !== first, "a new popup")
            compare([second.x, second.y], [-296, 26])
            verify(Qt.colorEqual(rows(second)[0].color, "transparent"), "no hover carried over")
            wait(0)
            verify(!first || first.opened !== true, "the earlier popup is closed")
        }

        function test_rows_follow_the_values_while_open() {
            const b = createTemporaryObject(buttonC, tc, { values: ["Scene 1"] })
            b.open_popup()
            const p = opened(b)
            b.values = ["Scene 9", "Scene 1"]
            compare(p.height, 64)
            const r = rows(p)
            compare(r.length, 2)
            compare(r[0].children[0].text, "Scene 9")
        }
    }
}
