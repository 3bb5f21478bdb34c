import QtQuick
import QtTest
import KorvelTest
import Korvel

// KeywordChip.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: chipC; KeywordChip {} }
    Component { id: spyC; SignalSpy { signalName: "remove" } }

    TestCase {
        name: "KeywordChip"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function caption(c) { return c.children[0] }
        function button(c) { return c.children[1].item }

        function test_sizes_data() {
            return [
                { tag: "removable", text: "landscape", removable: true, extra: 31 },
                { tag: "fixed", text: "landscape", removable: false, extra: 16 },
                { tag: "empty removable", text: "", removable: true, extra: 31 },
                { tag: "empty fixed", text: "", removable: false, extra: 16 },
            ]
        }
        function test_sizes(data) {
            const c = createTemporaryObject(chipC, tc, { text: data.text, removable: data.removable })
            const t = caption(c)
            compare(c.height, 24)
            compare(c.width, Math.ceil(t.implicitWidth) + data.extra)
            if (data.text === "") compare(c.width, data.extra)
            compare(t.mapToItem(c, 0, 0).x, 8)
            compare(t.height, 24)
            compare(t.verticalAlignment, Text.AlignVCenter)
            verify(!t.truncated, "a chip with the room it asks for shows its whole keyword")
            compare(c.radius, 12)
            if (data.removable) {
                const b = button(c)
                const at = b.mapToItem(c, 0, 0)
                fuzzyCompare(at.x, c.width - 21, 0.01)
                compare([at.y, b.width, b.height, b.radius], [3, 18, 18, 9])
                const icon = b.children[0]
                compare([icon.x, icon.y, icon.width, icon.height], [4, 4, 10, 10])
            } else {
                compare(button(c), null)
                verify(t.width >= t.implicitWidth)
            }
        }

        function test_colours_and_hover() {
            const c = createTemporaryObject(chipC, tc, { text: "landscape" })
            const b = button(c)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(c.color, Theme.accent_soft))
                compare(c.border.width, 1)
                verify(Qt.colorEqual(c.border.color, Theme.border))
                verify(Qt.colorEqual(caption(c).color, Theme.text))
                verify(Qt.colorEqual(b.children[0].color, Theme.text_secondary))
                mouseMove(c, 4, 12)
                verify(Qt.colorEqual(b.color, "transparent"), "the chip body does not react")
                mouseMove(b, 9, 9)
                verify(Qt.colorEqual(b.color, Theme.control_hover))
                mouseMove(tc, 390, 190)
                verify(Qt.colorEqual(b.color, "transparent"))
            }
            mouseMove(b, 9, 9)
            c.removable = false
            compare(button(c), null, "the button goes at once, hover and all")
            compare(c.width, Math.ceil(caption(c).implicitWidth) + 16)
        }

        function test_remove() {
            const c = createTemporaryObject(chipC, tc, { text: "landscape" })
            const spy = createTemporaryObject(spyC, tc, { target: c })
            mouseClick(c, 6, 12)
            compare(spy.count, 0, "a click on the text does nothing")
            mouseClick(button(c), 9, 9)
            compare(spy.count, 1)
            compare(c.text, "landscape")
            compare(Probe.role(c), 0x22 /* ListItem */)
            compare(Probe.name(c), "landscape")
            verify(!Probe.press(c), "the chip itself offers no action")
            compare(Probe.role(button(c)), 0x2B)
            compare(Probe.name(button(c)), "Remove landscape")
            compare(Probe.actions(button(c)), ["Press"], "the default action alone")
            verify(Probe.press(button(c)))
            compare(spy.count, 2)
            compare(Probe.role(caption(c)), 0x29)
            compare(Probe.role(button(c).children[0]), 0x28)
            compare(Probe.name(button(c).children[0]), "")
        }
    }
}
