import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Ingest window's Transfer preview, driven through its IngestDialog interface: the
// media-type rows (heights, dividers, cells, icons, the template cell), the note lines and the
// notices (when each exists, its look, its link), all inside the panel's stack. With
// KORVEL_UI_SHOTS set, the panel with three rows and every notice is saved in both appearances
// (ingest_preview_*.png).
Item {
    id: tc
    width: 200
    height: 100

    Component { id: apiC; IngestDialog {} }
    Component { id: winC; IngestWindow {} }
    Component { id: spyC; SignalSpy {} }

    function rec(type, fields) { return Probe.record("korvel::bridge::" + type, fields) }
    function type_row(title, kind, fields) {
        const f = { title: title, summary: "1,204 · 38.2 GB", folder: "/Volumes/SHUTTLE/Day 3/" + title,
                    template: title + " template", kind: kind }
        for (const k in fields) f[k] = fields[k]
        return rec("TypeRow", f)
    }
    function three_rows() {
        return [type_row("Photos", 0), type_row("Video", 1, { summary: "12 · 3.4 GB" }),
                type_row("Audio", 2, { summary: "3 · 412 MB" })]
    }
    function warning(title, detail, dest) { return rec("DestWarning", { title: title, detail: detail, dest: dest }) }

    TestCase {
        id: test
        name: "IngestPreview"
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
        function rows() { return all(part("files_panel"), "type_row", []).sort((a, b) => a.y - b.y) }
        function warnings() { return all(part("files_panel"), "dest_warning", []).sort((a, b) => a.y - b.y) }
        function spy(target, signal) { return createTemporaryObject(spyC, tc, { target: target, signalName: signal }) }
        function colour(a, b) { return Qt.colorEqual(a, b) }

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
            if (win) {
                win.close()
                win.destroy()
                wait(0)
            }
            win = null
            api = null
        }

        // ---- Media-type rows ----

        function test_rows_data() {
            return [
                { tag: "no row", n: 0, heights: [] },
                { tag: "one row", n: 1, heights: [36] },
                { tag: "three rows", n: 3, heights: [37, 37, 36] },
            ]
        }
        function test_rows(data) {
            open_window(1280, 840)
            api.has_backup = true
            IngestStandIn.set_rows(api, tc.three_rows().slice(0, data.n))
            settle()
            const r = rows()
            compare(r.map((x) => x.height), data.heights)
            compare(r.map((x) => find(x, "divider").visible), data.heights.map((h) => h === 37))
            compare(loaded("preview_note") !== null, data.n === 0, "the first note line only without rows")
            const panel = in_window(part("files_panel"))
            // The rows stand under the column headers' rule, 24 in from the panel's sides, 8 apart.
            let y = in_window(part("table_heading")).y + 28 + 8 + 1 + 8
            for (let i = 0; i < r.length; ++i) {
                const g = in_window(r[i])
                compare([g.x, g.y, g.width], [panel.x + 24, y, panel.width - 48], "row " + i)
                const d = find(r[i], "divider")
                if (d.visible) compare([d.y, d.width, d.height], [36, g.width, 1])
                verify(Qt.colorEqual(d.color, Theme.border))
                y += g.height + 8
            }
            if (data.n > 0) compare(part("files_panel").height, 16 + 32 + 8 + 28 + 8 + 1 + 8 * data.n
                                    + data.heights.reduce((a, b) => a + b, 0) + 16)
        }

        function test_the_divider_follows_the_last_row() {
            open_window(1280, 840)
            IngestStandIn.set_rows(api, tc.three_rows().slice(0, 1))
            settle()
            compare(rows().map((x) => x.height), [36])
            IngestStandIn.set_rows(api, tc.three_rows().slice(0, 2))
            settle()
            compare(rows().map((x) => x.height), [37, 36], "the former last row gets its divider")
            IngestStandIn.set_rows(api, tc.three_rows().slice(0, 1))
            settle()
            compare(rows().map((x) => x.height), [36], "and loses it again")
            compare(find(rows()[0], "divider").visible, false)
        }

        function test_row_cells() {
            open_window(1280, 840)
            IngestStandIn.set_rows(api, [tc.type_row("Video", 1, { folder: "" })])
            settle()
            const row = rows()[0]
            const cells = ["icon", "name", "files_cell", "template_cell", "path"].map((n) => find(row, n))
            compare(cells.map((c) => [c.x, c.width]),
                    [[0, 16], [24, 176], [216, 170], [402, 180], [598, row.width - 598]])
            compare(cells[0].y, 10)
            compare(cells.slice(1).map((c) => c.height), [36, 36, 36, 36])
            compare(cells[1].text, "Video")
            compare(cells[2].text, "1,204 · 38.2 GB")
            compare(cells[2].font.family, Theme.font_family("Menlo"))
            compare(cells[2].elide, Text.ElideNone, "the file summary is cut off, not elided")
            compare(cells[4].text, "", "an empty path leaves the cell blank")
            compare(cells[4].elide, Text.ElideRight)
            compare([cells[1].verticalAlignment, cells[2].verticalAlignment, cells[4].verticalAlignment],
                    [Text.AlignVCenter, Text.AlignVCenter, Text.AlignVCenter])
            const caption = find(row, "caption")
            compare(caption.text, "Video template")
            compare(caption.x, 0)
            compare(caption.y, Math.round((36 - caption.height) / 2))
            verify(Qt.colorEqual(caption.color, Theme.accent))
            mouseMove(cells[3], 170, 18)
            tryVerify(() => Qt.colorEqual(caption.color, Theme.accent_hover))
            mouseMove(cells[1], 10, 18)
            tryVerify(() => Qt.colorEqual(caption.color, Theme.accent))
            // Accessibility: the cell is a button named after the row's title.
            compare(Probe.role(cells[3]), 0x2B)
            compare(Probe.name(cells[3]), "Video template")
            compare(Probe.role(cells[0]), 0x28)
            compare(Probe.role(cells[1]), 0x29)
            compare(Probe.name(cells[2]), "1,204 · 38.2 GB")
            // A long path and a long name elide; the template caption keeps its text.
            IngestStandIn.set_rows(api, [tc.type_row("Video", 1, {
                title: "A media type whose name is far too long for its cell",
                folder: "/Volumes/SHUTTLE/" + "Very long folder name/".repeat(20) })])
            settle()
            const again = rows()[0]
            verify(find(again, "path").truncated)
            verify(find(again, "name").truncated)
            compare(Probe.name(find(again, "template_cell")),
                    "A media type whose name is far too long for its cell template")
        }

        function test_icons_and_template_clicks_data() {
            return [
                { tag: "photos", kind: 0, icon: "kind_photos" },
                { tag: "video", kind: 1, icon: "kind_video" },
                { tag: "audio", kind: 2, icon: "kind_audio" },
                { tag: "5 is audio", kind: 5, icon: "kind_audio" },
                { tag: "-1 is audio", kind: -1, icon: "kind_audio" },
            ]
        }
        function test_icons_and_template_clicks(data) {
            open_window(1280, 840)
            const opened = []
            api.open_folders.connect((t) => opened.push(t))
            IngestStandIn.set_rows(api, [tc.type_row("Audio", data.kind, { template: "Custom" })])
            settle()
            const row = rows()[0]
            compare(find(row, "icon").source, data.icon)
            compare(Probe.name(find(row, "template_cell")), "Audio template", "from the title, not the caption")
            // Right of the caption, still inside the 180 × 36 cell.
            mouseClick(find(row, "template_cell"), 175, 33)
            compare(opened, [data.kind])
            mouseClick(find(row, "name"), 10, 18)
            mouseClick(find(row, "path"), 10, 18)
            mouseClick(find(row, "files_cell"), 10, 18)
            mouseClick(find(row, "icon"), 8, 8)
            compare(opened, [data.kind], "nothing else in a row reacts")
        }

        // ---- Note lines ----

        function test_note_lines() {
            open_window(1280, 840)
            api.has_backup = true
            settle()
            let note = loaded("preview_note")
            compare([note.text, note.height], ["", 96], "an empty band while there is no row")
            compare(in_window(note).x, in_window(part("files_panel")).x + 24)
            compare(note.width, part("files_panel").width - 48)
            api.preview_note = "Scanning A7S_CARD_A…"
            compare(note.text, "Scanning A7S_CARD_A…")
            verify(Qt.colorEqual(note.color, Theme.text_secondary))
            compare(note.verticalAlignment, Text.AlignVCenter)
            // The template note stands under the first note line while there are no rows...
            api.template_note = "Photos folder template: unknown token {x}"
            settle()
            const tnote = loaded("template_note")
            verify(Qt.colorEqual(tnote.color, Theme.danger))
            compare(in_window(tnote).y, in_window(note).y + 96 + 8)
            // ...and under the last row once rows exist; the reason left in preview_note is not shown.
            IngestStandIn.set_rows(api, tc.three_rows())
            settle()
            compare(loaded("preview_note"), null)
            const r = rows()
            compare(in_window(loaded("template_note")).y, in_window(r[2]).y + 36 + 8)
            // A long note elides on one line.
            api.template_note = "Video Rename as: " + "a very long explanation ".repeat(20)
            settle()
            verify(loaded("template_note").truncated)
            compare(loaded("template_note").lineCount, 1)
            // The message line under the summary, in the text colour.
            api.message = "Reading the capture dates… try again in a moment."
            settle()
            const msg = loaded("message")
            verify(Qt.colorEqual(msg.color, Theme.text))
            compare(in_window(msg).y, in_window(part("summary")).y + part("summary").height)
            Theme.dark = true
            verify(Qt.colorEqual(loaded("template_note").color, Theme.danger))
            verify(Qt.colorEqual(msg.color, Theme.text))
        }

        // ---- Notices ----

        function test_notices_data() {
            const none = { clock: false, overlap: false, backup: false }
            return [
                { tag: "clock -1", set: { clock_level: -1, clock_title: "Clock looks off" }, want: none },
                { tag: "clock 0", set: { clock_level: 0, clock_title: "Clock looks off" }, want: none },
                { tag: "clock 1, a problem", set: { clock_level: 1, clock_title: "Clock looks off", clock_detail: "ILCE-7SM3 · 3 h behind" },
                  want: { clock: true, icon: "warning", icon_colour: "warning", title: "Clock looks off", title_colour: "warning",
                          detail: "ILCE-7SM3 · 3 h behind", overlap: false, backup: false } },
                { tag: "clock 2, information", set: { clock_level: 2, clock_title: "Times shifted", clock_detail: "F6 +1 h" },
                  want: { clock: true, icon: "clock", icon_colour: "text_secondary", title: "Times shifted", title_colour: "text",
                          detail: "F6 +1 h", overlap: false, backup: false } },
                { tag: "clock 3 looks like 2", set: { clock_level: 3, clock_title: "Times from file dates only" },
                  want: { clock: true, icon: "clock", icon_colour: "text_secondary", title: "Times from file dates only",
                          title_colour: "text", detail: "", overlap: false, backup: false } },
                { tag: "devices don't overlap", set: { overlap_text: "A and B (+1 more)" },
                  want: { clock: false, overlap: true, backup: false } },
                { tag: "clock and overlap together", set: { clock_level: 1, clock_title: "Clock looks off", overlap_text: "A and B" },
                  want: { clock: true, icon: "warning", icon_colour: "warning", title: "Clock looks off", title_colour: "warning",
                          detail: "", overlap: true, backup: false } },
                { tag: "no backup", set: { has_backup: false },
                  want: { clock: false, overlap: false, backup: true, backup_title: "No backup",
                          backup_detail: "Only one copy will exist after ingest. Drop a volume on Backup to add a second." } },
                { tag: "no backup, a stale same-drive note", set: { has_backup: false, backup_warning: "Doesn't protect against the drive failing or being lost." },
                  want: { clock: false, overlap: false, backup: true, backup_title: "No backup",
                          backup_detail: "Only one copy will exist after ingest. Drop a volume on Backup to add a second." } },
                { tag: "backup on the same drive", set: { backup_warning: "Doesn't protect against the drive failing or being lost." },
                  want: { clock: false, overlap: false, backup: true, backup_title: "Backup is on the same drive as Primary",
                          backup_detail: "Doesn't protect against the drive failing or being lost." } },
            ]
        }
        function test_notices(data) {
            open_window(1280, 840)
            api.has_backup = true
            for (const k in data.set) api[k] = data.set[k]
            settle()
            const w = data.want
            const clock = loaded("clock_notice"), overlap = loaded("overlap_notice"), backup = loaded("backup_notice")
            compare([clock !== null, overlap !== null, backup !== null], [w.clock, w.overlap, w.backup])
            if (clock) {
                compare(find(clock, "icon").source, w.icon)
                verify(Qt.colorEqual(find(clock, "icon").color, Theme[w.icon_colour]))
                compare(find(clock, "title").text, w.title)
                verify(Qt.colorEqual(find(clock, "title").color, Theme[w.title_colour]))
                compare(find(clock, "title").font.weight, 600)
                compare(find(clock, "detail").text, w.detail)
                verify(Qt.colorEqual(find(clock, "detail").color, Theme.text_secondary))
                compare(Probe.name(loaded_link(clock)), "Shift times…")
            }
            if (overlap) {
                compare(find(overlap, "icon").source, "clock")
                verify(Qt.colorEqual(find(overlap, "icon").color, Theme.text_secondary))
                compare(find(overlap, "title").text, "Devices don't overlap")
                verify(Qt.colorEqual(find(overlap, "title").color, Theme.text))
                compare(find(overlap, "detail").text, data.set.overlap_text)
                compare(Probe.name(loaded_link(overlap)), "Shift times…")
            }
            if (backup) {
                compare(find(backup, "icon").source, "warning")
                verify(Qt.colorEqual(find(backup, "icon").color, Theme.warning))
                compare(find(backup, "title").text, w.backup_title)
                verify(Qt.colorEqual(find(backup, "title").color, Theme.warning))
                compare(find(backup, "detail").text, w.backup_detail)
                compare(loaded_link(backup), null, "the backup notice has no link")
            }
            // In their fixed order, 8 apart, after the first note line.
            let y = in_window(loaded("preview_note")).y + 96 + 8
            for (const n of [clock, overlap, backup].filter((x) => x !== null)) {
                compare(in_window(n).y, y)
                compare(in_window(n).x, in_window(part("files_panel")).x + 24)
                y += n.height + 8
            }
        }
        function loaded_link(notice) {
            const l = find(notice, "link")
            return l && l.active ? l.item : null
        }

        function test_destination_warnings() {
            open_window(1280, 840)
            const health = []
            api.open_health.connect((d) => health.push(d))
            IngestStandIn.set_dest_warnings(api, [
                tc.warning("Primary runs at USB 2 speed", "A USB 3 device on a 480 Mb/s link: check the cable or port.", 0),
                tc.warning("Not enough space on Primary", "41.8 GB needed, 12.0 GB free.", 0),
                tc.warning("Backup is FAT32", "It can't store files over 4 GB; the largest here is 6.1 GB.", 1)])
            settle()
            const w = warnings()
            compare(w.map((x) => find(x, "title").text),
                    ["Primary runs at USB 2 speed", "Not enough space on Primary", "Backup is FAT32"], "in model order")
            compare(find(w[1], "detail").text, "41.8 GB needed, 12.0 GB free.")
            for (const x of w) {
                compare(find(x, "icon").source, "warning")
                verify(Qt.colorEqual(find(x, "icon").color, Theme.warning))
                verify(Qt.colorEqual(find(x, "title").color, Theme.warning))
                verify(Qt.colorEqual(find(x, "detail").color, Theme.text_secondary))
            }
            // After the backup notice, the last items of the panel.
            const backup = loaded("backup_notice")
            compare(in_window(w[0]).y, in_window(backup).y + backup.height + 8)
            // Lower than the page needs, the panel scrolls to its last warning.
            verify(!win.fits)
            const scroll = part("panel_scroll")
            scroll.contentY = scroll.contentHeight - scroll.height
            settle()
            compare(in_window(w[2]).y + w[2].height + 16, in_window(part("files_panel")).y + part("files_panel").height)
            // "Check health…" by click and by the accessible action, with the warning's destination.
            mouseClick(loaded_link(w[2]))
            mouseClick(loaded_link(w[0]))
            verify(Probe.press(loaded_link(w[2])))
            compare(health, [1, 0, 1])
            compare(Probe.role(loaded_link(w[0])), 0x2B)
            compare(Probe.name(loaded_link(w[0])), "Check health…")
            IngestStandIn.set_dest_warnings(api, [])
            settle()
            compare(warnings().length, 0)
        }

        function test_shift_links() {
            open_window(1280, 840)
            const calls = spy(api, "open_shift")
            api.clock_level = 2
            api.clock_title = "Times shifted"
            api.overlap_text = "A and B"
            settle()
            mouseClick(loaded_link(loaded("clock_notice")))
            mouseClick(loaded_link(loaded("overlap_notice")))
            verify(Probe.press(loaded_link(loaded("clock_notice"))))
            verify(Probe.press(loaded_link(loaded("overlap_notice"))))
            compare(calls.count, 4)
            // The link turns accent_hover under the pointer, and back.
            const link = loaded_link(loaded("clock_notice"))
            const label = link.children[0]
            mouseMove(link, 4, 4)
            tryVerify(() => Qt.colorEqual(label.color, Theme.accent_hover))
            mouseMove(loaded("clock_notice"), 30, 4)
            tryVerify(() => Qt.colorEqual(label.color, Theme.accent))
        }

        function test_notice_row_geometry() {
            open_window(1280, 840)
            api.clock_level = 1
            api.clock_title = "Clock looks off"
            api.clock_detail = "ILCE-7SM3 · the clock is 3 h behind this computer"
            settle()
            const n = loaded("clock_notice")
            const icon = find(n, "icon"), title = find(n, "title"), detail = find(n, "detail")
            const link = find(n, "link")
            const h = Math.ceil(Math.max(16, title.implicitHeight, detail.implicitHeight, link.item.implicitHeight)) + 4
            compare(n.height, h)
            compare([icon.x, icon.y, icon.width, icon.height], [0, (h - 16) / 2, 16, 16])
            compare([title.x, title.y, title.height], [24, 4, h - 4])
            compare(title.width, Math.ceil(title.implicitWidth))
            compare(detail.x, 24 + title.width + 8)
            compare([link.y, link.height], [4, h - 4])
            compare(link.width, Math.ceil(link.item.implicitWidth))
            compare(link.x + link.width, n.width, "the link ends the row")
            compare(detail.x + detail.width + 8, link.x, "the detail takes the rest")
            // A long detail elides; the link keeps its width.
            api.clock_detail = "a detail that goes on and on ".repeat(20)
            settle()
            verify(detail.truncated)
            compare(link.width, Math.ceil(link.item.implicitWidth))
            // Too narrow even for the title: the title elides, the icon and the link keep theirs.
            n.width = 200
            settle()
            verify(title.truncated)
            compare(title.width, 200 - 16 - 8 - 8 - link.width - 8)
            compare(detail.width, 0)
            compare(icon.width, 16)
            compare(link.x + link.width, 200)
        }

        function test_notices_follow_the_appearance() {
            open_window(1280, 840)
            api.clock_level = 1
            api.clock_title = "Clock looks off"
            IngestStandIn.set_rows(api, tc.three_rows())
            IngestStandIn.set_dest_warnings(api, [tc.warning("Primary runs at USB 2 speed", "x", 0)])
            settle()
            for (const dark of [true, false]) {
                Theme.dark = dark
                const n = loaded("clock_notice")
                verify(Qt.colorEqual(find(n, "title").color, Theme.warning))
                verify(Qt.colorEqual(find(loaded("backup_notice"), "icon").color, Theme.warning))
                verify(Qt.colorEqual(find(warnings()[0], "detail").color, Theme.text_secondary))
                verify(Qt.colorEqual(loaded_link(n).children[0].color, Theme.accent))
                verify(Qt.colorEqual(find(rows()[0], "caption").color, Theme.accent))
                verify(Qt.colorEqual(find(rows()[0], "divider").color, Theme.border))
                verify(Qt.colorEqual(find(rows()[0], "name").color, Theme.text))
            }
        }

        // ---- Looking at it ----

        function test_shots() {
            open_window(1280, 1000)
            api.has_source = true
            api.source_name = "A7S_CARD_A"
            api.source_kind = 1
            api.has_dest = true
            api.dest_name = "SHUTTLE"
            api.dest_path = "/Volumes/SHUTTLE"
            api.has_backup = true
            api.backup_name = "Day 3"
            api.backup_path = "/Users/ana/Day 3"
            api.backup_is_folder = true
            api.backup_warning = "Doesn't protect against the drive failing or being lost."
            api.clock_level = 1
            api.clock_title = "Clock looks off"
            api.clock_detail = "ILCE-7SM3 · the clock is 3 h behind this computer (+1 more)"
            api.overlap_text = "ILCE-7SM3 and F6 recorded at different times: 14:02–15:10 and 18:40–19:05"
            api.template_note = "Video Rename as: unknown token {clip}"
            api.preview_summary = "3 media types · 1,219 files · 42.0 GB → SHUTTLE + Day 3"
            api.message = "A destination can't be inside the source."
            IngestStandIn.set_rows(api, tc.three_rows())
            IngestStandIn.set_dest_warnings(api, [
                tc.warning("Primary runs at USB 2 speed", "A USB 3 device on a 480 Mb/s link: check the cable or port.", 0),
                tc.warning("Backup is FAT32", "It can't store files over 4 GB; the largest here is 6.1 GB.", 1)])
            for (const dark of [true, false]) {
                Theme.dark = dark
                settle()
                Probe.shot(win.contentItem, "ingest_preview_" + (dark ? "dark" : "light"))
            }
        }
    }
}
