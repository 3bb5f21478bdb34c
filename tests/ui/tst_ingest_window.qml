import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Ingest window's page, driven through its IngestDialog interface with stand-in handlers:
// the Start rule, Escape, drops from outside the window, the layout at the two reference sizes,
// the source card, the destination cards and the header. With KORVEL_UI_SHOTS set, the window
// is saved in its main states in both appearances (ingest_*.png), also with a tile's menu open
// and at the smallest size.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: apiC; IngestDialog {} }
    Component { id: winC; IngestWindow {} }
    Component { id: spyC; SignalSpy {} }

    function rec(type, fields) { return Probe.record("korvel::bridge::" + type, fields) }
    function volume(index, name, fields) {
        const f = { name: name, detail: "12.3 GB free", index: index }
        for (const k in fields) f[k] = fields[k]
        return rec("VolumeTile", f)
    }
    function type_row(title) {
        return rec("TypeRow", { title: title, summary: "1,204 · 38.2 GB", folder: "/Volumes/SHUTTLE/Day 3",
                                template: title + " template", kind: 0 })
    }

    TestCase {
        id: test
        name: "IngestWindow"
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
        function all(item, name, out) {
            if (!item) return out
            if (item.objectName === name) out.push(item)
            for (let i = 0; i < item.children.length; ++i) all(item.children[i], name, out)
            return out
        }
        function part(name) { return find(win.contentItem, name) }
        function loaded(name) { const l = part(name); return l && l.active && l.item ? l.item : null }
        function in_window(item) {
            const p = item.mapToItem(null, 0, 0)
            return { x: p.x, y: p.y, width: item.width, height: item.height }
        }
        function lit(face) { return face.border.width === 2 && Qt.colorEqual(face.color, Theme.accent_soft)
                                    && Qt.colorEqual(face.border.color, Theme.accent) }
        function idle_zone(zone) {
            const o = find(zone, "outline")
            return o.border.width === 1 && Qt.colorEqual(o.color, "transparent")
                   && Qt.colorEqual(o.border.color, Theme.border_hover)
        }
        function idle_card(card) {
            return card.border.width === 1 && Qt.colorEqual(card.color, Theme.surface)
                   && Qt.colorEqual(card.border.color, Theme.border_hover)
        }
        function spy(target, signal) { return createTemporaryObject(spyC, tc, { target: target, signalName: signal }) }

        function open_window(width, height) {
            api = createTemporaryObject(apiC, tc)
            win = createTemporaryObject(winC, null, { api: api })
            win.width = width
            win.height = height
            win.show()
            win.requestActivate()
            waitForRendering(win.contentItem)
        }
        function settle() { waitForRendering(win.contentItem) }

        function cleanup() {
            Theme.dark = false
            if (api) IngestStandIn.clear(api)
            // The window goes first: its bindings read the interface until it is gone.
            if (win) {
                win.close()
                win.destroy()
                wait(0)
            }
            win = null
            api = null
        }

        // ---- A fresh window ----

        function test_fresh_window() {
            open_window(1280, 840)
            compare(api.job_line, "No jobs running")
            compare(api.drag_tile, -1)
            compare(api.reveal_label, "Show in File Manager")
            for (const n of ["source_zone", "primary_zone", "backup_zone"]) verify(loaded(n), n)
            for (const n of ["source_card", "primary_card", "backup_card", "source_options",
                             "primary_options", "backup_options", "new_chip", "retry", "template_note",
                             "message"]) {
                compare(loaded(n), null, n)
            }
            compare(loaded("preview_note").text, "", "an empty first note line, still there")
            compare(loaded("preview_note").height, 96)
            compare(part("job_line").text, "No jobs running")
            compare(part("title").text, "New ingest")
            compare(part("title").font.pixelSize, 19)
            compare(part("source_hint").text, "")
            verify(!part("start_button").enabled)
            compare(Probe.name(part("start_button")), "Start ingest")
            for (const n of ["source_menu_area", "primary_menu_area", "backup_menu_area"]) {
                verify(!part(n).enabled, n + ": no menu before a place is chosen")
            }
            // The drop zones' texts.
            const texts = [["source_zone", "Drop a card, drive or folder here", "Or click a volume and choose Use as source"],
                           ["primary_zone", "Drop a volume here", "Or choose a folder"],
                           ["backup_zone", "No backup drive", "Drop a volume here to add one"]]
            for (const t of texts) {
                const z = loaded(t[0])
                compare(find(z, "headline").text, t[1])
                compare(find(z, "hint").text, t[2])
                compare(Probe.role(find(z, "headline")), 0x29)
                compare(Probe.name(find(z, "hint")), t[2])
                compare(Probe.role(find(z, "outline")), 0, "the outline is not exposed")
                verify(idle_zone(z))
            }
            compare([loaded("source_zone").height, loaded("primary_zone").height, loaded("backup_zone").height],
                    [140, 120, 100])
            // The job indicator is an outline while no job runs, a filled dot while one does.
            const dot = part("job_dot")
            compare([dot.width, dot.height, dot.radius], [12, 12, 6])
            verify(Qt.colorEqual(dot.color, "transparent"))
            compare(dot.border.width, 1.5)
            verify(Qt.colorEqual(dot.border.color, Theme.text_secondary))
            api.jobs_active = true
            verify(Qt.colorEqual(dot.color, Theme.accent))
            compare(dot.border.width, 0)
            compare(in_window(dot).y, 22)
        }

        // ---- Start ingest ----

        function test_start_rule_data() {
            return [
                { tag: "everything in place", source: true, dest: true, rows: 1, note: "", busy: false, on: true },
                { tag: "no backup needed, two rows", source: true, dest: true, rows: 2, note: "", busy: false, on: true },
                { tag: "no source", source: false, dest: true, rows: 1, note: "", busy: false, on: false },
                { tag: "no Primary", source: true, dest: false, rows: 1, note: "", busy: false, on: false },
                { tag: "nothing to copy", source: true, dest: true, rows: 0, note: "", busy: false, on: false },
                { tag: "template problem", source: true, dest: true, rows: 1, note: "Photos folder template: unknown token {x}", busy: false, on: false },
                { tag: "preparing", source: true, dest: true, rows: 1, note: "", busy: true, on: false },
            ]
        }
        function test_start_rule(data) {
            open_window(1280, 840)
            const starts = spy(api, "start_ingest")
            const opens = spy(api, "open_options")
            api.has_source = data.source
            api.has_dest = data.dest
            const rows = []
            for (let i = 0; i < data.rows; ++i) rows.push(tc.type_row(["Photos", "Video"][i]))
            IngestStandIn.set_rows(api, rows)
            api.template_note = data.note
            api.busy = data.busy
            settle()
            const start = part("start_button")
            compare(start.enabled, data.on)
            mouseClick(start)
            compare(starts.count, data.on ? 1 : 0)
            mouseClick(part("options_button"))
            compare(opens.count, 1, "Transfer options… is always there")
        }

        // ---- Escape ----

        function test_escape_order_data() {
            return [
                { tag: "no sheet", open: [], call: "escape" },
                { tag: "health and options", open: ["health_open", "options_open"], call: "close_health" },
                { tag: "all four", open: ["health_open", "options_open", "folders_open", "shift_open"], call: "close_health" },
                { tag: "options and folders", open: ["options_open", "folders_open"], call: "close_options" },
                { tag: "folders and shift", open: ["folders_open", "shift_open"], call: "close_folders" },
                { tag: "shift alone", open: ["shift_open"], call: "close_shift" },
            ]
        }
        function test_escape_order(data) {
            open_window(1280, 840)
            const calls = []
            api.close_health.connect(() => calls.push("close_health"))
            api.close_options.connect((done) => calls.push("close_options " + done))
            api.close_folders.connect((done) => calls.push("close_folders " + done))
            api.close_shift.connect((done) => calls.push("close_shift " + done))
            api.escape.connect(() => calls.push("escape"))
            for (const f of data.open) api[f] = true
            verify(Probe.key(win.contentItem, Qt.Key_Escape, "\u001b"), "Escape is always taken")
            const want = data.call === "escape" || data.call === "close_health" ? data.call : data.call + " false"
            compare(calls, [want])
        }

        function test_escape_closes_one_sheet_at_a_time() {
            open_window(1280, 840)
            const calls = []
            // Stand-in controller: closing a sheet clears its flag.
            api.close_health.connect(() => { calls.push("health"); api.health_open = false })
            api.close_options.connect((done) => { calls.push("options " + done); api.options_open = false })
            api.escape.connect(() => calls.push("escape"))
            api.health_open = true
            api.options_open = true
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["health"])
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["health", "options false"])
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["health", "options false", "escape"])
            // Other keys pass on, and never reach the Escape routine.
            verify(!Probe.key(win.contentItem, Qt.Key_Return, "\r"), "Return passes on")
            verify(!Probe.key(win.contentItem, Qt.Key_A, "a"), "a letter passes on")
            Probe.key(win.contentItem, Qt.Key_Tab, "\t")
            compare(calls.length, 3)
            // Escape also reaches the page while the Project field has the keyboard focus, and
            // after a sheet handed the focus back to the page.
            const field = part("project")
            mouseClick(field, 40, 16)
            verify(field.has_focus)
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls, ["health", "options false", "escape", "escape"])
            win.focus_page()
            verify(!field.has_focus)
            verify(part("page_focus").activeFocus)
            Probe.key(win.contentItem, Qt.Key_Escape, "\u001b")
            compare(calls.length, 5)
        }

        // ---- Project field ----

        function test_project_field_writes_the_property_before_it_reports() {
            open_window(1280, 840)
            const seen = []
            api.project_edited.connect(() => seen.push(api.project))
            const field = part("project")
            compare(field.width, 320)
            compare(field.height, 32)
            compare(field.placeholder, "e.g. Your Project")
            mouseClick(field, 40, 16)
            Probe.key(win.contentItem, Qt.Key_A, "a")
            Probe.key(win.contentItem, Qt.Key_B, "b")
            compare(seen, ["a", "ab"])
            compare(api.project, "ab")
            api.project = "Night shoot"
            compare(field.text, "Night shoot", "the controller fills the field")
            Probe.key(win.contentItem, Qt.Key_Backspace, "\b")
            compare(api.project, "Night shoo")
            compare(seen.length, 3)
        }

        // ---- Drops ----

        // One folder is taken with no text or with the text a file manager writes beside it:
        // the folder's URL or path and a line end.
        function accept_like_the_controller() {
            const names = (text, url) => {
                const line = decodeURI(text.replace(/\r?\n$/, ""))
                return line === String(url) || "file://" + line === String(url)
            }
            IngestStandIn.accept_with(api, (zone, text, urls) =>
                text.startsWith("korvel-volume:") || (zone > 0 && text.startsWith("korvel-cloud:"))
                || (urls.length === 1 && (text === "" || names(text, urls[0]))))
        }

        function test_drops_data() {
            return [
                { tag: "volume on Sources", pane: "source_pane", zone: 0, text: "korvel-volume:/Volumes/CARD_A", urls: [], ok: true },
                { tag: "volume on Primary", pane: "primary_pane", zone: 1, text: "korvel-volume:/Volumes/SHUTTLE", urls: [], ok: true },
                { tag: "volume on Backup", pane: "backup_pane", zone: 2, text: "korvel-volume:/Volumes/RAID", urls: [], ok: true },
                { tag: "account on Sources", pane: "source_pane", zone: 0, text: "korvel-cloud:abc", urls: [], ok: false },
                { tag: "account on Primary", pane: "primary_pane", zone: 1, text: "korvel-cloud:abc", urls: [], ok: true },
                { tag: "folder on Backup", pane: "backup_pane", zone: 2, text: "", urls: ["file:///tmp/Day%203"], ok: true },
                { tag: "folder with its path as text", pane: "source_pane", zone: 0, text: "/tmp/Day 3\r\n", urls: ["file:///tmp/Day%203"], ok: true },
                { tag: "folder with its URL as text", pane: "primary_pane", zone: 1, text: "file:///tmp/Day%203\r\n", urls: ["file:///tmp/Day%203"], ok: true },
                { tag: "folder with other text", pane: "backup_pane", zone: 2, text: "Day 3", urls: ["file:///tmp/Day%203"], ok: false },
                { tag: "two folders", pane: "source_pane", zone: 0, text: "", urls: ["file:///tmp/a", "file:///tmp/b"], ok: false },
                { tag: "plain text", pane: "primary_pane", zone: 1, text: "hello", urls: [], ok: false },
                { tag: "move only", pane: "source_pane", zone: 0, text: "korvel-volume:/Volumes/CARD_A", urls: [], ok: false, actions: Qt.MoveAction },
            ]
        }
        function test_drops(data) {
            open_window(1280, 840)
            accept_like_the_controller()
            const drops = spy(api, "drop_on")
            const pane = part(data.pane)
            const zone = pane.children[0].item
            const actions = data.actions !== undefined ? data.actions : Qt.CopyAction | Qt.MoveAction
            const enter = Probe.drag_enter(pane, 30, 30, data.text, data.urls, actions)
            compare(enter.accepted, data.ok)
            if (data.ok) compare(enter.action, Qt.CopyAction)
            const move = Probe.drag_move(pane, 60, 40)
            compare(move.accepted, data.ok)
            compare(lit(find(zone, "outline")), data.ok, "lit exactly while it holds an accepted drag")
            Probe.drop(pane, 60, 40)
            compare(drops.count, data.ok ? 1 : 0, "a refused drop never reaches drop_on")
            if (data.ok) {
                compare(drops.signalArguments[0][0], data.zone)
                compare(drops.signalArguments[0][1], data.text)
                compare(drops.signalArguments[0][2].map(String), data.urls.map(decodeURI))
            }
            verify(idle_zone(zone), "idle after the drop")
        }

        // A pane under an open sheet takes no drag: the drop never reaches drop_on; once the
        // sheet is closed the same drop does.
        function test_no_drop_reaches_a_pane_under_a_sheet() {
            open_window(1280, 840)
            accept_like_the_controller()
            const drops = spy(api, "drop_on")
            const pane = part("source_pane")
            for (const sheet of ["health_open", "shift_open", "options_open", "folders_open"]) {
                api[sheet] = true
                waitForRendering(win.contentItem)
                compare(Probe.drag_enter(pane, 30, 30, "korvel-volume:/Volumes/CARD_A", [], Qt.CopyAction).accepted, false, sheet)
                Probe.drag_move(pane, 60, 40)
                Probe.drop(pane, 60, 40)
                compare(drops.count, 0, sheet)
                api[sheet] = false
                waitForRendering(win.contentItem)
            }
            verify(Probe.drag_enter(pane, 30, 30, "korvel-volume:/Volumes/CARD_A", [], Qt.CopyAction).accepted)
            Probe.drag_move(pane, 60, 40)
            Probe.drop(pane, 60, 40)
            compare(drops.count, 1)
        }

        function test_no_handler_refuses_every_drop() {
            open_window(1280, 840)
            const drops = spy(api, "drop_on")
            for (const n of ["source_pane", "primary_pane", "backup_pane"]) {
                const pane = part(n)
                compare(Probe.drag_enter(pane, 20, 20, "korvel-volume:/Volumes/A", [], Qt.CopyAction).accepted, false, n)
                Probe.drop(pane, 20, 20)
            }
            compare(drops.count, 0)
        }

        function test_every_move_asks_again() {
            open_window(1280, 840)
            let answer = true
            const asked = []
            IngestStandIn.accept_with(api, (zone, text, urls) => { asked.push(zone); return answer })
            const drops = spy(api, "drop_on")
            const pane = part("backup_pane")
            const zone = loaded("backup_zone")
            verify(Probe.drag_enter(pane, 20, 20, "korvel-volume:/Volumes/A", [], Qt.CopyAction).accepted)
            verify(lit(find(zone, "outline")))
            compare(asked, [2, 2], "asked on the entry and on the move that follows it")
            answer = false
            verify(!Probe.drag_move(pane, 30, 20).accepted)
            verify(idle_zone(zone), "refused on the move: idle again")
            compare(asked.length, 3)
            Probe.drop(pane, 30, 20)
            compare(drops.count, 0, "a drop after a refusing move does not reach drop_on")

            // Refused on entering, accepted on a later move.
            verify(!Probe.drag_enter(pane, 20, 20, "korvel-volume:/Volumes/A", [], Qt.CopyAction).accepted)
            verify(idle_zone(zone))
            answer = true
            const later = Probe.drag_move(pane, 40, 30)
            verify(later.accepted)
            compare(later.action, Qt.CopyAction)
            verify(lit(find(zone, "outline")))
            Probe.drop(pane, 40, 30)
            compare(drops.count, 1)
            compare(drops.signalArguments[0][0], 2)

            // A drag that leaves returns the pane to idle.
            verify(Probe.drag_enter(pane, 20, 20, "korvel-volume:/Volumes/A", [], Qt.CopyAction).accepted)
            verify(lit(find(zone, "outline")))
            Probe.drag_leave(pane)
            verify(idle_zone(zone))
        }

        function test_drop_on_a_card_replaces_the_place() {
            open_window(1280, 840)
            accept_like_the_controller()
            api.has_source = true
            api.has_dest = true
            api.has_backup = true
            settle()
            const drops = spy(api, "drop_on")
            const cases = [["source_pane", "source_card", 0], ["primary_pane", "primary_card", 1], ["backup_pane", "backup_card", 2]]
            for (const c of cases) {
                const pane = part(c[0])
                const card = loaded(c[1])
                verify(idle_card(card), c[1])
                verify(Probe.drag_enter(pane, 200, 60, "korvel-volume:/Volumes/B", [], Qt.CopyAction).accepted)
                verify(lit(card), c[1] + " lit by an accepted drag")
                Probe.drop(pane, 200, 60)
                verify(idle_card(card))
                compare(drops.signalArguments[drops.count - 1][0], c[2])
            }
            compare(drops.count, 3)
            // A refused drag leaves a card idle.
            const pane = part("source_pane")
            verify(!Probe.drag_enter(pane, 200, 60, "korvel-cloud:abc", [], Qt.CopyAction).accepted)
            verify(idle_card(loaded("source_card")))
            Probe.drag_leave(pane)
        }

        function test_a_tile_drag_lights_only_the_source_and_primary_zones() {
            open_window(1280, 840)
            accept_like_the_controller()
            api.tile_dragging = true  // what a volume tile writes while it is dragged
            verify(lit(find(loaded("source_zone"), "outline")))
            verify(lit(find(loaded("primary_zone"), "outline")))
            verify(idle_zone(loaded("backup_zone")))
            // Over the Backup pane, an accepted drag lights it; leaving returns it to idle.
            const backup = part("backup_pane")
            verify(Probe.drag_enter(backup, 20, 20, "korvel-volume:/Volumes/A", [], Qt.CopyAction).accepted)
            verify(lit(find(loaded("backup_zone"), "outline")))
            Probe.drag_leave(backup)
            verify(idle_zone(loaded("backup_zone")))
            // A refused drag over the source pane leaves it lit by the tile drag.
            const source = part("source_pane")
            verify(!Probe.drag_enter(source, 20, 20, "korvel-cloud:abc", [], Qt.CopyAction).accepted)
            verify(lit(find(loaded("source_zone"), "outline")))
            Probe.drag_leave(source)
            // A zone created during a tile drag starts lit; cards never light by it.
            api.has_source = true
            api.has_dest = true
            api.has_backup = true
            for (const n of ["source_card", "primary_card", "backup_card"]) verify(idle_card(loaded(n)), n)
            api.has_source = false
            verify(lit(find(loaded("source_zone"), "outline")))
            api.tile_dragging = false
            verify(idle_zone(loaded("source_zone")))
            for (const dark of [true, false]) {
                Theme.dark = dark
                api.tile_dragging = true
                verify(lit(find(loaded("source_zone"), "outline")), "recoloured with the scheme")
                api.tile_dragging = false
                verify(idle_zone(loaded("source_zone")))
            }
        }

        // ---- Layout ----

        function test_geometry_data() {
            return [
                { tag: "1000, no volume", w: 1000, h: 660, n: 0, cols: [300, 398, 300], strip: 350,
                  tiles: [], chooser: [0, 0], strip_h: 128 },
                { tag: "1000, two volumes", w: 1000, h: 660, n: 2, cols: [300, 398, 300], strip: 350,
                  tiles: [[0, 0], [140, 0]], chooser: [0, 144], strip_h: 272 },
                { tag: "1000, three volumes", w: 1000, h: 660, n: 3, cols: [300, 398, 300], strip: 350,
                  tiles: [[0, 0], [140, 0], [0, 144]], chooser: [140, 144], strip_h: 272 },
                { tag: "1280, two volumes", w: 1280, h: 840, n: 2, cols: [384, 510, 384], strip: 462,
                  tiles: [[0, 0], [140, 0]], chooser: [280, 0], strip_h: 128 },
                { tag: "1280, three volumes", w: 1280, h: 840, n: 3, cols: [384, 510, 384], strip: 462,
                  tiles: [[0, 0], [140, 0], [280, 0]], chooser: [0, 144], strip_h: 272 },
                { tag: "1280, four volumes", w: 1280, h: 840, n: 4, cols: [384, 510, 384], strip: 462,
                  tiles: [[0, 0], [140, 0], [280, 0], [0, 144]], chooser: [140, 144], strip_h: 272 },
            ]
        }
        function test_geometry(data) {
            open_window(data.w, data.h)
            api.has_backup = true  // no backup notice
            const vols = []
            for (let i = 0; i < data.n; ++i) vols.push(tc.volume(i, "VOL" + i, {}))
            IngestStandIn.set_volumes(api, vols)
            settle()
            const s = in_window(part("sources")), v = in_window(part("volumes")), d = in_window(part("destinations"))
            compare([s.x, s.width, v.x, v.width, d.x, d.width],
                    [0, data.cols[0], data.cols[0] + 1, data.cols[1], data.cols[0] + data.cols[1] + 2, data.cols[2]])
            compare(d.x + d.width, data.w)
            const strip = part("strip")
            compare(strip.width, data.strip)
            compare(strip.height, data.strip_h)
            const tiles = all(strip, "tile", [])
            compare(tiles.length, data.n)
            for (let i = 0; i < data.n; ++i) {
                compare([tiles[i].x, tiles[i].y], data.tiles[i], "tile " + i)
                compare([tiles[i].width, tiles[i].height], [124, 128])
            }
            const chooser = part("choose_folder")
            compare([chooser.x, chooser.y], data.chooser)
            compare([chooser.width, chooser.height], [142, 128])
            // The panes: 24 in from their column, as wide as it less 48, level at the top.
            const sp = in_window(part("source_pane")), pp = in_window(part("primary_pane")), bp = in_window(part("backup_pane"))
            compare([sp.x, sp.width, sp.height], [24, data.cols[0] - 48, 140])
            compare([pp.x, pp.width, pp.height], [d.x + 24, data.cols[2] - 48, 120])
            compare([bp.x, bp.width, bp.height], [d.x + 24, data.cols[2] - 48, 100])
            compare(sp.y, pp.y, "the source and Primary places start level")
            compare(in_window(part("header")).height, 56)
            compare(in_window(part("main_row")).y, 56)
            // The Files panel and its band, at their full height where the page fits.
            const panel = in_window(part("files_panel"))
            compare([panel.x, panel.width], [24, data.w - 48])
            compare(panel.y, in_window(part("band")).y + 16)
            if (win.fits) {
                compare(panel.height, 213)
                compare(part("band").height, 245)
            } else {
                compare(part("band").height, Math.max(win.band_minimum, win.shared_height - win.main_need))
            }
            IngestStandIn.set_rows(api, [tc.type_row("Photos")])
            settle()
            if (win.fits) {
                compare(part("files_panel").height, 153, "one row: 16 + 32 + 8 + 28 + 8 + 1 + 8 + 36 + 16")
                compare(part("band").height, 185)
            }
            compare(in_window(part("footer")).y + part("footer").height, data.h)
            // The footer and its buttons, 24 from the right edge.
            const start = in_window(part("start_button"))
            const options = in_window(part("options_button"))
            compare(start.x + start.width, data.w - 24)
            compare(options.x + options.width, start.x - 12)
            compare([start.height, options.height], [32, 32])
            compare(part("footer").height, 64)
        }

        function test_extra_height_goes_to_the_main_row_unless_the_template_note_shows() {
            open_window(1280, 1100)
            api.has_backup = true
            IngestStandIn.set_rows(api, [tc.type_row("Photos")])
            settle()
            const need = win.page_need
            verify(need < 1100)
            compare(part("band").height, 185, "the band keeps its height")
            compare(part("main_row").height, win.main_need + (1100 - need))
            compare(in_window(part("footer")).y + part("footer").height, 1100)
            api.template_note = "Photos folder template: unknown token {x}"
            settle()
            const note = loaded("template_note")
            verify(note)
            verify(Qt.colorEqual(note.color, Theme.danger))
            const spare = 1100 - win.page_need
            verify(spare > 0)
            compare(part("band").height, win.panel_need + 32 + Math.floor(spare / 2))
            compare(part("main_row").height, win.main_need + spare - Math.floor(spare / 2))
            compare(in_window(part("footer")).y + part("footer").height, 1100)
            compare(note.parent.height, note.height)
            verify(note.height > note.implicitHeight, "the note line takes the panel's extra height")
            compare(note.verticalAlignment, Text.AlignVCenter)
        }

        // An ordinary source at the smallest size: photos and video, the clock notice and the
        // backup notice. The footer ends at the window's bottom; the preview scrolls above it.
        function test_the_footer_stays_in_view_and_the_preview_scrolls() {
            open_window(1000, 660)
            IngestStandIn.set_volumes(api, [tc.volume(0, "A", {}), tc.volume(1, "B", {})])
            api.source_name = "A7S_CARD_A"
            api.has_source = true
            api.dest_name = "SHUTTLE"
            api.has_dest = true
            api.clock_level = 1
            api.clock_title = "Camera clock is 2 h 14 min off"
            api.clock_detail = "Found in 1,204 photos"
            api.preview_summary = "2 media types · 1,216 files · 41.8 GB → SHUTTLE"
            IngestStandIn.set_rows(api, [tc.type_row("Photos"), tc.type_row("Video")])
            settle()
            verify(loaded("clock_notice") && loaded("backup_notice"))
            verify(win.page_need > 660, "the page needs more than the smallest window")
            for (const n of ["start_button", "options_button"]) {
                const r = in_window(part(n))
                verify(r.x >= 0 && r.x + r.width <= 1000 && r.y >= 0 && r.y + r.height <= 660,
                       n + " inside the window: " + JSON.stringify(r))
            }
            const footer = in_window(part("footer"))
            compare(footer.y + footer.height, 660)
            const band = in_window(part("band"))
            compare(band.y + band.height + 1, footer.y)
            compare(part("main_row").height, win.main_need, "the main row keeps its height")
            // The preview scrolls to its last notice.
            const scroll = part("panel_scroll")
            verify(scroll.contentHeight > scroll.height)
            verify(part("panel_bar").visible)
            scroll.contentY = scroll.contentHeight - scroll.height
            settle()
            const notice = loaded("backup_notice")
            const n = notice.mapToItem(part("files_panel"), 0, 0)
            verify(n.y >= 16 && n.y + notice.height <= part("files_panel").height - 16 + 0.5,
                   "the last notice scrolled into the panel: " + n.y)
            // Dragged from the top, the window reaches its page height and nothing scrolls.
            win.height = Math.ceil(win.page_need)
            settle()
            compare(part("band").height, win.panel_need + 32)
            verify(!part("panel_bar").visible)
            compare(in_window(part("footer")).y + part("footer").height, win.height)
            // The window refuses to become smaller than 1000 × 660.
            compare(win.minimumWidth, 1000)
            compare(win.minimumHeight, 660)
        }

        function test_the_source_hint_wraps_at_the_smallest_width() {
            open_window(1000, 660)
            api.source_name = "A7S_CARD_A"
            api.has_source = true
            settle()
            const hint = part("source_hint")
            compare(hint.text, "Dropping another source replaces this one.")
            verify(!hint.truncated)
            verify(hint.lineCount > 1, "wrapped at " + hint.width)
            compare(hint.height, hint.implicitHeight)
        }

        // The source card's status reads in full at the smallest width, and the card grows when
        // its lines need more than its 140 px: nothing leaves the card or is cut.
        function test_the_source_status_wraps_at_the_smallest_width_data() {
            return [
                { tag: "status", counts: [6, 2, 0], clock: 0 },
                { tag: "status and every chip", counts: [12345, 678, 90], clock: 1 },
            ]
        }
        function test_the_source_status_wraps_at_the_smallest_width(data) {
            open_window(1000, 660)
            api.source_kind = 1
            api.source_name = "A7S_CARD_A"
            api.source_status = "459 KB used · 8 files"
            api.photo_count = data.counts[0]
            api.video_count = data.counts[1]
            api.audio_count = data.counts[2]
            api.clock_level = data.clock
            api.has_source = true
            settle()
            const card = loaded("source_card")
            const status = find(card, "status")
            verify(!status.truncated, "cut at " + status.width)
            verify(status.lineCount > 1, "wrapped at " + status.width)
            compare(status.height, status.implicitHeight)
            const top = in_window(card).y, bottom = top + card.height
            for (const n of ["name", "status", "chips"]) {
                const r = in_window(find(card, n))
                verify(r.y >= top + 16 && r.y + r.height <= bottom - 16, n + " inside the card")
            }
            compare(part("source_pane").height, card.height)
            // The hint below the card moves down with it.
            verify(in_window(part("source_hint")).y >= bottom)
        }

        // The "Choose folder…" tile's hint keeps 6 px from the tile's outline on both sides.
        function test_the_folder_tile_hint_keeps_off_the_outline() {
            open_window(1000, 660)
            const tile = part("choose_folder")
            const hint = find(tile, "hint")
            compare(hint.text, "Source or destination")
            const at = hint.mapToItem(tile, 0, 0)
            verify(at.x >= 6 && at.x + hint.width <= tile.width - 6, at.x + ", " + hint.width)
            verify(!hint.truncated)
            // The text itself, centred, keeps the margin too.
            verify(at.x + (hint.width - Math.min(hint.contentWidth, hint.width)) / 2 >= 6)
            // So do the empty panes' texts, wrapped where the narrowest column cuts them.
            for (const name of ["source_zone", "primary_zone", "backup_zone"]) {
                const zone = loaded(name)
                for (const n of ["headline", "hint"]) {
                    const t = find(zone, n)
                    const p = t.mapToItem(zone, 0, 0)
                    verify(p.x >= 12 && p.x + t.width <= zone.width - 12, name + " " + n)
                    verify(!t.truncated, name + " " + n + ": " + t.text)
                    compare(t.height, t.implicitHeight)
                }
            }
        }

        function test_header() {
            open_window(1280, 840)
            const retries = spy(api, "retry_uploads")
            api.source_files = "1,204 files"
            api.job_line = "Uploading 12 · 3.1 GB left"
            settle()
            compare(part("file_count").text, "1,204 files")
            verify(Qt.colorEqual(part("file_count").color, Theme.text_secondary))
            const job = in_window(part("job_line"))
            compare(job.x + job.width, 1280 - 24)
            compare(in_window(part("title")).x, 24)
            compare(in_window(part("file_count")).x, 24 + part("title").width + 12)
            api.uploads_failed = true
            settle()
            const link = loaded("retry")
            verify(link)
            const r = in_window(link)
            compare(r.x + r.width, 1280 - 24)
            compare(r.height, 56)
            const job2 = in_window(part("job_line"))
            compare(job2.x + job2.width, r.x - 12, "the job line moves left by the link and a gap")
            compare(Probe.role(link), 0x2B)
            compare(Probe.name(link), "Retry uploads")
            mouseClick(link)
            compare(retries.count, 1)
            verify(Probe.press(link))
            compare(retries.count, 2)
            api.uploads_failed = false
            compare(loaded("retry"), null)
        }

        // ---- Source card ----

        function test_source_glyph_data() {
            return [
                { tag: "drive", kind: 0, rect: [0, 33.5, 59, 41] },
                { tag: "card", kind: 1, rect: [10.5, 28, 38, 52] },
                { tag: "folder", kind: 2, rect: [7.5, 32, 44, 44] },
                { tag: "other", kind: 7, rect: null },
            ]
        }
        function test_source_glyph(data) {
            open_window(1280, 840)
            api.source_kind = data.kind
            api.source_name = "A7S III — card A"
            api.source_status = "Scanning…"
            api.has_source = true
            settle()
            const card = loaded("source_card")
            compare(card.height, 140)
            compare(card.radius, 10)
            const slot = find(card, "glyph_slot")
            compare([slot.x, slot.y, slot.width, slot.height], [16, 16, 59, 108])
            const shown = []
            for (let i = 0; i < slot.children.length; ++i) {
                const l = slot.children[i]
                if (l.active && l.item) shown.push([l.x, l.y, l.item.width, l.item.height])
            }
            compare(shown, data.rect === null ? [] : [data.rect])
            const name = find(card, "name")
            compare(name.text, "A7S III — card A")
            compare(in_window(name).x - in_window(card).x, 91, "the texts keep their place")
            compare(name.width, card.width - 131)
            compare(find(card, "status").text, "Scanning…")
            verify(Qt.colorEqual(find(card, "status").color, Theme.text_secondary))
        }

        function test_source_chips_data() {
            return [
                { tag: "scanning", counts: [-1, -1, -1], clock: 0, chips: [] },
                { tag: "zero hides", counts: [0, 12, 0], clock: 2, chips: ["video_chip"] },
                { tag: "audio alone", counts: [-1, 0, 3], clock: 0, chips: ["audio_chip"] },
                { tag: "all and clock", counts: [1204, 12, 3], clock: 1, chips: ["photo_chip", "video_chip", "audio_chip", "clock_chip"] },
                { tag: "all and clock, narrow", width: 1000, counts: [12345, 678, 90], clock: 1, chips: ["photo_chip", "video_chip", "audio_chip", "clock_chip"] },
                { tag: "clock alone", counts: [0, 0, 0], clock: 1, chips: ["clock_chip"] },
                { tag: "one of each", counts: [1, 1, 1], clock: 0, chips: ["photo_chip", "video_chip", "audio_chip"], names: ["1 photo", "1 video", "1 audio"] },
            ]
        }
        function test_source_chips(data) {
            open_window(data.width || 1280, 840)
            const shifts = spy(api, "open_shift")
            api.photo_count = data.counts[0]
            api.video_count = data.counts[1]
            api.audio_count = data.counts[2]
            api.clock_level = data.clock
            api.has_source = true
            settle()
            const card = loaded("source_card")
            const row = find(card, "chips")
            const present = []
            let x = 0, y = 0
            for (const n of ["photo_chip", "video_chip", "audio_chip", "clock_chip"]) {
                const l = find(row, n)
                if (!l.active) continue
                present.push(n)
                if (x > 0 && x + l.width > row.width) {
                    x = 0
                    y += 24 + 8
                }
                compare([l.x, l.y], [x, y], n + " packed from the left, 8 apart, wrapping when full")
                x += l.width + 8
                compare(l.item.height, 24)
                compare(in_window(l.item).y - in_window(row).y, 4 + y, "drawn 4 below the row's top")
                verify(in_window(l.item).x + l.item.width <= in_window(card).x + card.width - 40,
                       n + " stays inside the card")
            }
            compare(present, data.chips)
            compare(row.height, data.chips.length ? y + 24 : 0)
            const counts = { photo_chip: [data.counts[0], "photos"], video_chip: [data.counts[1], "video"], audio_chip: [data.counts[2], "audio"] }
            for (const n of present) {
                if (n === "clock_chip") continue
                const name = data.names ? data.names[present.indexOf(n)] : counts[n][0] + " " + counts[n][1]
                compare(Probe.name(find(row, n).item), name)
            }
            if (data.clock === 1) {
                const chip = find(row, "clock_chip").item
                compare(chip.radius, 12)
                verify(Qt.colorEqual(chip.border.color, Theme.warning))
                verify(Qt.colorEqual(find(chip, "label").color, Theme.warning))
                compare(find(chip, "label").text, "Clock")
                compare(Probe.role(chip), 0x2B)
                compare(Probe.name(chip), "Clock looks off: Shift times…")
                mouseClick(chip)
                compare(shifts.count, 1)
                verify(Probe.press(chip))
                compare(shifts.count, 2)
            }
            // Nothing else on the card reacts to a click.
            mouseClick(card, 40, 40)
            compare(shifts.count, data.clock === 1 ? 2 : 0)
        }

        function test_new_chip_hint_and_options_button() {
            open_window(1280, 840)
            const requests = []
            part("source_menu_area").requested.connect((x, y) => requests.push([x, y]))
            api.source_is_new = true
            compare(loaded("new_chip"), null, "no chip without a source")
            api.has_source = true
            settle()
            const chip = loaded("new_chip")
            verify(chip)
            const pane = part("source_pane")
            compare([chip.parent.x, chip.parent.y, chip.height, chip.radius], [24, -10, 20, 10])
            verify(Qt.colorEqual(chip.color, Theme.accent))
            compare(chip.children[0].text, "New")
            verify(Qt.colorEqual(chip.children[0].color, Theme.on_accent))
            compare(chip.width, Math.ceil(chip.children[0].implicitWidth) + 16)
            compare(part("source_hint").text, "Dropping another source replaces this one.")
            const button = loaded("source_options")
            compare([button.parent.x, button.parent.y, button.width, button.height], [pane.width - 36, 12, 24, 24])
            compare(Probe.name(button), "Source options")
            mouseClick(button)
            compare(requests, [[pane.width - 36, 40]])
            mouseClick(pane, 100, 100, Qt.RightButton)
            compare(requests, [[pane.width - 36, 40], [100, 100]])
            api.source_is_new = false
            compare(loaded("new_chip"), null, "a known card has no chip")
            api.has_source = false
            compare(loaded("source_options"), null)
            mouseClick(pane, 100, 100, Qt.RightButton)
            compare(requests.length, 2, "no menu without a source")
        }

        // ---- Destination cards ----

        function test_destination_glyphs_data() {
            return [
                { tag: "cloud", cloud: true, folder: false, glyph: "cloud", p: [5.5, 20, 48], b: [5.5, 10, 48] },
                { tag: "cloud wins over folder", cloud: true, folder: true, glyph: "cloud", p: [5.5, 20, 48], b: [5.5, 10, 48] },
                { tag: "folder", cloud: false, folder: true, glyph: "folder", p: [7.5, 22, 44], b: [7.5, 12, 44] },
                { tag: "whole drive", cloud: false, folder: false, glyph: "drive", p: [0, 23.5, 59], b: [0, 13.5, 59] },
            ]
        }
        function test_destination_glyphs(data) {
            open_window(1280, 840)
            api.dest_is_cloud = data.cloud
            api.dest_is_folder = data.folder
            api.backup_is_cloud = data.cloud
            api.backup_is_folder = data.folder
            api.has_dest = true
            api.has_backup = true
            settle()
            for (const c of [["primary_card", data.p, 120], ["backup_card", data.b, 100]]) {
                const card = loaded(c[0])
                compare(card.height, c[2])
                const slot = find(card, "glyph_slot")
                compare([slot.x, slot.y, slot.width, slot.height], [16, 16, 59, c[2] - 32])
                const shown = []
                for (let i = 0; i < slot.children.length; ++i) {
                    const l = slot.children[i]
                    if (l.active && l.item) shown.push(l)
                }
                compare(shown.length, 1, "exactly one glyph")
                compare(shown[0].item.objectName, data.glyph)
                compare([shown[0].x, shown[0].y, shown[0].item.width], c[1])
                if (data.glyph !== "drive") {
                    verify(Qt.colorEqual(shown[0].item.color, Theme.text_secondary))
                    compare(Probe.role(shown[0].item), 0x28, "icons are images")
                }
            }
        }

        function test_destination_cards() {
            open_window(1280, 840)
            const requests = []
            part("primary_menu_area").requested.connect((x, y) => requests.push(["primary", x, y]))
            part("backup_menu_area").requested.connect((x, y) => requests.push(["backup", x, y]))
            api.dest_name = "SHUTTLE"
            api.dest_detail = "1.2 TB free"
            api.dest_path = "/Volumes/SHUTTLE/Projects/Night shoot/Day 3/A camera/Cards and more cards"
            api.backup_name = "Studio bucket"
            api.backup_detail = "Wasabi · cloud"
            api.backup_is_cloud = true
            api.has_dest = true
            api.has_backup = true
            settle()
            const card = loaded("primary_card")
            const pane = part("primary_pane")
            compare([card.width, card.height, card.radius], [pane.width, 120, 10])
            const texts = find(card, "texts")
            compare(texts.x, 91)
            compare(texts.width, pane.width - 131)
            compare(find(card, "name").text, "SHUTTLE")
            compare(find(card, "detail").text, "1.2 TB free")
            const path = find(card, "path")
            compare(path.font.pixelSize, 12)
            compare(path.lineCount, 1)
            verify(path.truncated, "a long path is elided")
            verify(Qt.colorEqual(path.color, Theme.text_secondary))
            compare(Probe.name(find(card, "detail")), "1.2 TB free")
            const backup = loaded("backup_card")
            compare(find(backup, "path").text, "")
            compare(find(backup, "detail").text, "Wasabi · cloud")
            for (const c of [["primary_options", "primary_pane", "Destination options", "primary"],
                             ["backup_options", "backup_pane", "Backup options", "backup"]]) {
                const b = loaded(c[0])
                const p = part(c[1])
                compare([b.parent.x, b.parent.y, b.width, b.height], [p.width - 36, 12, 24, 24])
                compare(Probe.name(b), c[2])
                compare(Probe.role(b), 0x2B)
                mouseClick(b)
                compare(requests[requests.length - 1], [c[3], p.width - 252, 40])
                // The menu hangs over the pane below; close it before the next click.
                const area = part(c[3] + "_menu_area")
                tryVerify(() => area.open_menu && area.open_menu.opened, 2000)
                area.open_menu.close()
                tryVerify(() => area.open_menu === null, 2000)
            }
            mouseClick(pane, 50, 50, Qt.RightButton)
            compare(requests[requests.length - 1], ["primary", 50, 50])
            compare(requests.length, 3)
            api.has_backup = false
            compare(loaded("backup_card"), null)
            compare(loaded("backup_options"), null)
            verify(loaded("backup_zone"))
            mouseClick(part("backup_pane"), 50, 50, Qt.RightButton)
            compare(requests.length, 3, "no Backup menu without a Backup")
        }

        // ---- Looking at it ----

        function test_shots() {
            open_window(1280, 840)
            for (const dark of [true, false]) {
                Theme.dark = dark
                const scheme = dark ? "dark" : "light"
                api.has_source = false
                api.has_dest = false
                api.has_backup = false
                api.source_files = ""
                api.preview_note = "Choose a source: drag a card, drive or folder onto Sources."
                IngestStandIn.set_volumes(api, [])
                IngestStandIn.set_rows(api, [])
                settle()
                Probe.shot(win.contentItem, "ingest_empty_" + scheme)

                IngestStandIn.set_volumes(api, [
                    tc.volume(0, "A7S_CARD_A", { is_card: true, in_use: true, detail: "41.2 GB free" }),
                    tc.volume(1, "SHUTTLE", { detail: "1.2 TB free" }),
                    tc.volume(2, "RAID", { detail: "8.4 TB free" }),
                    tc.volume(10000, "Studio bucket", { is_cloud: true, detail: "Wasabi", in_use: true })])
                api.source_kind = 1
                api.source_name = "A7S_CARD_A"
                api.source_status = "41.8 GB used · 1,219 files"
                api.source_files = "1,219 files"
                api.photo_count = 1204
                api.video_count = 12
                api.audio_count = 3
                api.clock_level = 1
                api.source_is_new = true
                api.has_source = true
                api.job_line = "Uploading 12 · 3.1 GB left · 1 upload failed"
                api.jobs_active = true
                api.uploads_failed = true
                api.preview_note = "Scanning A7S_CARD_A…"
                settle()
                Probe.shot(win.contentItem, "ingest_card_" + scheme)

                api.dest_name = "Studio bucket"
                api.dest_detail = "Wasabi · cloud"
                api.dest_path = ""
                api.dest_is_cloud = true
                api.has_dest = true
                api.backup_name = "Day 3"
                api.backup_detail = "8.4 TB free"
                api.backup_path = "/Volumes/RAID/Projects/Night shoot/Day 3"
                api.backup_is_folder = true
                api.has_backup = true
                api.clock_level = 0
                api.preview_summary = "3 media types · 1,219 files · 41.8 GB → Studio bucket + Day 3"
                api.message = "A card needs a drive or folder as Primary: it must not stay the only copy while the uploads run."
                IngestStandIn.set_rows(api, [tc.type_row("Photos")])
                settle()
                Probe.shot(win.contentItem, "ingest_destinations_" + scheme)

                // A tile's menu, and the smallest window.
                const shuttle = all(part("strip"), "tile", [])[1]
                shuttle.open_tile_menu()
                tryVerify(() => shuttle.open_menu && shuttle.open_menu.opened, 2000)
                settle()
                Probe.shot(win.contentItem, "ingest_menu_" + scheme)
                shuttle.open_menu.close()
                tryVerify(() => shuttle.open_menu === null, 2000)
                api.clock_level = 1
                win.width = 1000
                win.height = 660
                settle()
                Probe.shot(win.contentItem, "ingest_narrow_" + scheme)
                win.width = 1280
                win.height = 840
                api.message = ""
                api.uploads_failed = false
                api.jobs_active = false
            }
        }
    }
}
