import QtQuick
import QtTest
import KorvelTest
import Korvel

// DriveGlyph and CardGlyph.
Item {
    id: tc
    width: 300
    height: 200

    Component { id: driveC; DriveGlyph {} }
    Component { id: cardC; CardGlyph {} }

    TestCase {
        name: "Glyphs"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_drive() {
            const d = createTemporaryObject(driveC, tc)
            compare(d.width, 59)
            compare(d.height, 41)
            compare(d.radius, 7)
            const line = d.children[0], slot = d.children[1], light = d.children[2]
            compare([line.x, line.y, line.width, line.height], [5.5, 29.5, 48, 1])
            compare([slot.x, slot.y, slot.width, slot.height, slot.radius], [7.5, 34, 14, 3, 1.5])
            compare([light.x, light.y, light.width, light.radius], [47, 34, 3.2, 1.6])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(d.color, Theme.control))
                verify(Qt.colorEqual(d.border.color, Theme.border_hover))
                verify(Qt.colorEqual(line.color, Theme.border_hover))
                verify(Qt.colorEqual(slot.color, Theme.border_hover))
                verify(Qt.colorEqual(light.color, Theme.text_secondary))
            }
            d.width = 100
            compare(light.x, 47, "parts keep their positions")
            compare(Probe.role(d), 0)
        }

        function test_card() {
            const c = createTemporaryObject(cardC, tc)
            compare(c.width, 38)
            compare(c.height, 52)
            const path = c.children[0].data[0]
            const contacts = []
            for (let i = 0; i < c.children.length; ++i)
                if (c.children[i].radius === 1) contacts.push(c.children[i])
            compare(contacts.length, 4)
            compare(contacts.map(k => k.x), [9, 14.5, 20, 25.5])
            for (const k of contacts) {
                compare(k.y, 6)
                compare(k.width, 3)
                compare(k.height, 8)
            }
            verify(contacts[3].x + contacts[3].width < 31.5, "left of the clipped edge")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(path.fillColor, Theme.control))
                verify(Qt.colorEqual(path.strokeColor, Theme.border_hover))
                for (const k of contacts) verify(Qt.colorEqual(k.color, Theme.text_secondary))
            }
            c.width = 76
            c.height = 52
            compare(contacts[0].x, 9, "contacts keep their positions")
            compare(c.scale_factor, 1, "the outline scales uniformly into the box")
            Probe.shot(c, "card_glyph")
        }
    }
}
