import QtQuick
import QtTest
import KorvelTest
import Korvel

// Sidebar and FavoriteRow.
Item {
    id: tc
    width: 600
    height: 500

    Component { id: sidebarC; Sidebar { height: 480 } }
    Component { id: addSpyC; SignalSpy { signalName: "add_favorite" } }
    Component { id: openSpyC; SignalSpy { signalName: "open_favorite" } }
    Component { id: removeSpyC; SignalSpy { signalName: "remove_favorite" } }
    Component { id: sortSpyC; SignalSpy { signalName: "sort_changed" } }

    TestCase {
        name: "Sidebar"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 590, 490) }

        function favorites(names) {
            return names.map(n => Probe.record("korvel::bridge::FavoriteInfo", { name: n, path: "/Volumes/" + n }))
        }
        function make(names, props) {
            const p = props || {}
            p.favorites = favorites(names)
            return createTemporaryObject(sidebarC, tc, p)
        }
        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function rows(s) {
            const column = s.children[0]
            const out = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].info !== undefined) out.push(column.children[i])
            return out
        }
        function add(s) { return find(s, "add") }
        function cross(row) { return find(row, "remove") }
        function popupOf(d) {
            for (let i = 0; i < d.data.length; ++i)
                if (d.data[i].opened !== undefined) return d.data[i]
            return null
        }
        function pick(s, index) {
            const d = find(s, "sort")
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            const content = popupOf(d).contentItem
            for (let i = 0; i < content.children.length; ++i) {
                const r = content.children[i]
                if (r.index === index && r.modelData !== undefined) { mouseClick(r, 10, 10); return }
            }
            fail("no option " + index)
        }

        function test_layout() {
            const s = make(["Cards", "Day 3", "Selects"])
            compare(s.width, 240)
            const title = find(s, "title")
            compare(title.text, "Favorites")
            compare(title.font.weight, 600)
            compare(title.mapToItem(s, 0, 0).y, 12)
            compare(title.height, 24)
            const a = add(s)
            compare([a.mapToItem(s, 0, 0).x, a.mapToItem(s, 0, 0).y, a.width, a.height, a.radius], [204, 12, 24, 24, 4])
            compare([a.children[0].x, a.children[0].y, a.children[0].width], [4, 4, 16])
            const sort = find(s, "sort_row")
            compare(sort.mapToItem(s, 0, 0).y, 44)
            compare(sort.height, 32)
            const d = find(s, "sort")
            const label = find(s, "sort_label")
            compare(label.text, "Sort:")
            fuzzyCompare(d.width, 216 - 8 - label.implicitWidth, 1)
            verify(d.width >= 120)
            compare(d.options, ["↑ Name", "↓ Name"])
            const r = rows(s)
            compare(r.length, 3)
            for (let k = 0; k < 3; ++k) {
                const at = r[k].mapToItem(s, 0, 0)
                compare([at.x, at.y, r[k].width, r[k].height, r[k].radius], [12, 84 + 36 * k, 216, 28, 6])
            }
            const div = find(s, "divider")
            compare([div.x, div.y, div.width, div.height], [239, 0, 1, 480])
            compare(s.implicitHeight, 12 + 24 + 8 + 32 + 3 * 36 + 12)
        }

        function test_empty() {
            const s = make([])
            compare(rows(s).length, 0)
            compare(s.implicitHeight, 12 + 24 + 8 + 32 + 12)
            compare(s.width, 240)
        }

        function test_colours() {
            const s = make(["Cards"])
            const row = rows(s)[0]
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(s.color, Theme.sidebar))
                verify(Qt.colorEqual(find(s, "divider").color, Theme.border))
                verify(Qt.colorEqual(find(s, "title").color, Theme.text))
                verify(Qt.colorEqual(find(row, "name").color, Theme.text))
                verify(Qt.colorEqual(row.children[0].children[0].children[0].children[0].color, Theme.text_secondary), "folder icon")
            }
        }

        function test_add_button() {
            const s = make([])
            const spy = createTemporaryObject(addSpyC, tc, { target: s })
            const a = add(s)
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(a, 12, 12)
                verify(Qt.colorEqual(a.color, "transparent"), "no hover while disabled")
                verify(Qt.colorEqual(a.children[0].color, Theme.text_disabled))
            }
            mouseClick(a, 12, 12)
            compare(spy.count, 0)
            s.can_add = true
            verify(Qt.colorEqual(a.children[0].color, Theme.text))
            mouseMove(a, 13, 12)
            verify(Qt.colorEqual(a.color, Theme.control_hover))
            mouseClick(a, 12, 12)
            compare(spy.count, 1)
            compare(Probe.role(a), -1, "the add button exposes no role")
            compare(Probe.role(a.children[0]), 0x28)
            compare(Probe.name(a.children[0]), "")
        }

        function test_row_hover_and_cross() {
            const s = make(["A folder with a long name that the sidebar row cannot show"])
            const row = rows(s)[0]
            const name = find(row, "name")
            compare(cross(row).item, null)
            fuzzyCompare(name.mapToItem(row, 0, 0).x, 32, 1)
            fuzzyCompare(name.width, 180, 1)
            verify(name.truncated)
            mouseMove(row, 100, 14)
            verify(Qt.colorEqual(row.color, Theme.control_hover))
            const c = cross(row)
            verify(c.item !== null)
            waitForItemPolished(c.parent)
            fuzzyCompare(c.mapToItem(row, 0, 0).x, 192, 1)
            compare(c.mapToItem(row, 0, 0).y, 4)
            compare([c.width, c.height], [20, 20])
            fuzzyCompare(name.width, 152, 1)
            const icon = c.item.children[0]
            compare([icon.x, icon.y, icon.width, icon.height], [4, 4, 12, 12])
            verify(Qt.colorEqual(icon.color, Theme.text_secondary))
            mouseMove(c.item, 10, 10)
            verify(cross(row).item !== null, "moving onto the cross keeps it")
            mouseMove(tc, 590, 490)
            compare(cross(row).item, null)
            verify(Qt.colorEqual(row.color, "transparent"))
            waitForItemPolished(name.parent)
            fuzzyCompare(name.width, 180, 1)
        }

        function test_row_clicks() {
            const s = make(["Cards", "Day 3"])
            const opened = createTemporaryObject(openSpyC, tc, { target: s })
            const removed = createTemporaryObject(removeSpyC, tc, { target: s })
            const row = rows(s)[1]
            mouseMove(row, 100, 14)
            mouseClick(cross(row).item, 10, 10)
            compare(removed.count, 1)
            compare(removed.signalArguments[0][0], 1)
            compare(opened.count, 0, "the cross does not open the folder")
            mouseClick(row, 50, 14)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], 1)
            compare(Probe.role(row), -1, "rows expose no role")
            mouseMove(row, 100, 14)
            compare(Probe.role(cross(row).item), -1, "nor does the cross")
            compare(Probe.role(find(row, "name")), 0x29)
            compare(Probe.name(find(row, "name")), "Day 3")
            compare(s.favorites.length, 2, "the list is never changed by the sidebar")
        }

        function test_sort() {
            const s = make(["Cards"])
            const spy = createTemporaryObject(sortSpyC, tc, { target: s })
            let seen = -1
            s.sort_changed.connect(() => seen = s.sort_index)
            pick(s, 1)
            compare(s.sort_index, 1)
            compare(spy.count, 1)
            compare(seen, 1, "sort_index already holds the pick")
            pick(s, 1)
            compare(spy.count, 2, "picking the current entry again still reports")
            pick(s, 0)
            compare(s.sort_index, 0)
            compare(spy.count, 3)
            s.sort_index = 1
            compare(find(s, "sort").current_value, "↓ Name", "the owner may set it too")
            s.sort_index = 0
            compare(find(s, "sort").current_value, "↑ Name")
        }

        function test_rows_follow_the_list() {
            const s = make(["Cards"])
            s.favorites = favorites(["Renamed", "Second"])
            compare(rows(s).length, 2)
            compare(find(rows(s)[0], "name").text, "Renamed")
            const many = make(["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"])
            compare(rows(many).length, 14)
            compare(rows(many)[13].mapToItem(many, 0, 0).y, 84 + 36 * 13, "rows go on past the bottom")
        }
    }
}
