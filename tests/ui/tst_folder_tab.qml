import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import QtTest
import KorvelTest
import Korvel

// Tab and FolderInfoPopup.
Item {
    id: tc
    width: 700
    height: 400

    Component { id: tabC; Tab { x: 20; y: 20; title: "Day 3 — A cam"; path: "/Volumes/SHUTTLE/Day 3/A001" } }
    Component { id: selectSpyC; SignalSpy { signalName: "select" } }
    Component { id: closeSpyC; SignalSpy { signalName: "close" } }
    Component { id: revealSpyC; SignalSpy { signalName: "reveal" } }
    Component {
        id: stripC
        RowLayout {
            width: 120
            spacing: 4
            property alias tab: t
            Tab { id: t; title: "A folder with a long title" }
        }
    }

    TestCase {
        name: "FolderTab"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 690, 390) }

        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        // How many popups the window shows: their items sit on the window's overlay while open.
        function open_popups() {
            const overlay = tc.T.Overlay.overlay
            let n = 0
            for (let i = 0; i < overlay.children.length; ++i)
                if (overlay.children[i].visible) ++n
            return n
        }

        function test_width_data() {
            return [
                { tag: "empty", title: "" },
                { tag: "short", title: "A001" },
                { tag: "long", title: "A very long folder title that is never shortened with an ellipsis" },
            ]
        }
        function test_width(data) {
            const t = createTemporaryObject(tabC, tc, { title: data.title })
            const title = find(t, "title")
            fuzzyCompare(t.implicitWidth, title.implicitWidth + 100, 0.01)
            fuzzyCompare(t.Layout.minimumWidth, title.implicitWidth + 100, 0.01)
            if (data.title === "") compare(t.implicitWidth, 100)
            compare(t.height, 32)
            compare(title.font.weight, 600)
            compare(title.height, 32)
            verify(!title.truncated)
            compare(title.elide, Text.ElideNone)
            fuzzyCompare(title.mapToItem(t, 0, 0).x, 36, 1)
            fuzzyCompare(find(t, "info").mapToItem(t, 0, 0).x, t.width - 56, 1)
            fuzzyCompare(find(t, "close").mapToItem(t, 0, 0).x, t.width - 28, 1)
            compare(find(t, "info").mapToItem(t, 0, 0).y, 6)
        }

        function test_never_narrower_than_its_title() {
            const s = createTemporaryObject(stripC, tc)
            verify(s.tab.width >= find(s.tab, "title").implicitWidth + 100 - 0.01)
        }

        function test_looks_data() {
            return [
                { tag: "inactive, slot 3", active: false, slot: 3, hover: false, face: "tab_color_3", outline: 0, bar: false },
                { tag: "inactive hovered", active: false, slot: 3, hover: true, face: "control_hover", outline: 0, bar: false },
                { tag: "inactive, no slot", active: false, slot: 0, hover: false, face: "transparent", outline: 0, bar: false },
                { tag: "active, slot 5", active: true, slot: 5, hover: false, face: "surface", outline: 1, bar: true, tint: "tab_color_5" },
                { tag: "active ignores hover", active: true, slot: 1, hover: true, face: "surface", outline: 1, bar: true, tint: "tab_color_1" },
                { tag: "active, no slot", active: true, slot: 0, hover: false, face: "surface", outline: 1, bar: false },
                { tag: "active, slot out of range", active: true, slot: 9, hover: false, face: "surface", outline: 1, bar: false },
            ]
        }
        function test_looks(data) {
            const t = createTemporaryObject(tabC, tc, { active: data.active, color_slot: data.slot })
            const bar = find(t, "bar")
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 690, 390)
                if (data.hover) mouseMove(t, 20, 16)
                const face = data.face === "transparent" ? "transparent" : Theme[data.face]
                verify(Qt.colorEqual(t.color, face), "face " + (dark ? "dark" : "light"))
                compare(t.border.width, data.outline)
                verify(Qt.colorEqual(t.border.color, Theme.border))
                compare(bar.visible, data.bar)
                if (data.bar) {
                    const tint = Theme[data.tint]
                    verify(Qt.colorEqual(bar.fill, Qt.rgba(tint.r, tint.g, tint.b, 0.9)), "bar in the tint at 0.9")
                }
            }
        }

        function test_tints() {
            const t = createTemporaryObject(tabC, tc)
            for (let slot = 1; slot <= 6; ++slot) {
                t.color_slot = slot
                verify(Qt.colorEqual(t.tint, Theme["tab_color_" + slot]))
            }
            t.color_slot = 3
            verify(Qt.colorEqual(t.color, "#244d876b"))
            Theme.dark = true
            verify(Qt.colorEqual(t.color, "#384d876b"))
        }

        function test_buttons() {
            const t = createTemporaryObject(tabC, tc)
            const selected = createTemporaryObject(selectSpyC, tc, { target: t })
            const closed = createTemporaryObject(closeSpyC, tc, { target: t })
            const info = find(t, "info"), close = find(t, "close")
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(info, 10, 10)
                verify(Qt.colorEqual(info.color, Theme.control_pressed))
                verify(Qt.colorEqual(close.color, "transparent"))
                verify(Qt.colorEqual(info.children[0].color, Theme.text_secondary))
                verify(Qt.colorEqual(close.children[0].color, Theme.text))
                mouseMove(close, 10, 10)
                verify(Qt.colorEqual(close.color, Theme.control_pressed))
            }
            mouseClick(close, 10, 10)
            compare(closed.count, 1)
            mouseClick(info, 10, 10)
            compare(selected.count, 0, "neither button selects the tab")
            mouseClick(t, 20, 16)
            compare(selected.count, 1)
            compare(closed.count, 1)
        }

        function test_popup() {
            const t = createTemporaryObject(tabC, tc)
            const revealed = createTemporaryObject(revealSpyC, tc, { target: t })
            const selected = createTemporaryObject(selectSpyC, tc, { target: t })
            mouseClick(find(t, "info"), 10, 10)
            compare(open_popups(), 1)
            const p = t.popup
            verify(p.opened)
            compare([p.x, p.y, p.width], [0, 36, 480])
            const heading = find(p.contentItem, "heading"), path = find(p.contentItem, "path")
            const button = find(p.contentItem, "reveal")
            compare(heading.text, "Folder")
            compare(path.text, "/Volumes/SHUTTLE/Day 3/A001")
            compare(button.text, Qt.platform.os === "windows" ? "Show in Explorer"
                               : Qt.platform.os === "osx" ? "Show in Finder" : "Show in File Manager")
            compare(button.height, 32)
            compare(button.x, 0)
            fuzzyCompare(p.height, heading.height + path.height + 72, 1)
            compare(heading.mapToItem(p.contentItem, 0, 0).x, 12)
            for (const dark of [false, true]) {
                Theme.dark = dark
                const card = p.background.children[1]
                verify(Qt.colorEqual(card.color, Theme.popup))
                verify(Qt.colorEqual(card.border.color, Theme.border))
                verify(Qt.colorEqual(heading.color, Theme.text_secondary))
            }
            mouseClick(path, 5, 5)
            verify(p.opened, "a click inside leaves it open")
            mouseClick(find(t, "info"), 10, 10)
            compare(open_popups(), 1, "a second click replaces the popup")
            verify(t.popup !== p)
            verify(t.popup.opened)
            mouseClick(tc, 600, 380)
            compare(open_popups(), 0, "a press outside closes it")
            compare(t.popup, null)
            compare(revealed.count, 0)
            compare(selected.count, 0)
        }

        function test_reveal_closes_first() {
            const t = createTemporaryObject(tabC, tc)
            const revealed = createTemporaryObject(revealSpyC, tc, { target: t })
            let open_at_reveal = null
            t.reveal.connect(() => open_at_reveal = open_popups())
            mouseClick(find(t, "info"), 10, 10)
            const button = find(t.popup.contentItem, "reveal")
            mouseClick(button, 10, 10)
            compare(revealed.count, 1)
            compare(open_at_reveal, 0, "closed before reveal is raised")
            compare(t.popup, null)
        }

        function test_long_path_wraps() {
            const t = createTemporaryObject(tabC, tc, { path: "/Volumes/" + "X".repeat(200) })
            mouseClick(find(t, "info"), 10, 10)
            const p = t.popup
            const path = find(p.contentItem, "path")
            verify(path.lineCount > 1)
            compare(path.width, 456)
            compare(p.width, 480)
            fuzzyCompare(p.height, find(p.contentItem, "heading").height + path.height + 72, 1)
            p.close()
        }

        function test_accessibility() {
            const t = createTemporaryObject(tabC, tc)
            const info = find(t, "info")
            compare(Probe.role(info), 0x2B)
            compare(Probe.name(info), "Folder info")
            compare(Probe.actions(info), ["Press"])
            verify(Probe.press(info))
            compare(open_popups(), 1, "the default action opens the popup")
            const p = t.popup
            compare(Probe.role(find(t, "title")), 0x29)
            compare(Probe.name(find(t, "title")), "Day 3 — A cam")
            compare(Probe.role(info.children[0]), 0x28)
            compare(Probe.name(find(p.contentItem, "reveal")), find(p.contentItem, "reveal").text)
            compare(Probe.name(find(p.contentItem, "path")), "/Volumes/SHUTTLE/Day 3/A001")
            p.close()
            // The close button: one Press action, named after the tab, which closes it.
            const close = find(t, "close")
            compare(Probe.role(close), 0x2B)
            compare(Probe.name(close), "Close Day 3 \u2014 A cam")
            compare(Probe.actions(close), ["Press"])
            let closed = 0
            t.close.connect(() => ++closed)
            verify(Probe.press(close))
            compare(closed, 1, "the default action closes the tab")
        }
    }
}
