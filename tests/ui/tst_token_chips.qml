import QtQuick
import QtTest
import KorvelTest
import Korvel

// TokenChip and TokenChips over TemplateLogic.tokens.
Item {
    id: tc
    width: 700
    height: 500

    Component { id: chipC; TokenChip { x: 10; y: 10; text: "Source name" } }
    Component { id: chipsC; TokenChips { width: 600 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "TokenChips"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; mouseMove(tc, 690, 490) }

        function chips(c) {
            const flow = findChild(c, "chips")
            const out = []
            for (let i = 0; i < flow.children.length; ++i)
                if (flow.children[i].text !== undefined) out.push(flow.children[i])
            return out
        }

        function test_chip_size_and_label() {
            const c = createTemporaryObject(chipC, tc)
            const label = c.children[0]
            compare(c.height, 28)
            compare(c.width, label.implicitWidth + 24)
            compare(label.x, (c.width - label.width) / 2)
            compare(label.y, (28 - label.height) / 2)
            compare(c.radius, 6)
            compare(c.border.width, 1)
            c.text = ""
            compare(c.width, 24)
            compare(c.height, 28)
            compare(Probe.role(c), 0x2B /* QAccessible::Button */)
            c.text = "Source name"
            compare(Probe.name(c), "Insert Source name")
        }

        function test_chip_colours() {
            const c = createTemporaryObject(chipC, tc)
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 690, 490)
                verify(Qt.colorEqual(c.border.color, dark ? "#8e8e93" : "#808080"))
                verify(Qt.colorEqual(c.color, "transparent"))
                mouseMove(c, 5, 5)
                verify(Qt.colorEqual(c.color, dark ? "#444446" : "#f0f0f0"))
                mousePress(c, 5, 5)
                verify(Qt.colorEqual(c.color, dark ? "#4e4e50" : "#e4e4e4"), "pressed wins over hover")
                mouseRelease(c, 5, 5)
            }
        }

        function test_chip_click_and_accessible_action() {
            const c = createTemporaryObject(chipC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: c, signalName: "clicked" })
            mouseClick(c)
            compare(spy.count, 1)
            verify(Probe.press(c))
            compare(spy.count, 2)
            verify(!c.activeFocus, "a chip takes no focus")
        }

        function test_clicks_send_the_token_never_the_caption() {
            const c = createTemporaryObject(chipsC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: c, signalName: "token_clicked" })
            const all = chips(c)
            compare(all.length, 14)
            compare(all.map(x => x.text).slice(0, 3), ["Source name", "Project", "Counter"])
            mouseClick(all[0])
            compare(spy.signalArguments[0][0], "{source}")
            verify(Probe.press(all[13]))
            compare(spy.signalArguments[1][0], "{model}")
            compare(spy.count, 2)
        }

        function test_header() {
            const c = createTemporaryObject(chipsC, tc)
            const title = findChild(c, "title"), hint = findChild(c, "hint")
            compare(title.text, "Insert token")
            compare(hint.text, "Click a token to insert it at the cursor of the field you last edited.")
            compare(hint.x, title.width + 16)
            compare(hint.width, 600 - title.width - 16)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(hint.color, dark ? "#b5b5ba" : "#5f5f64"))
            }
            c.width = 250
            verify(hint.truncated, "the hint is elided in a narrow row")
            TemplateHandlers.set_tokens(0)
            compare(chips(c).length, 0)
            tryCompare(c, "implicitHeight", findChild(c, "header").height + 8)
        }

        function test_height_follows_the_width() {
            TemplateHandlers.set_tokens(6)
            const c = createTemporaryObject(chipsC, tc)
            const all = chips(c)
            const w = all[0].width
            const header = findChild(c, "header").height
            c.width = 3 * w + 2 * 8
            tryCompare(c, "implicitHeight", header + 8 + 28 + 8 + 28)
            compare(all[3].x, 0)
            compare(all[3].y, 36)
            compare(all[1].x, w + 8)
            c.width = 2 * w + 8
            tryCompare(c, "implicitHeight", header + 8 + 3 * 28 + 2 * 8, 1000, "one more line: 36 px more")
            c.width = w / 2
            tryCompare(c, "implicitHeight", header + 8 + 6 * 28 + 5 * 8)
            compare(all[0].width, w, "a chip never becomes narrower than its text + 24 px")
            c.width = 6 * w + 5 * 8
            tryCompare(c, "implicitHeight", header + 8 + 28)
            compare(c.implicitWidth >= w, true)
        }

        function test_chips_follow_the_token_list() {
            const c = createTemporaryObject(chipsC, tc)
            TemplateHandlers.set_tokens(2)
            compare(chips(c).map(x => x.text), ["T0", "T1"])
            const spy = createTemporaryObject(spyC, tc, { target: c, signalName: "token_clicked" })
            mouseClick(chips(c)[1])
            compare(spy.signalArguments[0][0], "{t1}")
        }
    }
}
