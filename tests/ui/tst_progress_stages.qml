import QtQuick
import QtTest
import KorvelTest
import Korvel
import "progress_helpers.js" as H

// The three stages of the ingest progress window and the notice under them: the source box, its
// status line, the detail line and the kind pills; the file being copied, its progress and the
// route note; the result heading and lines; the drive and cloud cards; the notice.
Item {
    id: tc
    width: 100
    height: 100

    Component { id: apiC; IngestProgress {} }
    Component { id: winC; ProgressWindow { visible: true; width: 1280; height: 800 } }

    TestCase {
        name: "ProgressStages"
        when: windowShown

        property var opened: []

        function open(steps) {
            const api = apiC.createObject(null)
            const win = winC.createObject(tc, { api: api })
            opened.push([win, api])
            if (steps) play(win, steps)
            waitForItemPolished(find(win, "card_list"))
            return win
        }
        // Plays the steps and lets the card list place its cards.
        function play(win, steps) {
            compare(Scenario.play(win.api, steps), "")
            waitForItemPolished(find(win, "card_list"))
        }
        function find(win, name) { return H.find(win.contentItem, name) }
        function cleanup() {
            for (const [win, api] of opened) win.destroy()
            wait(0)
            for (const [win, api] of opened) api.destroy()
            opened = []
            Theme.dark = false
        }
        function both_schemes(fn) {
            for (const dark of [false, true]) {
                Theme.dark = dark
                fn(dark)
            }
        }
        function card(fields) {
            return Object.assign({ role: "Primary", name: "Shuttle SSD", path: "/media/dit/SHUTTLE",
                                   counts: "Copied 1 · Skipped 0 · Failed 0", status: "Writing",
                                   progress: 0.5, tone: 0 }, fields)
        }

        // Source box.

        function test_source_glyphs_data() {
            return [
                { tag: "drive", kind: 0, name: "drive_glyph", rect: [0.5, 20.5, 59, 41] },
                { tag: "card", kind: 1, name: "card_glyph", rect: [11, 15, 38, 52] },
                { tag: "folder", kind: 2, name: "folder_icon", rect: [10, 21, 40, 40] },
            ]
        }
        function test_source_glyphs(data) {
            const win = open([{ set: { source_kind: data.kind } }])
            const loader = find(win, data.name)
            const glyph = H.shown(loader)
            compare([loader.x, loader.y, glyph.width, glyph.height], data.rect)
            compare([find(win, "glyph_box").width, find(win, "glyph_box").height], [60, 82])
            if (data.kind === 2) {
                compare(glyph.source, "folder")
                both_schemes(() => verify(Qt.colorEqual(glyph.color, Theme.text_secondary)))
            }
        }

        function test_source_status_data() {
            return [
                { tag: "reading", tone: 0, spinner: true, colour: "accent" },
                { tag: "read", tone: 1, icon: "check_circle", colour: "success" },
                { tag: "unreadable files", tone: 2, icon: "warning", colour: "warning" },
                { tag: "disconnected", tone: 3, icon: "cross_circle", colour: "danger" },
                { tag: "grey", tone: 4, icon: "clock", colour: "text_secondary" },
                { tag: "other", tone: 7, icon: "clock", colour: "accent" },
            ]
        }
        function test_source_status(data) {
            const win = open([{ set: { source_tone: data.tone, source_state: "Read, 2 unreadable files",
                                       source_name: "FX6_A017", source_summary: "126.4 GB · 48 files" } }])
            const line = find(win, "status_line")
            const word = find(win, "source_state")
            const mark = H.shown(find(win, data.spinner ? "spinner" : "state_icon"))
            verify(mark)
            compare(H.shown(find(win, data.spinner ? "state_icon" : "spinner")), null)
            const slot = mark.parent
            compare([slot.x, slot.y, mark.width, mark.height], [0, (line.height - 16) / 2, 16, 16])
            compare([word.x, word.y, word.height], [24, 8, line.height - 8])
            compare(line.height, Math.max(16, word.implicitHeight) + 8)
            if (!data.spinner) compare(mark.source, data.icon)
            both_schemes(() => {
                verify(Qt.colorEqual(word.color, Theme[data.colour]))
                if (!data.spinner) verify(Qt.colorEqual(mark.color, Theme[data.colour]))
            })
        }

        function test_source_text_block_is_centred() {
            const win = open([{ set: { source_name: "FX6_A017", source_summary: "126.4 GB · 48 files", source_state: "Reading" } }])
            const name = find(win, "source_name"), summary = find(win, "source_summary")
            const line = find(win, "status_line")
            compare(summary.y, name.y + name.height + 4)
            compare(line.y, summary.y + summary.height + 4)
            fuzzyCompare(name.y, 82 - (line.y + line.height), 0.001)
            compare(name.font.weight, 600)
            both_schemes(() => verify(Qt.colorEqual(summary.color, Theme.text_secondary)))
        }

        function test_source_border() {
            const win = open()
            const box = find(win, "source_box")
            compare([box.height, box.radius, box.border.width], [130, 10, 1])
            both_schemes(dark => {
                verify(Qt.colorEqual(box.color, dark ? "#242426" : "#ffffff"))
                verify(Qt.colorEqual(box.border.color, dark ? "#38383a" : "#d1d1d1"))
            })
            play(win, [{ set: { source_alert: true } }])
            both_schemes(dark => verify(Qt.colorEqual(box.border.color, dark ? "#ff6b5e" : "#c62828")))
        }

        function test_long_texts() {
            const long_text = Array(12).fill("Not reachable. Reconnect it and run the ingest again.").join(" ")
            const win = open([{ set: { source_detail: "Reading file 1 of 2", source_name: "A very long_text source name of a card that never ends",
                                       source_summary: long_text } }])
            const detail = find(win, "source_detail")
            const one_line = detail.height
            play(win, [{ set: { source_detail: long_text } }])
            verify(detail.lineCount > 2)
            verify(!detail.truncated, "the detail line wraps, never elides")
            compare(detail.height, detail.implicitHeight)
            verify(detail.height > 2 * one_line)
            compare(detail.width, find(win, "source_column").inner_width)
            verify(find(win, "source_name").truncated && find(win, "source_summary").truncated)
            compare(find(win, "source_summary").lineCount, 1)
        }

        function test_kind_pills_data() {
            return [
                { tag: "photos and audio", counts: [12, 0, 3], pills: [12, null, 3] },
                { tag: "none left", counts: [0, 0, 0], pills: [null, null, null] },
                { tag: "negative", counts: [-1, 4, 0], pills: [null, 4, null] },
            ]
        }
        function test_kind_pills(data) {
            const win = open([{ set: { kind_counts: data.counts, source_detail: "Reading file 3 of 18" } }])
            const row = H.shown(find(win, "kind_pills"))
            const icons = ["progress_photo", "progress_video", "progress_audio"]
            const shown = []
            for (let i = 0; i < 3; ++i) {
                const pill = H.shown(H.find(row, "pill_" + i))
                compare(pill ? pill.count : null, data.pills[i])
                if (!pill) continue
                compare(pill.icon, icons[i])
                compare(pill.height, 26)
                shown.push(H.find(row, "pill_" + i))
            }
            for (let i = 1; i < shown.length; ++i)
                compare(shown[i].x - (shown[i - 1].x + shown[i - 1].width), 8)
            if (shown.length) compare(shown[0].x, 0)
            compare(row.height, shown.length ? 26 : 0)
            const column = find(win, "source_column")
            const pills = find(win, "kind_pills"), caption = find(win, "remaining_caption")
            const detail = find(win, "source_detail")
            compare(pills.y, detail.y + detail.height + 12)
            compare(caption.y, pills.y + row.height + 12)
            compare(H.shown(caption).text, "Remaining on the source")
            compare([pills.x, pills.width], [24, column.inner_width])
            both_schemes(() => verify(Qt.colorEqual(H.shown(caption).color, Theme.text_secondary)))
        }

        // Copy stage.

        function test_tile() {
            const win = open([{ set: { file_name: "A001.MOV", file_kind: 1 } }])
            const tile = find(win, "tile")
            compare([tile.width, tile.height, tile.radius, tile.border.width], [150, 84, 6, 1])
            both_schemes(dark => {
                verify(Qt.colorEqual(tile.color, dark ? "#141414" : "#e3e3e3"))
                verify(Qt.colorEqual(tile.border.color, Theme.border))
                verify(Qt.colorEqual(find(win, "kind_icon").color, Theme.text_secondary))
            })
            const icon = find(win, "kind_icon")
            compare([icon.x, icon.y, icon.width, icon.height], [61, 28, 28, 28])
            for (const [kind, source] of [[0, "progress_photo"], [1, "progress_video"], [2, "progress_audio"], [7, "progress_audio"]]) {
                play(win, [{ set: { file_kind: kind } }])
                compare(icon.source, source)
            }
            compare(Probe.role(icon), 0x28 /* Graphic */)
        }

        function test_extension_chip_data() {
            return [
                { tag: "none", ext: "" },
                { tag: "MOV", ext: "MOV" },
                { tag: "BRAW is wider", ext: "BRAW" },
            ]
        }
        function test_extension_chip(data) {
            const win = open([{ set: { file_ext: data.ext } }])
            const loader = find(win, "chip")
            const chip = H.shown(loader)
            if (data.ext === "") {
                compare(chip, null)
                return
            }
            const caption = H.find(chip, "caption")
            compare([loader.x, loader.y, chip.height, chip.radius], [8, 54, 22, 4])
            compare(chip.width, Math.ceil(caption.implicitWidth) + 16)
            fuzzyCompare(caption.x, (chip.width - caption.width) / 2, 0.001)
            fuzzyCompare(caption.y, (22 - caption.height) / 2, 0.001)
            compare([caption.text, caption.font.weight, caption.font.pixelSize], [data.ext, 600, 11])
            both_schemes(() => {
                verify(Qt.colorEqual(caption.color, "#ffffff"))
                verify(Qt.colorEqual(chip.color, "#a3000000"))
            })
        }

        function test_current_file_lines() {
            const win = open([{ set: { file_name: "XDROOT/Clip/A017C021_231104_R3KD_and_a_very_long_name.MXF",
                                       file_detail: "Video · 4.2 GB · file 21 of 48", next_file: "" } }])
            const block = H.shown(find(win, "current_file"))
            const lines = find(win, "lines")
            const name = find(win, "file_name"), detail = find(win, "file_detail"), next = find(win, "next_file")
            compare(H.rect(block, win)[0] - H.rect(find(win, "ingest_column"), win)[0], 24)
            compare(block.width, find(win, "ingest_column").inner_width)
            compare(block.height, 84)
            compare([lines.x, lines.width], [174, block.width - 174])
            compare(next.y, detail.y + detail.height + 4)
            verify(next.height > 0, "an empty next-file line keeps its place")
            fuzzyCompare(lines.y, (84 - lines.height) / 2, 0.001)
            verify(name.truncated)
            compare([name.font.weight, next.font.pixelSize], [600, 11])
            both_schemes(() => {
                verify(Qt.colorEqual(detail.color, Theme.text_secondary))
                verify(Qt.colorEqual(next.color, Theme.text_secondary))
            })
        }

        function test_file_progress() {
            const win = open([{ set: { reading_from: "Reading from " + Array(20).fill("FX6_A017").join(""),
                                       file_percent: "63% · 412 MB/s", file_progress: 0.63 } }])
            const block = H.shown(find(win, "file_progress"))
            const from = find(win, "reading_from"), pct = find(win, "file_percent"), bar = find(win, "file_bar")
            verify(from.truncated)
            compare(pct.width, Math.ceil(pct.implicitWidth))
            compare(pct.x + pct.width, block.width)
            compare(from.width, block.width - pct.width)
            compare(pct.font.family, Theme.font_family("Menlo"))
            compare([bar.y, bar.height, bar.width], [block.row_height + 8, 6, block.width])
            compare(bar.shown, 0.63)
            play(win, [{ set: { file_progress: 1.4 } }])
            compare(bar.shown, 1)
            play(win, [{ set: { file_progress: -0.2 } }])
            compare(bar.shown, 0)
            const current = find(win, "current_file")
            compare(find(win, "file_progress").y, current.y + current.height + 16)
        }

        function test_route_note() {
            const win = open([{ set: { route_note: "" } }])
            const progress = find(win, "file_progress")
            compare(H.shown(find(win, "route_note")), null)
            const long_text = Array(8).fill("Read once, written to Shuttle SSD and RAID Backup at the same time.").join(" ")
            play(win, [{ set: { route_note: long_text } }])
            const note = H.shown(find(win, "route_note"))
            compare(find(win, "route_note").y, progress.y + progress.height + 16)
            verify(note.lineCount > 2 && !note.truncated)
            compare(note.height, note.implicitHeight)
            compare(note.width, find(win, "ingest_column").inner_width)
            both_schemes(() => verify(Qt.colorEqual(note.color, Theme.text_secondary)))
        }

        function test_phase_switch_recreates_the_blocks() {
            const win = open([{ set: { file_name: "A.MOV", route_note: "Written to RAID.", result_title: "Transfer complete", result_tone: 1 } }])
            const first = H.shown(find(win, "current_file"))
            play(win, [{ set: { ingest_phase: 1 } }])
            compare(H.shown(find(win, "current_file")), null)
            const heading = find(win, "result_heading")
            compare(heading.y, find(win, "heading").implicitHeight + 24 + 16, "the result follows the heading")
            play(win, [{ set: { ingest_phase: 0, file_name: "B.MOV" } }])
            const again = H.shown(find(win, "current_file"))
            verify(again && again !== first)
            compare(find(win, "file_name").text, "B.MOV")
            verify(H.shown(find(win, "route_note")))
            compare(H.shown(find(win, "result_heading")), null)
        }

        // Result.

        function test_result_icon_data() {
            return [
                { tag: "complete", tone: 1, icon: "check_circle", colour: "success" },
                { tag: "problems", tone: 2, icon: "warning", colour: "warning" },
                { tag: "stopped", tone: 3, icon: "cross_circle", colour: "danger" },
                { tag: "uploading", tone: 0, icon: "cross_circle", colour: "accent" },
                { tag: "grey", tone: 4, icon: "cross_circle", colour: "text_secondary" },
            ]
        }
        function test_result_icon(data) {
            const win = open([{ set: { ingest_phase: 1, result_tone: data.tone, result_title: "Transfer complete" } }])
            const heading = H.shown(find(win, "result_heading"))
            const icon = find(win, "result_icon"), title = find(win, "result_title")
            compare(icon.source, data.icon)
            compare([icon.x, icon.width, icon.height], [0, 28, 28])
            compare(icon.y, (heading.height - 28) / 2)
            compare(heading.height, Math.max(28, title.implicitHeight))
            compare([title.x, title.height, title.font.pixelSize, title.font.weight], [40, heading.height, 22, 600])
            compare(title.verticalAlignment, Text.AlignVCenter)
            both_schemes(() => {
                verify(Qt.colorEqual(icon.color, Theme[data.colour]))
                verify(Qt.colorEqual(title.color, Theme.text))
            })
        }

        function test_result_detail_lines() {
            const lines = ["48 files · 126.4 GB · 6 min 12 s", "Checksums matched on Shuttle SSD and RAID Backup.",
                           "A.MOV could not be read (see Log).", "B.MOV could not be read (see Log).",
                           "C.MOV could not be read (see Log)."]
            const win = open([{ set: { ingest_phase: 1, result_title: "Finished with 3 problems", result_tone: 2,
                                       result_detail: lines.slice(0, 1).join("\n") } }])
            const detail = H.shown(find(win, "result_detail"))
            const one = detail.height
            play(win, [{ set: { result_detail: lines.join("\n") } }])
            compare(detail.lineCount, 5)
            fuzzyCompare(detail.height, 5 * one, 1)
            const heading = find(win, "result_heading")
            compare(find(win, "result_detail").y, heading.y + heading.height + 16)
            both_schemes(() => verify(Qt.colorEqual(detail.color, Theme.text_secondary)))
            play(win, [{ set: { result_detail: "" } }])
            verify(H.shown(find(win, "result_detail")), "an empty detail stays")
        }

        // Destination cards.

        function test_drive_card_tones_data() {
            return [
                { tag: "writing", tone: 0, border: "border", bar: 0, spinner: true },
                { tag: "verified", tone: 1, border: "border", bar: 0 },
                { tag: "with problems", tone: 2, border: "border", bar: 0 },
                { tag: "disconnected", tone: 3, border: "danger", bar: 3 },
            ]
        }
        function test_drive_card_tones(data) {
            const win = open([{ drive_cards: [card({ tone: data.tone, status: "Disconnected" })] }])
            const c = H.find(find(win, "cards"), "top_row").parent
            const bar = H.shown(H.find(c, "bar"))
            compare(bar.tone, data.bar)
            const state = H.find(c, "state")
            compare(state.tone, data.tone)
            compare(state.alignment, Qt.AlignRight)
            both_schemes(() => {
                verify(Qt.colorEqual(c.border.color, Theme[data.border]))
                verify(Qt.colorEqual(c.color, Theme.surface))
            })
        }

        function test_drive_card_layout() {
            const win = open([{ drive_cards: [card({}), card({ role: "Backup", name: "RAID", path: Array(20).fill("/media/dit").join(""),
                                                               counts: Array(10).fill("Copied 1 · Skipped 0 · Failed 0").join(" ") })] }])
            // Wide enough for the name beside the glyph.
            win.width = 1800
            tryCompare(win.contentItem, "width", 1800)
            const column = find(win, "dest_column")
            const cards = find(win, "cards")
            waitForItemPolished(find(win, "card_list"))
            const list = H.find_all(cards, "top_row").map(r => r.parent)
            compare(list.length, 2)
            tryVerify(() => !list[0].stacked && !list[0].compact, 2000, "the name beside the glyph at 1800 px")
            const first = list[0], second = list[1]
            compare(H.rect(first, win)[0] - H.rect(column, win)[0], 24)
            compare(first.width, column.inner_width)
            compare(second.y - (first.y + first.height), 12)
            compare(H.rect(first, win)[1] - H.rect(find(win, "dest_column"), win)[1],
                    24 + H.find(column, "heading").implicitHeight + 12)
            const top = H.find(first, "top_row")
            compare([top.x, top.y, top.width], [24, 16, first.width - 48])
            compare(top.height, Math.max(41, first.name_height, first.side_height))
            compare(H.find(first, "leading").item.width, 59)
            const bar = H.find(first, "bar")
            compare([bar.x, bar.y, bar.item.height, bar.item.width], [24, 16 + top.height + 8, 6, first.width - 48])
            const counts = H.find(first, "counts")
            compare(counts.y, bar.y + 6 + 8)
            compare(first.height, counts.y + counts.height + 16)
            const name_block = H.find(first, "name_block"), side = H.find(first, "side_block")
            compare(name_block.x, 59 + 16)
            compare(side.x + side.width, top.width)
            compare(name_block.x + name_block.width + 16, side.x)
            // A long path wraps and reads in full; so do the counts; the card grows with them.
            const long_path = H.find(second, "path"), long_counts = H.find(second, "counts")
            verify(!long_path.truncated && long_path.lineCount > 1)
            verify(!long_counts.truncated && long_counts.lineCount > 1)
            compare(second.height, long_counts.y + long_counts.implicitHeight + 16)
            verify(second.height > first.height)
            compare(H.find(first, "role").horizontalAlignment, Text.AlignRight)
            both_schemes(() => {
                for (const n of ["path", "role", "counts"]) verify(Qt.colorEqual(H.find(first, n).color, Theme.text_secondary), n)
            })
        }

        // At the narrowest window the name and the folder go under the glyph and the role, the
        // whole row wide, and read in full: no "pri…", no "/me…".
        function test_drive_card_names_read_in_full_at_the_smallest_window() {
            const win = open([{ drive_cards: [card({ name: "primary", path: "/media/dit/SHUTTLE/Day 12/A017" }),
                                              card({ role: "Backup", name: "backup drive", path: "/media/dit/RAID/Day 12/A017" })] }])
            win.width = 1000
            win.height = 660
            tryCompare(win.contentItem, "width", 1000)
            waitForItemPolished(find(win, "card_list"))
            const heading = H.find(find(win, "dest_column"), "heading")
            for (const t of H.find_all(heading, "")) if (t.truncated !== undefined) verify(!t.truncated, t.text)
            for (const c of H.find_all(find(win, "cards"), "top_row").map(r => r.parent)) {
                verify(c.stacked)
                const top = H.find(c, "top_row"), block = H.find(c, "name_block")
                compare([block.x, block.width], [0, top.width])
                compare(block.y, c.head_height + 8)
                compare(top.height, c.head_height + 8 + c.name_height)
                for (const n of ["name", "path"]) {
                    const t = H.find(c, n)
                    verify(!t.truncated, t.text)
                    verify(t.implicitWidth <= t.width || t.lineCount > 1, t.text)
                }
            }
        }

        // The counts of a destination with files left over read in full at the narrowest column.
        function test_drive_card_counts_read_in_full() {
            const win = open([{ drive_cards: [card({ counts: "Copied 1,204 · Skipped 12 · Failed 3 · Not copied 1,917" })] }])
            win.width = 1000
            tryCompare(win.contentItem, "width", 1000)
            waitForItemPolished(find(win, "card_list"))
            const counts = H.find(find(win, "cards"), "counts")
            compare(counts.text, "Copied 1,204 · Skipped 12 · Failed 3 · Not copied 1,917")
            verify(!counts.truncated)
            verify(counts.implicitWidth <= counts.width || counts.lineCount > 1)
        }

        // The item's rectangle in its card: [x, y, width, height].
        function in_card(item, c) {
            const p = item.mapToItem(c, 0, 0)
            return [p.x, p.y, item.width, item.height]
        }
        // Both drive cards of a transfer to two drives: at the opening size they lie wholly inside
        // the Destinations stage with nothing to scroll, and at the smallest size (where the stage
        // may scroll) every text of each card reads in full, in both appearances.
        function test_two_drive_cards_data() {
            return [
                { tag: "recorded transfer", cards: [
                    card({ name: "Shuttle SSD", path: "/media/dit/SHUTTLE/Day 12/A017", counts: "Copied 20 · Skipped 0 · Failed 0" }),
                    card({ role: "Backup", name: "RAID Backup", path: "/media/dit/RAID/Day 12/A017", counts: "Copied 19 · Skipped 1 · Failed 0" })] },
                { tag: "short names", cards: [
                    card({ name: "primary", path: "/media/primary" }),
                    card({ role: "Backup", name: "backup", path: "/media/backup" })] },
                { tag: "finished", cards: [
                    card({ name: "Shuttle SSD", path: "/media/dit/SHUTTLE/Day 12/A017", status: "Verified", tone: 1, progress: 1 }),
                    card({ role: "Backup", name: "RAID Backup", path: "/media/dit/RAID/Day 12/A017", status: "Verified", tone: 1, progress: 1 })] },
                { tag: "lost backup", cards: [
                    card({ name: "Shuttle SSD", path: "/media/dit/SHUTTLE/Day 12/A017", counts: "Copied 48 · Skipped 0 · Failed 0",
                           status: "Verified", tone: 1, progress: 1 }),
                    card({ role: "Backup", name: "RAID Backup", path: "/media/dit/RAID/Day 12/A017", counts: "Copied 24 · Skipped 1 · Failed 0 · Not copied 23",
                           status: "Disconnected", tone: 3, progress: 0.52 })] },
                { tag: "cancelled, short folders", cards: [
                    card({ name: "P", path: "/tmp/P", counts: "Copied 9 · Skipped 0 · Failed 0 · Not copied 34",
                           status: "Stopped", tone: 2, progress: 0.2 }),
                    card({ role: "Backup", name: "B", path: "/tmp/B", counts: "Copied 9 · Skipped 0 · Failed 0 · Not copied 34",
                           status: "Stopped", tone: 2, progress: 0.2 })] },
                { tag: "both with problems", cards: [
                    card({ name: "Shuttle SSD", path: "/media/dit/SHUTTLE/Day 12/A017", counts: "Copied 40 · Skipped 0 · Failed 8",
                           status: "Done with problems", tone: 2, progress: 1 }),
                    card({ role: "Backup", name: "RAID Backup", path: "/media/dit/RAID/Day 12/A017", counts: "Copied 39 · Skipped 1 · Failed 8",
                           status: "Done with problems", tone: 2, progress: 1 })] },
            ]
        }
        function test_two_drive_cards(data) {
            const win = open([{ drive_cards: data.cards }])
            const stage = find(win, "dest_column"), flick = find(win, "cards")
            const cards = () => H.find_all(flick, "top_row").map(r => r.parent)
            compare(cards().length, 2)
            compare(flick.contentHeight <= flick.height, true, "nothing to scroll at 1280 x 800")
            compare(flick.contentY, 0)
            const view = H.rect(flick, win), column = H.rect(stage, win)
            for (const c of cards()) {
                const r = H.rect(c, win)
                verify(r[1] >= view[1] && r[1] + r[3] <= view[1] + view[3], c.card.name + " inside the view")
                verify(r[1] + r[3] <= column[1] + 340 - 24, c.card.name + " above the stage's padding")
            }
            win.width = 1000
            win.height = 660
            tryCompare(win.contentItem, "width", 1000)
            waitForItemPolished(find(win, "card_list"))
            both_schemes(() => {
                for (const c of cards()) {
                    const texts = ["name", "path", "role", "counts"].map(n => H.find(c, n))
                    texts.push(H.find(c, "state").children[1])
                    for (const t of texts) {
                        verify(t.visible && t.width > 0, t.text)
                        verify(!t.truncated, t.text)
                        verify(t.implicitWidth <= t.width + 0.5 || t.lineCount > 1, t.text)
                        const r = in_card(t, c)
                        verify(r[0] >= 0 && r[0] + r[2] <= c.width && r[1] >= 0 && r[1] + r[3] <= c.height, t.text + " inside its card")
                    }
                }
            })
        }

        // The compact form at the opening size: the role at the right of the name's line, the state
        // at the right of the counts (or of the bar when the counts need their line), the folder on
        // one line right of the glyph, nothing overlapping.
        function test_compact_card_layout_data() {
            return [
                { tag: "state beside the counts", counts: "Copied 20 · Skipped 0 · Failed 0", status: "Writing",
                  on_bar: false, lines: 1 },
                { tag: "state beside the bar", counts: "Copied 40 · Skipped 0 · Failed 8", status: "Done with problems",
                  tone: 2, on_bar: true, lines: 1 },
                { tag: "counts wrap beside the state", counts: "Copied 24 · Skipped 1 · Failed 0 · Not copied 23",
                  status: "Disconnected", tone: 3, on_bar: false, lines: 2 },
            ]
        }
        function test_compact_card_layout(data) {
            const win = open([{ drive_cards: [card({ path: "/media/dit/SHUTTLE/Day 12/A017", counts: data.counts,
                                                     status: data.status, tone: data.tone || 0 })] }])
            const c = H.find_all(find(win, "cards"), "top_row")[0].parent
            verify(c.compact && !c.stacked)
            compare(c.state_on_bar, data.on_bar)
            const top = H.find(c, "top_row"), block = H.find(c, "name_block")
            compare([top.x, top.y, top.width], [16, 12, c.width - 32])
            compare(top.height, Math.max(41, c.name_height))
            compare(block.x, 59 + 16)
            const name = H.find(c, "name"), path = H.find(c, "path"), role = H.find(c, "role")
            const state = H.find(c, "state"), counts = H.find(c, "counts"), bar = H.find(c, "bar")
            compare([name.lineCount, path.lineCount, counts.lineCount], [1, 1, data.lines])
            verify(!counts.truncated)
            verify(!state.children[1].truncated)
            const rn = in_card(name, c), rr = in_card(role, c), rs = in_card(state, c), rc = in_card(counts, c)
            const rb = in_card(bar.item, c)
            compare(rr[1], rn[1], "the role on the name's line")
            compare(rr[0] + rr[2], c.width - 16)
            verify(rn[0] + name.implicitWidth + 16 <= rr[0] + rr[2] - role.implicitWidth + 0.5)
            compare(rs[0] + rs[2], c.width - 16)
            const state_left = rs[0] + rs[2] - state.implicitWidth
            if (data.on_bar) {
                compare(rs[1] + rs[3] / 2, rb[1] + rb[3] / 2, "the state centred on the bar")
                compare(rb[0] + rb[2] + 16, state_left)
                compare(rc[2], c.width - 32)
                verify(rc[1] >= rs[1] + rs[3] + 8)
            } else {
                compare(rs[1], rc[1], "the state on the counts' line")
                compare(rb[2], c.width - 32)
                verify(rc[0] + rc[2] + 16 <= state_left + 0.5)
            }
            compare(rb[1], 12 + top.height + 8 + (data.on_bar ? (rs[3] - 6) / 2 : 0))
            compare(rb[0], 16)
            compare(counts.y, 12 + top.height + 8 + (data.on_bar ? rs[3] : 6) + 8)
            compare(c.height, counts.y + Math.max(counts.height, data.on_bar ? 0 : state.height) + 12)
        }

        function test_cloud_card_bar_data() {
            return [
                { tag: "waiting", progress: 0, bar: false },
                { tag: "uploading", progress: 0.4, bar: true },
                { tag: "uploaded", progress: 1, bar: false },
                { tag: "amber", progress: 0.4, tone: 2, bar: true, bar_tone: 2 },
                { tag: "red keeps the accent", progress: 0.4, tone: 3, bar: true, bar_tone: 0 },
            ]
        }
        function test_cloud_card_bar(data) {
            const win = open([{ cloud_cards: [card({ name: "Wasabi", path: "Cloud", progress: 0.5, tone: 0 }),
                                              card({ name: "Wasabi", path: "Cloud", progress: data.progress, tone: data.tone || 0 })] }])
            const list = H.find_all(find(win, "cards"), "top_row").map(r => r.parent)
            const reference = list[0], c = list[1]
            const bar = H.shown(H.find(c, "bar"))
            compare(bar !== null, data.bar)
            if (bar) compare(bar.tone, data.bar_tone || 0)
            compare(c.height, reference.height - (data.bar ? 0 : 14))
            compare(H.find(c, "leading").item.source, "cloud")
            compare(H.find(c, "leading").item.width, 40)
            compare(H.find(c, "top_row").height, Math.max(40, c.name_height, c.side_height))
            both_schemes(() => {
                verify(Qt.colorEqual(c.border.color, Theme.border))
                verify(Qt.colorEqual(H.find(c, "leading").item.color, Theme.text_secondary))
            })
        }

        function test_cloud_card_wraps_its_summary() {
            const long_text = "The account is disconnected: connect it in Preferences › Cloud. " +
                         "Uploads wait until it is connected again, and nothing is lost meanwhile."
            const win = open([{ drive_cards: [card({})] },
                              { cloud_cards: [card({ name: "A", path: "Cloud", counts: "Uploaded from the source.", progress: 0, tone: 4 }),
                                              card({ name: "B", path: "Cloud", counts: "Uploaded from the source.", progress: 0, tone: 4 })] }])
            const list = H.find_all(find(win, "cards"), "top_row").map(r => r.parent)
            compare(list.length, 3)
            const drive_h = list[0].height, short_h = list[1].height
            play(win, [{ cloud_cards: [card({ name: "A", path: "Cloud", counts: long_text, progress: 0, tone: 2, status: "Waiting" }),
                                       card({ name: "B", path: "Cloud", counts: "Uploaded from the source.", progress: 0, tone: 4 })] }])
            const counts = H.find(list[1], "counts")
            verify(counts.lineCount > 1 && !counts.truncated)
            compare(list[1].height, short_h + counts.height - H.find(list[2], "counts").height)
            compare([list[0].height, list[2].height], [drive_h, short_h], "the other cards keep their heights")
            compare(list[2].y - (list[1].y + list[1].height), 12, "drive cards first, then the clouds, 12 apart")
            compare(list[1].y - (list[0].y + list[0].height), 12)
        }

        function test_cards_scroll_when_they_do_not_fit() {
            const win = open([{ drive_cards: [card({}), card({ name: "RAID" }), card({ name: "Third" })] }])
            const flick = find(win, "cards")
            const column = find(win, "dest_column")
            compare(column.height, 340)
            compare(flick.y + flick.height, 340 - 24)
            verify(flick.contentHeight > flick.height)
            flick.contentY = flick.contentHeight - flick.height
            compare(flick.contentY, flick.contentHeight - flick.height)
        }

        function test_destination_minimum_width() {
            const win = open([{ drive_cards: [card({ status: "Done with problems", tone: 2 })] }])
            const c = H.find_all(find(win, "cards"), "top_row")[0].parent
            const side = H.find(c, "side_block")
            compare(c.min_width, 59 + 16 + 16 + side.width + 48)
            compare(find(win, "dest_column").min_width, c.min_width + 48)
            verify(!H.find(c, "state").children[1].truncated, "the state word is whole")
        }

        // Notice.

        function test_notice_data() {
            return [
                { tag: "complete", tone: 1, icon: "check_circle", colour: "success" },
                { tag: "lost destination", tone: 2, icon: "warning", colour: "warning" },
                { tag: "lost source", tone: 3, icon: "cross_circle", colour: "danger" },
                { tag: "busy", tone: 0, icon: "warning", colour: "accent" },
                { tag: "grey", tone: 4, icon: "warning", colour: "text_secondary" },
            ]
        }
        function test_notice(data) {
            const win = open([{ set: { notice_title: "RAID Backup disconnected.", notice_tone: data.tone,
                                       notice_body: "The transfer continues to Shuttle SSD only. 23 files are missing from the backup." } }])
            const notice = H.shown(find(win, "notice"))
            const box = H.find(notice, "box"), stripe = H.find(notice, "stripe"), patch = H.find(notice, "stripe_patch")
            const icon = H.find(notice, "icon"), title = H.find(notice, "title"), body = H.find(notice, "body")
            compare(notice.height, 60)
            compare([box.x, box.y, box.width, box.height, box.radius], [24, 12, 1280 - 48, 48, 6])
            compare([stripe.x, stripe.width, stripe.height, stripe.radius], [0, 12, 48, 6])
            compare([patch.x, patch.width, patch.height], [4, 8, 48])
            compare([icon.x, icon.y, icon.width, icon.height, icon.source], [24, 16, 16, 16, data.icon])
            compare([title.x, title.height, title.font.weight], [52, 48, 600])
            compare(title.width, Math.ceil(title.implicitWidth))
            compare(body.x, title.x + title.width + 12)
            compare(body.x + body.width, box.width - 16)
            both_schemes(dark => {
                verify(Qt.colorEqual(box.color, dark ? "#242426" : "#ffffff"))
                verify(Qt.colorEqual(patch.color, box.color))
                for (const item of [stripe, icon, title]) verify(Qt.colorEqual(item.color, Theme[data.colour]))
                verify(Qt.colorEqual(body.color, Theme.text))
            })
        }

        function test_notice_body_elides() {
            const win = open([{ set: { notice_title: "RAID Backup disconnected.", notice_tone: 2,
                                       notice_body: Array(20).fill("The transfer continues to Shuttle SSD only.").join(" ") } }])
            const notice = H.shown(find(win, "notice"))
            const title = H.find(notice, "title"), body = H.find(notice, "body")
            verify(body.truncated)
            verify(!title.truncated)
            compare(body.x + body.width, H.find(notice, "box").width - 16)
        }
    }
}
