import QtQuick
import QtTest
import KorvelTest
import Korvel

// SideTab and MediaActionButton.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: tabC; SideTab { text: "Metadata"; icon: "chevron"; width: 120; height: 44 } }
    Component { id: mediaC; MediaActionButton { icon: "chevron"; label: "Play" } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    TestCase {
        name: "SideMedia"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_side_tab() {
            const t = createTemporaryObject(tabC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: t })
            const row = t.children[0]
            const icon = row.children[0].children[0], title = row.children[1]
            const bar = t.children[1]
            compare([icon.width, icon.y], [16, 14])
            compare(title.font.pixelSize, 13)
            fuzzyCompare(row.x, (120 - row.width) / 2, 0.5)
            for (const dark of [false, true]) {
                Theme.dark = dark
                t.selected = false
                verify(Qt.colorEqual(title.color, Theme.text_secondary))
                verify(Qt.colorEqual(icon.color, Theme.text_secondary))
                compare(title.font.weight, 400)
                compare(bar.visible, false)
                t.selected = true
                verify(Qt.colorEqual(title.color, Theme.text))
                verify(Qt.colorEqual(icon.color, Theme.text))
                compare(title.font.weight, 600)
                compare(bar.visible, true)
                verify(Qt.colorEqual(bar.color, Theme.accent))
            }
            compare([bar.x, bar.y, bar.width, bar.height], [12, 42, 96, 2])
            mouseClick(t, 60, 20)
            mouseClick(t, 60, 20)
            compare(spy.count, 2, "clicking the current tab raises again")
            compare(Probe.role(t), 0x25)
            compare(Probe.name(t), "Metadata")
            verify(Probe.selected(t))
            verify(Probe.press(t))
            compare(spy.count, 3)
            t.width = 24
            compare(bar.visible, false, "no bar at 24 px or less")
            t.height = 10
            compare(icon.y, 0)
        }

        function test_media_button() {
            const b = createTemporaryObject(mediaC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: b })
            compare([b.width, b.height, b.radius], [32, 32, 16])
            const glyph = b.children[0]
            compare([glyph.x, glyph.y, glyph.width], [8, 8, 16])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(b.color, "#a3000000"))
                verify(Qt.colorEqual(glyph.color, "#ffffff"))
            }
            mouseClick(b, 1, 1)
            compare(spy.count, 1, "the corner outside the circle still clicks")
            b.size = 44
            compare([b.width, b.radius, glyph.x, glyph.width], [44, 22, 11, 22])
            b.icon = ""
            mouseClick(b, 22, 22)
            compare(spy.count, 2)
            compare(Probe.role(b), 0x2B)
            compare(Probe.name(b), "Play")
            verify(Probe.press(b))
            compare(spy.count, 3)
            b.label = ""
            compare(Probe.role(b), 0x2B)
        }
    }
}
