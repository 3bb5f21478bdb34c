import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// ProgressTab: the Files and Log headers of the transfer window.
Item {
    id: tc
    width: 500
    height: 200

    Component { id: tabC; ProgressTab { width: 200 } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }
    Component {
        id: pairC
        RowLayout {
            spacing: 0
            property alias files: f
            property alias log: l
            ProgressTab { id: f; text: "Files"; detail: "12" }
            ProgressTab { id: l; text: "Log"; detail: "3"; count: 2 }
        }
    }

    TestCase {
        name: "ProgressTab"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function find(t, name) {
            for (let i = 0; i < t.children.length; ++i)
                if (t.children[i].objectName === name) return t.children[i]
            return null
        }

        function test_detail_or_badge_data() {
            return [
                { tag: "zero", count: 0, badge: false },
                { tag: "negative", count: -4, badge: false },
                { tag: "one digit", count: 3, badge: true, width: 20 },
                { tag: "three digits", count: 123, badge: true },
            ]
        }
        function test_detail_or_badge(data) {
            const t = createTemporaryObject(tabC, tc, { text: "Log", detail: "40", count: data.count })
            const detail = find(t, "detail"), badge = find(t, "badge")
            compare(detail.visible, !data.badge)
            compare(badge.visible, data.badge)
            const title = find(t, "title")
            const rest = data.badge ? badge.width : detail.implicitWidth
            compare(t.implicitWidth, Math.ceil(8 + title.implicitWidth + 12 + rest), "whole pixels")
            verify(!title.truncated)
            verify(!detail.truncated)
            if (!data.badge) return
            const text = badge.children[0]
            compare(text.text, String(data.count))
            compare([badge.y, badge.height, badge.radius], [12, 20, 10])
            const expected = data.width || text.implicitWidth + 8
            fuzzyCompare(badge.width, Math.max(20, expected), 0.01)
            fuzzyCompare(text.x, (badge.width - text.width) / 2, 0.01)
            fuzzyCompare(text.y, (20 - text.height) / 2, 0.01)
            compare(text.font.pixelSize, 11)
            compare(text.font.weight, 600)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(badge.color, Theme.danger))
                verify(Qt.colorEqual(text.color, Theme.on_danger))
            }
        }

        function test_selected_look() {
            const t = createTemporaryObject(tabC, tc, { text: "Files", detail: "12" })
            const title = find(t, "title"), line = find(t, "underline")
            compare(t.height, 44)
            compare(title.height, 44)
            compare(title.mapToItem(t, 0, 0).x, 4)
            compare(title.font.weight, 600)
            for (const dark of [false, true]) {
                Theme.dark = dark
                t.selected = false
                verify(Qt.colorEqual(title.color, Theme.text_secondary))
                verify(!line.visible)
                verify(Qt.colorEqual(find(t, "detail").color, Theme.text_secondary))
                t.selected = true
                verify(Qt.colorEqual(title.color, Theme.text))
                verify(line.visible)
                compare([line.x, line.y, line.width, line.height, line.radius], [0, 41, 200, 3, 1.5])
                verify(Qt.colorEqual(line.color, Theme.accent))
            }
        }

        function test_empty_detail_keeps_its_spacing() {
            const t = createTemporaryObject(tabC, tc, { text: "Files", detail: "" })
            compare(t.implicitWidth, Math.ceil(8 + find(t, "title").implicitWidth + 12))
        }

        function test_narrow_header_elides() {
            const t = createTemporaryObject(tabC, tc, { text: "A very long header title", detail: "1234567 rows in all", width: 90 })
            verify(find(t, "title").truncated || find(t, "detail").truncated)
            verify(find(t, "title").width + find(t, "detail").width <= 90 - 8 - 12 + 1)
        }

        function test_pair_in_a_row() {
            const p = createTemporaryObject(pairC, tc)
            compare(p.files.width, p.files.implicitWidth)
            verify(find(p.files, "detail").visible, "the Files header shows its row count")
            verify(!find(p.files, "title").truncated && !find(p.files, "detail").truncated,
                   "a header at its own width in a layout is not elided")
            verify(find(p.log, "badge").visible)
        }

        function test_click_and_accessibility() {
            const t = createTemporaryObject(tabC, tc, { text: "Log", detail: "3" })
            const spy = createTemporaryObject(spyC, tc, { target: t })
            mouseClick(t, 190, 40)
            compare(spy.count, 1)
            compare(t.selected, false, "the header does not select itself")
            compare(t.children[4].cursorShape, Qt.PointingHandCursor)
            compare(Probe.role(t), 0x25 /* PageTab */)
            compare(Probe.name(t), "Log")
            compare(Probe.actions(t), ["Press"])
            verify(Probe.press(t))
            compare(spy.count, 2)
            compare(Probe.role(find(t, "title")), 0x29)
            compare(Probe.name(find(t, "detail")), "3")
        }
    }
}
