import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// SidebarRow: one entry of the licences list.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: rowC; SidebarRow { width: 256 } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    TestCase {
        name: "SidebarRow"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function item(fields) { return Probe.record("korvel::bridge::LicenceItem", fields) }
        function find(r, name) {
            const row = r.children[0]
            const column = row.children[0]
            if (name === "count") return row.children[1]
            return name === "title" ? column.children[0] : column.children[1]
        }

        function test_shapes_data() {
            return [
                { tag: "licence entry", fields: { name: "MIT", description: "14 libraries, used under the MIT option", count: "14" }, height: 34, count: true, subtitle: false },
                { tag: "component entry", fields: { name: "FFmpeg", licence: "LGPL-2.1-or-later" }, height: 52, count: false, subtitle: true },
                { tag: "all empty", fields: {}, height: 34, count: false, subtitle: false },
                { tag: "both", fields: { name: "Qt", licence: "LGPL-3.0-only", count: "3" }, height: 52, count: true, subtitle: true },
            ]
        }
        function test_shapes(data) {
            const r = createTemporaryObject(rowC, tc, { item: item(data.fields) })
            compare(r.height, data.height)
            compare(r.radius, 6)
            const title = find(r, "title"), sub = find(r, "subtitle"), count = find(r, "count")
            compare(title.text, data.fields.name || "")
            compare(sub.visible, data.subtitle)
            compare(count.visible, data.count)
            compare(title.mapToItem(r, 0, 0).x, 12)
            const right = data.count ? count.mapToItem(r, 0, 0).x - 8 : 256 - 12
            fuzzyCompare(title.mapToItem(r, 0, 0).x + title.width, right, 1)
            if (data.count) {
                fuzzyCompare(count.mapToItem(r, 0, 0).x + count.width, 256 - 12, 1)
                compare(count.height, data.height)
                compare(count.verticalAlignment, Text.AlignVCenter)
                compare(count.text, data.fields.count)
                compare(count.font.family, Theme.font_family("Menlo"))
            }
            const top = title.mapToItem(r, 0, 0).y
            const bottom = (data.subtitle ? sub : title).mapToItem(r, 0, 0).y + (data.subtitle ? sub : title).height
            fuzzyCompare(top, data.height - bottom, 1, "the lines are centred together")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(title.color, Theme.text))
                verify(Qt.colorEqual(sub.color, Theme.text_secondary))
                verify(Qt.colorEqual(count.color, Theme.text_secondary))
            }
        }

        function test_backgrounds() {
            const r = createTemporaryObject(rowC, tc, { item: item({ name: "zlib" }) })
            for (const dark of [false, true]) {
                Theme.dark = dark
                r.selected = false
                mouseMove(tc, 390, 190)
                verify(Qt.colorEqual(r.color, "transparent"))
                mouseMove(r, 100, 10)
                verify(Qt.colorEqual(r.color, Theme.control_hover))
                r.selected = true
                verify(Qt.colorEqual(r.color, Theme.accent_soft), "selection wins over hover")
                mouseMove(tc, 390, 190)
                verify(Qt.colorEqual(r.color, Theme.accent_soft))
            }
        }

        function test_elided_text() {
            const r = createTemporaryObject(rowC, tc, { width: 120, item: item({ name: "A component with a long name", licence: "A licence with a long name that does not fit" }) })
            verify(find(r, "title").truncated)
            verify(find(r, "subtitle").truncated)
        }

        function test_click_and_accessibility() {
            const r = createTemporaryObject(rowC, tc, { item: item({ name: "FFmpeg", licence: "GPL-2.0-or-later" }) })
            const spy = createTemporaryObject(spyC, tc, { target: r })
            mouseClick(r, 200, 40)
            compare(spy.count, 1)
            compare(r.selected, false)
            compare(Probe.role(r), 0x22 /* ListItem */)
            compare(Probe.name(r), "FFmpeg")
            verify(!Probe.selected(r))
            r.selected = true
            verify(Probe.selected(r))
            verify(Probe.press(r))
            compare(spy.count, 2)
            compare(Probe.role(find(r, "title")), 0x29)
            compare(Probe.name(find(r, "subtitle")), "GPL-2.0-or-later")
            r.item = item({ name: "FFmpeg" })
            compare(r.height, 34, "follows a replaced record")
        }
    }
}
