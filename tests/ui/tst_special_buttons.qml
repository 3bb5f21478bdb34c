import QtQuick
import QtTest
import KorvelTest
import Korvel

// ToolbarTab, ToggleButton and CancelButton.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: tabC; ToolbarTab { text: "General"; icon: "chevron" } }
    Component { id: toggleC; ToggleButton { text: "Reverse" } }
    Component { id: cancelC; CancelButton {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "SpecialButtons"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function test_toolbar_tab() {
            const t = createTemporaryObject(tabC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: t, signalName: "clicked" })
            compare([t.width, t.height, t.radius], [88, 56, 6])
            const column = t.children[0]
            const cell = column.children[0], caption = column.children[1]
            const icon = cell.children[0]
            compare([icon.x, icon.width, icon.height], [33, 22, 22])
            compare(caption.font.pixelSize, 12)
            fuzzyCompare(caption.y - (cell.y + cell.height), 3, 0.01)
            fuzzyCompare(column.y, (56 - column.height) / 2, 0.5)
            for (const dark of [false, true]) {
                Theme.dark = dark
                t.selected = false
                mouseMove(tc, 390, 190)
                compare(t.color.a, 0)
                verify(Qt.colorEqual(caption.color, Theme.text))
                mouseMove(t, 40, 20)
                verify(Qt.colorEqual(t.color, Theme.control_hover))
                t.selected = true
                verify(Qt.colorEqual(t.color, Theme.control_pressed))
                verify(Qt.colorEqual(caption.color, Theme.accent))
                verify(Qt.colorEqual(icon.color, Theme.accent))
            }
            mouseClick(t, 40, 20)
            compare(spy.count, 1, "clicking the selected tab raises again")
            compare(t.selected, true)
            compare(Probe.role(t), 0x25 /* QAccessible::PageTab */)
            compare(Probe.name(t), "General")
            verify(Probe.selected(t))
            verify(Probe.press(t))
            compare(spy.count, 2)
        }

        function test_toolbar_tab_long_and_empty_caption() {
            const t = createTemporaryObject(tabC, tc, { text: "A caption far too long for the tile" })
            const caption = t.children[0].children[1]
            verify(caption.truncated)
            const e = createTemporaryObject(tabC, tc, { text: "" })
            const col = e.children[0]
            verify(col.children[1].height > 0, "the empty caption line keeps its height")
        }

        function test_toggle() {
            const b = createTemporaryObject(toggleC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: b, signalName: "toggled" })
            let seen = null
            b.toggled.connect(() => seen = b.checked)
            fuzzyCompare(b.width, b.children[0].implicitWidth + 24, 0.01)
            compare(b.height, 32)
            compare(b.children[0].x, 12)
            mouseClick(b, 5, 5)
            compare(b.checked, true)
            compare(seen, true, "the handler sees the new value")
            compare(spy.count, 1)
            b.checked = false
            compare(spy.count, 1, "the owner's write raises nothing")
            // A synthetic click leaves the pointer's hover state behind; re-enter first.
            mouseMove(b, 6, 6)
            for (const dark of [false, true]) {
                Theme.dark = dark
                b.checked = true
                verify(Qt.colorEqual(b.color, Theme.control_pressed))
                b.checked = false
                mouseMove(tc, 390, 190)
                verify(Qt.colorEqual(b.color, Theme.control))
                mouseMove(b, 5, 5)
                verify(Qt.colorEqual(b.color, Theme.control_hover))
                verify(Qt.colorEqual(b.border.color, Theme.border_hover))
                verify(Qt.colorEqual(b.children[0].color, Theme.text))
            }
            compare(Probe.role(b), 0x2B)
            verify(Probe.press(b))
            compare(b.checked, true)
            verify(Probe.checked(b))
            const empty = createTemporaryObject(toggleC, tc, { text: "" })
            compare([empty.width, empty.height], [24, 32])
        }

        function test_cancel() {
            const c = createTemporaryObject(cancelC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: c, signalName: "clicked" })
            compare([c.width, c.height, c.radius], [16, 16, 4])
            const glyph = c.children[0]
            compare([glyph.x, glyph.y, glyph.width], [2, 2, 12])
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 390, 190)
                compare(c.color.a, 0)
                verify(Qt.colorEqual(glyph.color, Theme.text_secondary))
                mouseMove(c, 8, 8)
                verify(Qt.colorEqual(c.color, Theme.control_hover))
                verify(Qt.colorEqual(glyph.color, Theme.danger))
            }
            mouseClick(c, 8, 8)
            compare(spy.count, 1)
            compare(Probe.name(c), "Cancel upload")
            verify(Probe.press(c))
            compare(spy.count, 2)
        }
    }
}
