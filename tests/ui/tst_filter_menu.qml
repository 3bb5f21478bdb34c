import QtQuick
import QtQuick.Controls as C
import QtTest
import KorvelTest
import Korvel

// FilterMenu: the button's look by state, the popup's geometry, rows, check marks and "Any"
// weight following the inputs live, one popup at a time, and accessibility: the button a combo
// box whose one action opens the popup as a click does, "Any" and each filter row one action,
// their click.
Item {
    id: tc
    width: 600
    height: 500

    Component {
        id: menuC
        FilterMenu { x: 40; y: 20; title: "Label"; mask: [true, true, true, true, true, true] }
    }
    Component { id: spyC; SignalSpy {} }
    readonly property Item overlay: C.Overlay.overlay

    TestCase {
        name: "FilterMenu"
        when: windowShown

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function open(m) {
            mouseClick(m, 60, 16)
            tryVerify(() => m.popup_open)
            return m.popup
        }
        function content(m) { return m.popup.contentItem }
        function row(m, i) { return find(content(m), "row_" + i) }
        function checks(m) {
            const out = []
            for (let i = 0; i < m.mask.length; ++i) out.push(find(row(m, i), "check").checked)
            return out
        }
        function any_text(m) { return find(content(m), "any").children[0] }
        // The filter popups the window's overlay shows.
        function shown_popups() {
            let n = 0
            const kids = tc.overlay.children
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].visible && find(kids[i], "any")) ++n
            return n
        }

        function cleanup() {
            Theme.dark = false
            mouseMove(tc, 590, 490)
        }

        function test_button() {
            const m = createTemporaryObject(menuC, tc)
            compare([m.width, m.height, m.radius, m.border.width], [120, 32, 6, 1])
            const title = find(m, "title")
            compare([title.x, title.width], [12, 80])
            compare(title.y, (32 - title.height) / 2)
            const chevron = find(m, "chevron")
            compare([chevron.x, chevron.y, chevron.width, chevron.height], [92, 8, 16, 16])
            for (const dark of [false, true]) {
                Theme.dark = dark
                m.active = false
                mouseMove(tc, 590, 490)
                verify(Qt.colorEqual(m.color, Theme.control))
                verify(Qt.colorEqual(m.border.color, Theme.border_hover))
                verify(Qt.colorEqual(title.color, Theme.text))
                verify(Qt.colorEqual(chevron.color, Theme.text), "the chevron never takes the accent")
                mouseMove(m, 60, 16)
                verify(Qt.colorEqual(m.color, Theme.control_hover))
                m.active = true
                verify(Qt.colorEqual(m.border.color, Theme.accent))
                verify(Qt.colorEqual(title.color, Theme.accent))
                verify(Qt.colorEqual(chevron.color, Theme.text))
            }
            compare(Probe.role(m), 0x2E /* ComboBox */)
            compare(Probe.name(m), "Label")
            compare(Probe.role(title), 0x29 /* StaticText */)
            compare(Probe.role(chevron), 0x28 /* Graphic */)
        }

        function test_popup_geometry_and_rows_data() {
            return [
                { tag: "labels", labels: true, texts: ["No label", "Red", "Yellow", "Green",
                                                       "Blue", "Purple"],
                  text_x: [32, 64, 64, 64, 64, 64] },
                { tag: "ratings", labels: false, texts: ["No rating", "1 ★", "2 ★★", "3 ★★★",
                                                         "4 ★★★★", "5 ★★★★★"],
                  text_x: [32, 32, 32, 32, 32, 32] },
            ]
        }
        function test_popup_geometry_and_rows(d) {
            const m = createTemporaryObject(menuC, tc, { labels: d.labels })
            const p = open(m)
            compare([p.x, p.y, p.width, p.height], [0, 34, 180, 205])
            const origin = p.contentItem.mapToItem(m, 0, 0)
            compare([origin.x, origin.y], [0, 34])
            const any = find(p.contentItem, "any")
            const any_at = any.mapToItem(p.contentItem, 0, 0)
            compare([any_at.x, any_at.y, any.width, any.height], [4, 4, 172, 28])
            compare(any.children[0].x, 8)
            compare(any.children[0].text, "Any")
            const divider = find(p.contentItem, "divider")
            compare([divider.mapToItem(p.contentItem, 0, 0).y, divider.width, divider.height],
                    [32, 172, 1])
            for (let i = 0; i < 6; ++i) {
                const r = row(m, i)
                const at = r.mapToItem(p.contentItem, 0, 0)
                compare([at.x, at.y, r.width, r.height], [4, 33 + 28 * i, 172, 28])
                const check = find(r, "check")
                compare([check.x, check.y, check.width, check.height], [8, 6, 16, 16])
                const text = find(r, "text")
                compare(text.text, d.texts[i])
                compare(text.x, d.text_x[i])
                compare(text.width, 172 - 8 - d.text_x[i])
                const swatch = find(r, "swatch")
                compare(swatch.item !== null, d.labels && i > 0, "swatch on row " + i)
                if (swatch.item) {
                    compare([swatch.x, swatch.y, swatch.width, swatch.height], [32, 8, 24, 12])
                    compare(swatch.item.label, i)
                    compare(Probe.role(swatch.item), 0x2B /* Button */)
                    compare(Probe.name(swatch.item), "Color label " + i)
                }
                compare(Probe.role(text), 0x29)
                compare(Probe.name(text), d.texts[i])
            }
            compare(Probe.name(any.children[0]), "Any")
            for (const dark of [false, true]) {
                Theme.dark = dark
                const panel = p.background.children[1]
                verify(Qt.colorEqual(panel.color, Theme.popup))
                verify(Qt.colorEqual(panel.border.color, Theme.border))
                verify(Qt.colorEqual(divider.color, Theme.border))
                mouseMove(row(m, 2), 100, 14)
                verify(Qt.colorEqual(row(m, 2).color, Theme.control_hover))
                verify(find(row(m, 2), "check").hovered)
                compare(row(m, 1).color.a, 0)
                mouseMove(any, 100, 14)
                verify(Qt.colorEqual(any.color, Theme.control_hover))
            }
        }

        function test_checks_follow_mask_and_active_live() {
            const m = createTemporaryObject(menuC, tc, { labels: true })
            open(m)
            compare(checks(m), [false, false, false, false, false, false],
                    "no filter: no row shows a check, whatever the mask")
            compare(any_text(m).font.weight, 600)
            const third = row(m, 2)
            mouseMove(third, 100, 14)
            m.active = true
            compare(checks(m), [true, true, true, true, true, true])
            compare(any_text(m).font.weight, 400)
            m.mask = [false, false, false, false, false, false]
            compare(checks(m), [false, false, false, false, false, false])
            compare(any_text(m).font.weight, 400, "a filter with nothing on is still a filter")
            m.mask = [true, false, true, false, false, true]
            compare(checks(m), [true, false, true, false, false, true])
            verify(row(m, 2) === third, "a new mask of the same length updates rows in place")
            verify(find(third, "check").hovered, "and keeps their hover")
            verify(m.popup_open)
        }

        function test_clicks_leave_the_popup_open() {
            const m = createTemporaryObject(menuC, tc)
            const toggled = createTemporaryObject(spyC, tc, { target: m, signalName: "toggled" })
            const any = createTemporaryObject(spyC, tc, { target: m, signalName: "choose_any" })
            const p = open(m)
            mouseClick(row(m, 4), 100, 14)
            mouseClick(find(row(m, 1), "swatch"), 10, 6)   // the touch area covers the swatch
            mouseClick(find(p.contentItem, "any"), 100, 14)
            compare(toggled.count, 2)
            compare(toggled.signalArguments[0][0], 4)
            compare(toggled.signalArguments[1][0], 1, "the row index, never the flag")
            compare(any.count, 1)
            verify(m.popup_open && m.popup === p, "row and Any clicks leave it open")
            mouseClick(tc, 500, 450)
            tryVerify(() => !m.popup_open)
            compare(toggled.count, 2)
        }

        function test_one_popup_at_a_time() {
            const m = createTemporaryObject(menuC, tc)
            const first = open(m)
            compare(shown_popups(), 1)
            mouseClick(m, 60, 16)   // while it is open
            tryVerify(() => m.popup_open)
            verify(m.popup !== first, "a fresh popup in place of the old one")
            compare(shown_popups(), 1, "never two")
            mouseClick(m, 60, 16)
            tryVerify(() => m.popup_open)
            compare(shown_popups(), 1)
            mouseClick(tc, 500, 450)
            tryVerify(() => !m.popup_open)
            compare(shown_popups(), 0)
        }

        function test_actions_are_the_clicks_data() {
            return [
                { tag: "labels", labels: true, title: "Label", row_names: ["No label", "Red",
                  "Yellow", "Green", "Blue", "Purple"] },
                { tag: "ratings", labels: false, title: "Rating", row_names: ["No rating", "1 ★",
                  "2 ★★", "3 ★★★", "4 ★★★★", "5 ★★★★★"] },
            ]
        }
        function test_actions_are_the_clicks(d) {
            const m = createTemporaryObject(menuC, tc, { labels: d.labels, title: d.title,
                                                         mask: [true, false, true, true, false,
                                                                true] })
            const toggled = createTemporaryObject(spyC, tc, { target: m, signalName: "toggled" })
            const any = createTemporaryObject(spyC, tc, { target: m, signalName: "choose_any" })
            compare([Probe.role(m), Probe.name(m)], [0x2E /* ComboBox */, d.title])
            compare(Probe.actions(m), ["Press"], "exactly one action, the default one")
            verify(Probe.expandable(m))
            verify(!Probe.expanded(m))
            verify(Probe.press(m))
            tryVerify(() => m.popup_open, 1000, "the press opens the popup")
            verify(Probe.expanded(m))
            const first = m.popup
            verify(Probe.press(m))
            tryVerify(() => m.popup_open && m.popup !== first, 1000, "and replaces an open one")
            compare(shown_popups(), 1)

            const any_row = find(content(m), "any")
            compare([Probe.role(any_row), Probe.name(any_row)], [0x2B /* Button */, "Any"])
            compare(Probe.actions(any_row), ["Press"])
            const roles = [], names = [], actions = [], heard = []
            for (let i = 0; i < 6; ++i) {
                roles.push(Probe.role(row(m, i)))
                names.push(Probe.name(row(m, i)))
                actions.push(Probe.actions(row(m, i)))
                heard.push(Probe.checked(row(m, i)))
            }
            compare(roles, [0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C], "check boxes")
            compare(names, d.row_names)
            compare(actions, [["Press"], ["Press"], ["Press"], ["Press"], ["Press"], ["Press"]])
            compare(heard, [false, false, false, false, false, false], "no filter: none checked")
            m.active = true
            for (let i = 0; i < 6; ++i) heard[i] = Probe.checked(row(m, i))
            compare(heard, [true, false, true, true, false, true], "the marks shown")

            verify(Probe.press(row(m, 4)))
            verify(Probe.press(any_row))
            compare(toggled.count, 1)
            compare(toggled.signalArguments[0][0], 4, "the row index, as its click")
            compare(any.count, 1)
            verify(m.popup_open, "and the popup stays open, as after a click")
            mouseClick(tc, 500, 450)
            tryVerify(() => !m.popup_open)
            verify(!Probe.expanded(m))
        }

        function test_empty_mask_and_rows_without_names() {
            const empty = createTemporaryObject(menuC, tc, { mask: [] })
            const p = open(empty)
            compare(p.height, 37)
            compare(row(empty, 0), null)
            mouseClick(tc, 500, 450)
            tryVerify(() => !empty.popup_open)
            const many = createTemporaryObject(menuC, tc, {
                labels: true, mask: [true, true, true, true, true, true, true, false] })
            open(many)
            compare(many.popup.height, 4 + 28 + 1 + 8 * 28 + 4)
            compare(find(row(many, 6), "text").text, "")
            compare(find(row(many, 7), "text").text, "")
            const swatch = find(row(many, 6), "swatch").item
            compare(swatch.label, 6)
            compare(find(swatch, "face").color.a, 0, "a label without a colour is transparent")
        }
    }
}
