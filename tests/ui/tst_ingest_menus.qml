import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Ingest window's Source, Destination and Backup option menus and the folder popup of the
// "Choose folder…" tile, driven through the window's IngestDialog interface: the entries each
// state shows, what choosing one raises, where the menus open and that their entries follow the
// window while they are shown. With KORVEL_UI_SHOTS set, each menu is saved in both appearances
// (ingest_menu_*.png).
Item {
    id: tc
    width: 200
    height: 100

    Component { id: apiC; IngestDialog {} }
    Component { id: winC; IngestWindow {} }

    TestCase {
        id: test
        name: "IngestMenus"
        when: windowShown

        property var api: null
        property var win: null

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function part(name) { return find(win.contentItem, name) }
        function in_window(item) {
            const p = item.mapToItem(null, 0, 0)
            return { x: p.x, y: p.y, width: item.width, height: item.height }
        }

        function open_window() {
            api = createTemporaryObject(apiC, tc)
            win = createTemporaryObject(winC, null, { api: api })
            win.width = 1280
            win.height = 840
            win.show()
            win.requestActivate()
            waitForRendering(win.contentItem)
        }
        function cleanup() {
            Theme.dark = false
            if (win) {
                win.close()
                win.destroy()
                wait(0)
            }
            win = null
            api = null
        }

        // The menu of a pane, opened through its area.
        function open_menu(pane, x, y) {
            const area = part(pane + "_menu_area")
            area.show(x === undefined ? 10 : x, y === undefined ? 10 : y)
            tryVerify(() => area.open_menu && area.open_menu.opened, 2000)
            return area.open_menu
        }
        function close_menu(pane) {
            const area = part(pane + "_menu_area")
            if (area.open_menu) area.open_menu.close()
            tryVerify(() => area.open_menu === null, 2000)
        }
        // The entries a menu shows: "-" for a rule, "Title >" for a submenu, "[x] " / "[ ] " in
        // front of a checkable entry, " (off)" after a disabled one.
        function present(it) { return it.shown !== undefined ? it.shown && it.height > 0 : it.visible }
        function entries(menu) {
            const out = []
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i)
                if (!it || !present(it)) continue
                if (it.subMenu === undefined) {
                    out.push("-")
                    continue
                }
                let t = it.subMenu ? it.subMenu.title + " >" : it.text
                if (it.checkable) t = (it.checked ? "[x] " : "[ ] ") + t
                if (!it.enabled) t += " (off)"
                out.push(t)
            }
            return out
        }
        function entry(menu, text) {
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i)
                if (it && present(it) && (it.text === text || (it.subMenu && it.subMenu.title === text))) return it
            }
            return null
        }
        function submenu(menu, title) { return entry(menu, title).subMenu }

        function setup(state) {
            for (const k in state) api[k] = state[k]
        }

        // ---- Entries per state ----

        function test_backup_menu_data() {
            return [
                { tag: "cloud Backup", state: { backup_is_cloud: true, backup_on_volume: false },
                  want: ["Remove from destinations"] },
                { tag: "cloud Backup with a stale volume flag", state: { backup_is_cloud: true, backup_on_volume: true },
                  want: ["Remove from destinations"] },
                { tag: "folder on no volume", state: { backup_on_volume: false },
                  want: ["Change folder…", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "folder on a volume with no name", state: { backup_on_volume: true, backup_volume: "" },
                  want: ["Change folder…", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "folder on a volume", state: { backup_on_volume: true, backup_volume: "RAID" },
                  want: ["Change folder…", "-", "Remove from destinations", "-", "Check health…", "Eject 'RAID'", "Show in File Manager"] },
                { tag: "folder on another drive than its own", state: { backup_elsewhere: "Use it on DATA2" },
                  want: ["Use it on DATA2", "Change folder…", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "busy", state: { backup_on_volume: true, backup_volume: "RAID", busy: true },
                  want: ["Change folder…", "-", "Remove from destinations", "-", "Check health…", "Eject 'RAID' (off)", "Show in File Manager"] },
            ]
        }
        function test_backup_menu(data) {
            open_window()
            setup(data.state)
            api.has_backup = true
            compare(entries(open_menu("backup")), data.want)
        }

        function test_source_menu_data() {
            const top = ["Transfer options…", "Shift times…", "Media types >", "Source folder >", "-", "Remove from sources", "-"]
            return [
                { tag: "folder source", state: { source_on_volume: false },
                  want: top.concat(["Show in File Manager"]) },
                { tag: "card source with no name", state: { source_on_volume: true, source_volume: "" },
                  want: top.concat(["Show in File Manager"]) },
                { tag: "card source", state: { source_on_volume: true, source_volume: "A7S_CARD_A" },
                  want: top.concat(["Eject 'A7S_CARD_A'", "Show in File Manager"]) },
                { tag: "card source while busy", state: { source_on_volume: true, source_volume: "A7S_CARD_A", busy: true },
                  want: top.concat(["Eject 'A7S_CARD_A' (off)", "Show in File Manager"]) },
            ]
        }
        function test_source_menu(data) {
            open_window()
            setup(data.state)
            api.has_source = true
            compare(entries(open_menu("source")), data.want)
        }

        function test_source_submenus() {
            open_window()
            api.has_source = true
            api.photos_label = "Photos (1,204)"
            api.audio_on = false
            const menu = open_menu("source")
            const types = submenu(menu, "Media types")
            compare(entries(types), ["[x] Photos (1,204)", "[x] Video", "[ ] Audio", "-", "Select all", "Photos only"])
            compare(entry(types, "Video").icon_name, "kind_video")
            compare(entry(types, "Select all").icon_name, "")
            const folders = submenu(menu, "Source folder")
            compare(entries(folders), ["[x] Whole card"], "no sub-folder: no rule")
            // The entries follow the window while the menu is shown.
            api.subfolders = ["DCIM", "PRIVATE", "M4ROOT"]
            api.source_subfolder = "PRIVATE"
            api.whole_label = "Whole drive"
            compare(entries(folders), ["[ ] Whole drive", "-", "[ ] DCIM", "[x] PRIVATE", "[ ] M4ROOT"])
            api.source_subfolder = "PRIVATE/"
            compare(entries(folders), ["[ ] Whole drive", "-", "[ ] DCIM", "[ ] PRIVATE", "[ ] M4ROOT"], "exact text only")
            api.subfolders = ["CLIPS"]
            compare(entries(folders), ["[ ] Whole drive", "-", "[ ] CLIPS"])
            api.source_on_volume = true
            api.source_volume = "SD"
            compare(entries(menu).slice(-2), ["Eject 'SD'", "Show in File Manager"])
        }

        function test_destination_menu_data() {
            return [
                { tag: "cloud Primary", state: { dest_is_cloud: true, dest_on_volume: true, dest_volume: "X" },
                  want: ["Remove from destinations"] },
                { tag: "folder on no volume", state: { dest_on_volume: false },
                  want: ["Destination folder >", "Verification >", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "folder on another drive than its own", state: { dest_elsewhere: "Use it on DATA2" },
                  want: ["Use it on DATA2", "Destination folder >", "Verification >", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "folder on a volume with no name", state: { dest_on_volume: true, dest_volume: "" },
                  want: ["Destination folder >", "Verification >", "-", "Remove from destinations", "-", "Check health…", "Show in File Manager"] },
                { tag: "folder on a volume while busy", state: { dest_on_volume: true, dest_volume: "SHUTTLE", busy: true },
                  want: ["Destination folder >", "Verification >", "-", "Remove from destinations", "-", "Check health…", "Eject 'SHUTTLE' (off)", "Show in File Manager"] },
            ]
        }
        function test_destination_menu(data) {
            open_window()
            setup(data.state)
            api.has_dest = true
            compare(entries(open_menu("primary")), data.want)
        }

        function test_destination_submenus_data() {
            const five = ["/Volumes/SHUTTLE/Day 1", "/Volumes/SHUTTLE/Day 2", "/Volumes/SHUTTLE/Day 3/",
                          "/Volumes/SHUTTLE/Day 3", "/Volumes/SHUTTLE/Day 4"]
            return [
                { tag: "no recents", recents: [], path: "/Volumes/SHUTTLE/Day 3", mode: 2,
                  folders: ["Browse…", "-", "Clear recents (off)"],
                  modes: ["[ ] Transfer (sizes only)", "[ ] Source", "[x] Source and destination"] },
                { tag: "five recents, verification 1", recents: five, path: "/Volumes/SHUTTLE/Day 3", mode: 1,
                  folders: ["Browse…", "-", "[ ] /Volumes/SHUTTLE/Day 1", "[ ] /Volumes/SHUTTLE/Day 2",
                            "[ ] /Volumes/SHUTTLE/Day 3/", "[x] /Volumes/SHUTTLE/Day 3", "[ ] /Volumes/SHUTTLE/Day 4",
                            "-", "Clear recents"],
                  modes: ["[ ] Transfer (sizes only)", "[x] Source", "[ ] Source and destination"] },
                { tag: "seven rows are all shown", recents: five.concat(["/a", "/b"]), path: "", mode: 0,
                  folders: ["Browse…", "-"].concat(five.concat(["/a", "/b"]).map((p) => "[ ] " + p)).concat(["-", "Clear recents"]),
                  modes: ["[x] Transfer (sizes only)", "[ ] Source", "[ ] Source and destination"] },
                { tag: "a mode outside 0 to 2", recents: [], path: "", mode: 5,
                  folders: ["Browse…", "-", "Clear recents (off)"],
                  modes: ["[ ] Transfer (sizes only)", "[ ] Source", "[ ] Source and destination"] },
            ]
        }
        function test_destination_submenus(data) {
            open_window()
            api.recent_dests = data.recents
            api.dest_path = data.path
            api.verification = data.mode
            api.has_dest = true
            const menu = open_menu("primary")
            compare(entries(submenu(menu, "Destination folder")), data.folders)
            compare(entries(submenu(menu, "Verification")), data.modes)
        }

        // ---- Choosing ----

        function test_choosing_raises_one_callback() {
            open_window()
            const calls = []
            api.source_action.connect((a) => calls.push("source " + a))
            api.dest_action.connect((a) => calls.push("dest " + a))
            api.backup_action.connect((a) => calls.push("backup " + a))
            api.open_health.connect((d) => calls.push("health " + d))
            api.open_options.connect(() => calls.push("options"))
            api.open_shift.connect(() => calls.push("shift"))
            api.toggle_type.connect((t) => calls.push("toggle " + t))
            api.set_types.connect((t) => calls.push("types " + t))
            api.choose_subfolder.connect((f) => calls.push("subfolder '" + f + "'"))
            api.choose_recent_dest.connect((p) => calls.push("recent " + p))
            api.options_changed.connect(() => calls.push("changed " + api.verification))
            api.has_source = true
            api.source_on_volume = true
            api.source_volume = "A7S_CARD_A"
            api.subfolders = ["DCIM"]
            api.has_dest = true
            api.dest_on_volume = true
            api.dest_volume = "SHUTTLE"
            api.recent_dests = ["/Volumes/SHUTTLE/Day 3"]
            api.verification = 1
            api.has_backup = true
            api.backup_on_volume = true
            api.backup_volume = "RAID"
            api.dest_elsewhere = "Use it on DATA2"
            api.backup_elsewhere = "Use it on DATA3"
            const cases = [
                ["primary", [], "Use it on DATA2", "dest use-there"],
                ["backup", [], "Use it on DATA3", "backup use-there"],
                ["source", [], "Transfer options…", "options"], ["source", [], "Shift times…", "shift"],
                ["source", ["Media types"], "Photos", "toggle 0"], ["source", ["Media types"], "Video", "toggle 1"],
                ["source", ["Media types"], "Audio", "toggle 2"], ["source", ["Media types"], "Select all", "types all"],
                ["source", ["Media types"], "Photos only", "types photos"],
                ["source", ["Source folder"], "Whole card", "subfolder ''"], ["source", ["Source folder"], "DCIM", "subfolder 'DCIM'"],
                ["source", [], "Remove from sources", "source remove"], ["source", [], "Eject 'A7S_CARD_A'", "source eject"],
                ["source", [], "Show in File Manager", "source reveal"],
                ["primary", ["Destination folder"], "Browse…", "dest browse"],
                ["primary", ["Destination folder"], "/Volumes/SHUTTLE/Day 3", "recent /Volumes/SHUTTLE/Day 3"],
                ["primary", ["Destination folder"], "Clear recents", "dest clear-recents"],
                ["primary", ["Verification"], "Transfer (sizes only)", "changed 0"],
                ["primary", ["Verification"], "Source and destination", "changed 2"],
                ["primary", [], "Remove from destinations", "dest remove"], ["primary", [], "Check health…", "health 0"],
                ["primary", [], "Eject 'SHUTTLE'", "dest eject"], ["primary", [], "Show in File Manager", "dest reveal"],
                ["backup", [], "Change folder…", "backup browse"], ["backup", [], "Remove from destinations", "backup remove"],
                ["backup", [], "Check health…", "health 1"], ["backup", [], "Eject 'RAID'", "backup eject"],
                ["backup", [], "Show in File Manager", "backup reveal"],
            ]
            for (const c of cases) {
                let menu = open_menu(c[0])
                for (const title of c[1]) {
                    const holder = entry(menu, title)
                    mouseClick(holder)
                    tryVerify(() => holder.subMenu.opened, 2000)
                    menu = holder.subMenu
                }
                const it = entry(menu, c[2])
                verify(it, c[2])
                const before = calls.length
                mouseClick(it)
                compare(calls.slice(before), [c[3]], c[0] + ": " + c[2])
                tryVerify(() => part(c[0] + "_menu_area").open_menu === null, 2000, "choosing closes the menu")
            }
            compare(api.verification, 2, "the menu wrote the mode before the callback")
        }

        // ---- Where they open ----

        function test_menu_anchors() {
            open_window()
            api.has_source = true
            api.has_dest = true
            api.has_backup = true
            waitForRendering(win.contentItem)
            const cases = [["source", "source_options", "source_pane", 0],
                           ["primary", "primary_options", "primary_pane", 24 - 240],
                           ["backup", "backup_options", "backup_pane", 24 - 240]]
            for (const c of cases) {
                const button = part(c[1]).item
                const pane = part(c[2])
                mouseClick(button)
                const area = part(c[0] + "_menu_area")
                tryVerify(() => area.open_menu && area.open_menu.opened, 2000)
                const m = area.open_menu
                compare([m.x, m.y], [pane.width - 36 + c[3], 40], c[0])
                const r = in_window(m.contentItem.parent)
                const b = in_window(button)
                compare(r.y, b.y + 24 + 4, "4 px below the button")
                if (c[3] === 0) compare(r.x, b.x, "the Source menu starts at the button")
                else compare(m.width, 240, "a 240-px menu that ends at the button's right edge")
                if (c[3] !== 0) compare(r.x + 240, b.x + 24)
                // A second opening closes the first.
                area.show(5, 5)
                tryVerify(() => !m || !m.visible, 2000)
                tryVerify(() => area.open_menu && area.open_menu !== m && area.open_menu.opened, 2000)
                compare([area.open_menu.x, area.open_menu.y], [5, 5])
                close_menu(c[0])
            }
        }

        // ---- Folder popup ----

        function test_folder_popup() {
            open_window()
            const chosen = []
            api.choose_folder.connect((t) => chosen.push(t))
            const tile = part("choose_folder")
            mouseClick(tile)
            tryVerify(() => tile.open_menu && tile.open_menu.opened, 2000)
            const popup = tile.open_menu
            compare([popup.x, popup.y, popup.width, popup.height], [8, 112, 230, 64])
            const panel = find(popup.background, "panel")
            compare(panel.radius, 10)
            for (const dark of [true, false]) {
                Theme.dark = dark
                verify(Qt.colorEqual(panel.color, dark ? "#2c2c2e" : "#ffffff"))
                verify(Qt.colorEqual(panel.border.color, dark ? "#38383a" : "#d1d1d1"))
            }
            const rows = [find(popup.contentItem, "row_source"), find(popup.contentItem, "row_destination")]
            compare(rows.map((r) => [r.x, r.y, r.width, r.height, r.text]),
                    [[4, 4, 222, 28, "Choose source folder…"], [4, 32, 222, 28, "Choose destination folder…"]])
            compare(Probe.role(rows[0]), 0x2B)
            compare(Probe.name(rows[1]), "Choose destination folder…")
            // A second click on the tile closes the popup and opens a new one in its place.
            mouseClick(tile)
            tryVerify(() => tile.open_menu && tile.open_menu !== popup && tile.open_menu.opened, 2000)
            const second = tile.open_menu
            mouseClick(find(second.contentItem, "row_source"))
            compare(chosen, [0])
            tryVerify(() => tile.open_menu === null, 2000)
            mouseClick(tile)
            tryVerify(() => tile.open_menu && tile.open_menu.opened, 2000)
            verify(Probe.press(find(tile.open_menu.contentItem, "row_destination")))
            compare(chosen, [0, 1], "the accessible action chooses as a click does")
            tryVerify(() => tile.open_menu === null, 2000)
            // A click elsewhere closes it without choosing.
            mouseClick(tile)
            tryVerify(() => tile.open_menu && tile.open_menu.opened, 2000)
            mouseClick(win.contentItem, 600, 780)
            tryVerify(() => tile.open_menu === null, 2000)
            compare(chosen, [0, 1])
        }

        // ---- Looking at them ----

        function test_shots() {
            open_window()
            api.has_source = true
            api.source_name = "A7S_CARD_A"
            api.source_kind = 1
            api.source_on_volume = true
            api.source_volume = "A7S_CARD_A"
            api.subfolders = ["DCIM", "PRIVATE"]
            api.photos_label = "Photos (1,204)"
            api.video_label = "Video (12)"
            api.audio_on = false
            api.has_dest = true
            api.dest_name = "Day 3"
            api.dest_path = "/Volumes/SHUTTLE/Day 3"
            api.dest_is_folder = true
            api.dest_on_volume = true
            api.dest_volume = "SHUTTLE"
            api.recent_dests = ["/Volumes/SHUTTLE/Day 2", "/Volumes/SHUTTLE/Day 3"]
            api.verification = 1
            api.has_backup = true
            api.backup_name = "Studio bucket"
            api.backup_is_cloud = true
            for (const dark of [true, false]) {
                Theme.dark = dark
                const scheme = dark ? "dark" : "light"
                for (const c of [["source", "source_options", "Media types"], ["primary", "primary_options", "Destination folder"],
                                 ["backup", "backup_options", ""]]) {
                    mouseClick(part(c[1]).item)
                    const area = part(c[0] + "_menu_area")
                    tryVerify(() => area.open_menu && area.open_menu.opened, 2000)
                    if (c[2] !== "") {
                        const holder = entry(area.open_menu, c[2])
                        mouseClick(holder)
                        tryVerify(() => holder.subMenu.opened, 2000)
                    }
                    waitForRendering(win.contentItem)
                    Probe.shot(win.contentItem, "ingest_menu_" + c[0] + "_" + scheme)
                    close_menu(c[0])
                }
                const tile = part("choose_folder")
                mouseClick(tile)
                tryVerify(() => tile.open_menu && tile.open_menu.opened, 2000)
                waitForRendering(win.contentItem)
                Probe.shot(win.contentItem, "ingest_menu_folder_" + scheme)
                tile.open_menu.close()
                tryVerify(() => tile.open_menu === null, 2000)
            }
        }
    }
}
