import QtQuick
import QtQuick.Window
import QtTest
import KorvelTest
import Korvel

// Dropdown.
Item {
    id: tc
    width: 400
    height: 400

    Component { id: dropC; Dropdown { x: 20; y: 20; width: 140; options: ["Capture time", "Filename", "File size", "Rating"] } }
    Component { id: spyC; SignalSpy { signalName: "selected" } }
    Component { id: holderC; Item { width: 400; height: 400 } }
    Component {
        id: windowC
        Window {
            width: 300
            height: 300
            property alias drop: drop
            Dropdown { id: drop; x: 20; y: 20; width: 140; options: ["A", "B", "C"] }
        }
    }

    TestCase {
        name: "Dropdown"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 390) }

        function label(d) { return d.children[0] }
        function popupOf(d) {
            for (let i = 0; i < d.data.length; ++i)
                if (d.data[i].opened !== undefined) return d.data[i]
            return null
        }
        function rows(d) {
            const content = popupOf(d).contentItem
            const out = []
            for (let i = 0; i < content.children.length; ++i)
                if (content.children[i].modelData !== undefined) out.push(content.children[i])
            return out
        }

        function test_closed_field() {
            const d = createTemporaryObject(dropC, tc, { current_index: 1 })
            compare(d.current_value, "Filename")
            compare(label(d).text, "Filename")
            compare(d.height, 32)
            compare(label(d).x, 12)
            compare(label(d).width, 100)
            compare(d.children[1].x, 140 - 28)
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 390, 390)
                verify(Qt.colorEqual(d.color, Theme.control))
                mouseMove(d, 10, 10)
                verify(Qt.colorEqual(d.color, Theme.control_hover))
                verify(Qt.colorEqual(d.border.color, Theme.border_hover))
                verify(Qt.colorEqual(label(d).color, Theme.text))
            }
            d.current_index = -1
            compare(label(d).text, "")
            d.current_index = 9
            compare(d.current_value, "")
            d.current_index = 3
            d.options = ["A", "B"]
            compare(d.current_value, "", "an index outside the new model empties the label")
            d.current_index = 1
            compare(label(d).text, "B")
            compare(Probe.role(d), 0x2E /* QAccessible::ComboBox */)
        }

        function test_pick() {
            const d = createTemporaryObject(dropC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: d })
            let seen = null
            d.selected.connect(i => seen = d.current_value)
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            const popup = popupOf(d)
            compare(popup.y, 34)
            compare(popup.width, 140)
            compare(popup.height, 8 + 28 * 4)
            const r = rows(d)
            compare(r.length, 4)
            compare([r[2].x, r[2].y, r[2].width, r[2].height], [4, 60, 132, 28])
            compare(r[0].children[0].font.weight, 600)
            compare(r[1].children[0].font.weight, 400)
            mouseMove(r[2], 10, 10)
            verify(Qt.colorEqual(r[2].color, Theme.accent))
            verify(Qt.colorEqual(r[2].children[0].color, Theme.on_accent))
            mouseClick(r[2], 10, 10)
            compare(d.current_index, 2)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 2)
            compare(seen, "File size", "the handler sees the new value")
            tryCompare(d, "popup_open", false)
            // Re-picking the current row raises again.
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            mouseClick(rows(d)[2], 10, 10)
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], 2)
            tryCompare(d, "popup_open", false)
        }

        function test_press_outside_closes() {
            const d = createTemporaryObject(dropC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: d })
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            mouseClick(tc, 380, 380)
            tryCompare(d, "popup_open", false)
            compare(spy.count, 0)
        }

        function test_escape_closes_without_a_choice() {
            const d = createTemporaryObject(dropC, tc, { current_index: 1 })
            const spy = createTemporaryObject(spyC, tc, { target: d })
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            mouseMove(rows(d)[3], 10, 10)
            keyClick(Qt.Key_Escape)
            tryCompare(d, "popup_open", false)
            compare(d.current_index, 1)
            compare(spy.count, 0)
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true, 1000, "it opens again at the first click")
            keyClick(Qt.Key_Escape)
            tryCompare(d, "popup_open", false)
        }

        function test_hiding_the_window_closes_the_list() {
            const w = createTemporaryObject(windowC, tc)
            w.show()
            tryVerify(() => w.visible && w.drop.width === 140)
            waitForRendering(w.contentItem)
            mouseClick(w.drop, 10, 10)
            tryCompare(w.drop, "popup_open", true)
            w.hide()
            tryCompare(w.drop, "popup_open", false)
            w.show()
            tryVerify(() => w.visible)
            waitForRendering(w.contentItem)
            compare(w.drop.popup_open, false, "not open again when the window shows")
        }

        function test_heard_disabled_and_open() {
            const holder = createTemporaryObject(holderC, tc)
            const d = createTemporaryObject(dropC, holder, { current_index: 2 })
            compare(Probe.role(d), 0x2E)
            compare(Probe.name(d), "File size")
            verify(Probe.enabled(d))
            verify(Probe.expandable(d))
            verify(!Probe.expanded(d))
            verify(Probe.press(d))
            tryCompare(d, "popup_open", true)
            verify(Probe.expanded(d))
            keyClick(Qt.Key_Escape)
            tryCompare(d, "popup_open", false)
            d.enabled = false
            verify(!Probe.enabled(d), "its own enabled")
            verify(Probe.press(d))
            wait(20)
            compare(d.popup_open, false, "the action of a disabled list opens nothing")
            d.enabled = true
            holder.enabled = false
            verify(!Probe.enabled(d), "a disabled ancestor")
        }

        function test_manual_index() {
            const d = createTemporaryObject(dropC, tc, { manual_index: true, current_index: 0 })
            const spy = createTemporaryObject(spyC, tc, { target: d })
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            mouseClick(rows(d)[3], 10, 10)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 3)
            compare(d.current_index, 0, "the owner decides")
            compare(label(d).text, "Capture time")
        }

        function test_disabled() {
            const d = createTemporaryObject(dropC, tc, { enabled: false })
            const spy = createTemporaryObject(spyC, tc, { target: d })
            mouseMove(d, 10, 10)
            verify(Qt.colorEqual(d.color, Theme.control))
            verify(Qt.colorEqual(d.border.color, Theme.border))
            verify(Qt.colorEqual(label(d).color, Theme.text_disabled))
            verify(Qt.colorEqual(d.children[1].color, Theme.text_disabled))
            mouseClick(d, 10, 10)
            wait(20)
            compare(d.popup_open, false)
            compare(spy.count, 0)
        }

        function test_empty_and_long() {
            const d = createTemporaryObject(dropC, tc, { options: [] })
            compare(label(d).text, "")
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            compare(popupOf(d).height, 8)
            mouseClick(tc, 380, 380)
            tryCompare(d, "popup_open", false)
            const l = createTemporaryObject(dropC, tc, { options: ["An option text far longer than the field"] })
            verify(label(l).truncated)
        }

        function test_opens_upwards_near_the_bottom() {
            const d = createTemporaryObject(dropC, tc, { y: 330 })
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            compare(popupOf(d).y, -2 - (8 + 28 * 4), "no room below: above the field")
            mouseClick(tc, 380, 5)
            tryCompare(d, "popup_open", false)
        }
    }
}
