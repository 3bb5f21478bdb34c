import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// Chip and MoreChip.
Item {
    id: tc
    width: 500
    height: 200

    Component { id: chipC; Chip {} }
    Component { id: moreC; MoreChip {} }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }
    Component {
        id: flowC
        Flow {
            width: 120
            spacing: 4
            property alias chip: c
            Chip { id: c; text: "libavcodec-with-a-long-name" }
        }
    }

    TestCase {
        name: "Chips"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 490, 190) }

        function caption(c) { return c.children[0] }

        function test_chip_size_data() {
            return [
                { tag: "empty", text: "" },
                { tag: "short", text: "zlib" },
                { tag: "long", text: "libavcodec-with-a-long-name" },
            ]
        }
        function test_chip_size(data) {
            const c = createTemporaryObject(chipC, tc, { text: data.text })
            const t = caption(c)
            compare(c.height, 28)
            fuzzyCompare(c.width, t.implicitWidth + 24, 0.01)
            if (data.text === "") compare(c.width, 24)
            compare(t.font.family, Theme.font_family("Menlo"))
            compare(t.font.pixelSize, 12)
            fuzzyCompare(t.x, 12, 0.01)
            fuzzyCompare(t.y, (28 - t.height) / 2, 0.01)
            verify(!t.truncated)
            verify(c.radius >= 14, "fully rounded ends")
        }

        function test_chip_not_cut_in_a_narrow_flow() {
            const f = createTemporaryObject(flowC, tc)
            fuzzyCompare(f.chip.width, caption(f.chip).implicitWidth + 24, 0.01)
            verify(!caption(f.chip).truncated)
        }

        function test_chip_colours_and_pointer() {
            const c = createTemporaryObject(chipC, tc, { text: "zlib" })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(c.color, Theme.control))
                verify(Qt.colorEqual(caption(c).color, Theme.text))
            }
            mouseMove(c, 10, 10)
            verify(Qt.colorEqual(c.color, Theme.control), "no reaction to the pointer")
            compare(Probe.role(c), -1, "the chip itself is not exposed")
            compare(Probe.role(caption(c)), 0x29)
            compare(Probe.name(caption(c)), "zlib")
        }

        function test_more_chip_text_data() {
            return [
                { tag: "0", count: 0, text: "+0 more" },
                { tag: "1", count: 1, text: "+1 more" },
                { tag: "12", count: 12, text: "+12 more" },
                { tag: "large", count: 123456, text: "+123456 more" },
            ]
        }
        function test_more_chip_text(data) {
            const m = createTemporaryObject(moreC, tc, { count: data.count })
            const t = caption(m)
            compare(t.text, data.text)
            compare(m.height, 28)
            fuzzyCompare(m.width, t.implicitWidth + 24, 0.01)
            fuzzyCompare(t.x, 12, 0.01)
            compare(t.font.pixelSize, 13)
        }

        function test_more_chip() {
            const m = createTemporaryObject(moreC, tc, { count: 3 })
            const spy = createTemporaryObject(spyC, tc, { target: m })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(m.color, "transparent"))
                compare(m.border.width, 1)
                verify(Qt.colorEqual(m.border.color, Theme.accent))
                verify(Qt.colorEqual(caption(m).color, Theme.accent))
            }
            mouseClick(m, 5, 14)
            compare(spy.count, 1)
            compare(m.children[1].cursorShape, Qt.PointingHandCursor)
            compare(Probe.role(m), 0x2B)
            compare(Probe.name(m), "Show all libraries", "a fixed phrase, not the visible text")
            compare(Probe.actions(m), ["Press"], "the default action alone")
            verify(Probe.press(m))
            compare(spy.count, 2)
            compare(Probe.role(caption(m)), 0x29)
            compare(Probe.name(caption(m)), "+3 more")
            m.count = 10
            compare(caption(m).text, "+10 more")
            fuzzyCompare(m.width, caption(m).implicitWidth + 24, 0.01)
        }
    }
}
