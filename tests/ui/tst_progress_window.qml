import QtQuick
import QtTest
import KorvelTest
import Korvel
import "progress_helpers.js" as H

// The ingest progress window as a whole: the interface's defaults and the conditions of its
// sub-trees, the bands and stage columns at the minimum and preferred sizes, the header, the
// tabs, the footer buttons and the close request.
Item {
    id: tc
    width: 100
    height: 100

    Component { id: apiC; IngestProgress {} }
    Component { id: winC; ProgressWindow { visible: true } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "ProgressWindow"
        when: windowShown

        property var opened: []

        function open(steps, size) {
            const api = apiC.createObject(null)
            const win = winC.createObject(tc, Object.assign({ api: api }, size || {}))
            opened.push([win, api])
            if (steps) compare(Scenario.play(api, steps), "")
            return win
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function find(win, name) { return H.find(win.contentItem, name) }

        function cleanup() {
            // The window goes before its interface, as in the program.
            for (const [win, api] of opened) win.destroy()
            wait(0)
            for (const [win, api] of opened) api.destroy()
            opened = []
            Theme.dark = false
        }

        function test_defaults() {
            const win = open()
            const api = win.api
            compare([api.ingest_title, api.ingest_subtitle],
                    ["Now copying", "One file at a time, to every live destination"])
            compare([api.current_row, api.selected_tab, api.ingest_phase, api.source_kind], [-1, 0, 0, 0])
            compare([api.finished, api.cancelling, api.can_retry, api.source_present,
                     api.can_open_sheets, api.source_alert], [false, false, false, false, false, false])
            compare([api.route, api.eject_label, api.notice_title, api.kind_counts.length], ["", "", "", 0])
            compare([api.drive_cards.count, api.cloud_cards.count, api.file_rows.count, api.log_rows.count],
                    [0, 0, 0, 0])
            compare(win.title, "Ingest")
            compare([win.minimumWidth, win.minimumHeight, win.width, win.height], [1000, 660, 1280, 800])
            verify(Qt.colorEqual(win.color, Theme.window))
            Theme.dark = true
            verify(Qt.colorEqual(win.color, "#1c1c1e"))
            // A fresh window: the drive glyph, the spinner, the copy blocks, Files, Cancel alone.
            verify(H.shown(find(win, "drive_glyph")))
            verify(H.shown(find(win, "spinner")))
            verify(H.shown(find(win, "current_file")) && H.shown(find(win, "file_progress")))
            verify(!H.shown(find(win, "route_note")) && !H.shown(find(win, "result_heading")))
            verify(H.shown(find(win, "files_table")) && !H.shown(find(win, "log_table")))
            verify(!H.shown(find(win, "notice")))
            verify(!H.shown(find(win, "kind_pills")) && !H.shown(find(win, "remaining_caption")))
            compare(buttons(win), ["Cancel"])
        }

        // The condition of every conditional sub-tree of the root, at its edges.
        function test_conditions_data() {
            return [
                { tag: "three counts", set: { kind_counts: [1, 2, 3] }, on: ["kind_pills", "remaining_caption"] },
                { tag: "two counts", set: { kind_counts: [1, 2] }, off: ["kind_pills", "remaining_caption"] },
                { tag: "four counts", set: { kind_counts: [1, 2, 3, 4] }, off: ["kind_pills", "remaining_caption"] },
                { tag: "card", set: { source_kind: 1 }, on: ["card_glyph"], off: ["drive_glyph", "folder_icon"] },
                { tag: "drive", set: { source_kind: 0 }, on: ["drive_glyph"], off: ["card_glyph", "folder_icon"] },
                { tag: "folder", set: { source_kind: 2 }, on: ["folder_icon"], off: ["card_glyph", "drive_glyph"] },
                { tag: "unknown source kind", set: { source_kind: 3 }, off: ["card_glyph", "drive_glyph", "folder_icon"] },
                { tag: "source busy", set: { source_tone: 0, source_state: "Read" }, on: ["spinner"], off: ["state_icon"] },
                { tag: "source read", set: { source_tone: 1 }, on: ["state_icon"], off: ["spinner"] },
                { tag: "Log tab", set: { selected_tab: 1 }, on: ["log_table"], off: ["files_table"] },
                { tag: "no tab", set: { selected_tab: 2 }, off: ["files_table", "log_table"] },
                { tag: "notice body alone", set: { notice_body: "Something happened." }, off: ["notice"] },
                { tag: "notice", set: { notice_title: "RAID disconnected." }, on: ["notice"] },
                { tag: "route note", set: { route_note: "Written to RAID." }, on: ["route_note"] },
                { tag: "route note after the end", set: { route_note: "Written to RAID.", ingest_phase: 1 },
                  on: ["result_heading", "result_detail"],
                  off: ["route_note", "current_file", "file_progress"] },
                { tag: "other phase", set: { ingest_phase: 2 },
                  off: ["current_file", "file_progress", "result_heading", "result_detail"] },
                { tag: "running with every option", set: { can_retry: true, eject_label: "Eject A", can_open_sheets: true },
                  on: ["cancel"], off: ["close", "retry", "eject", "open_sheets"] },
                { tag: "ended", set: { finished: true }, on: ["close"], off: ["cancel", "retry", "eject", "open_sheets"] },
            ]
        }
        function test_conditions(data) {
            const win = open([{ set: data.set }])
            for (const name of data.on || []) verify(H.shown(find(win, name)), name + " exists")
            for (const name of data.off || []) verify(!H.shown(find(win, name)), name + " does not exist")
        }

        function test_header_spinner_whatever_the_text() {
            const win = open([{ set: { state_text: "Complete", state_tone: 0 } }])
            const state = find(win, "state")
            const glyph = state.children[0].children[0].item
            verify(glyph.running !== undefined && glyph.source === undefined, "the spinner")
            compare(Scenario.play(win.api, [{ set: { state_tone: 1 } }]), "")
            compare(state.children[0].children[0].item.source, "check_circle")
        }

        // Bands and stage columns at the minimum and the preferred size, with and without the
        // notice; only the table follows the height.
        function test_geometry_data() {
            return [
                { tag: "minimum", w: 1000, h: 660, columns: [300, 398, 300] },
                { tag: "preferred", w: 1280, h: 800, columns: [384, 510, 384] },
                { tag: "wider", w: 1600, h: 900, columns: [480, 638, 480] },
            ]
        }
        function test_geometry(data) {
            const win = open([{ set: { source_name: "CARD", source_kind: 1 } }], { width: data.w, height: data.h })
            const cols = ["source_column", "ingest_column", "dest_column"].map(n => find(win, n))
            compare(cols.map(c => c.width), data.columns)
            compare(cols.map(c => H.rect(c, win)[0]),
                    [0, data.columns[0] + 1, data.columns[0] + data.columns[1] + 2])
            compare(cols.map(c => c.inner_width), data.columns.map(c => c - 48))
            compare(H.rect(find(win, "divider_1"), win), [data.columns[0], 56, 1, 340])
            compare(H.rect(find(win, "divider_2"), win), [data.columns[0] + data.columns[1] + 1, 56, 1, 340])
            compare(H.rect(find(win, "header"), win), [0, 0, data.w, 56])
            compare(H.rect(find(win, "rule"), win), [0, 55, data.w, 1])
            compare(H.rect(find(win, "stage_rule"), win), [0, 396, data.w, 1])
            const box = find(win, "source_box")
            compare(H.rect(box, win), [24, 56 + find(win, "source_column").tops[1], data.columns[0] - 48, 130])
            compare(find(win, "text_block").width, data.columns[0] - 48 - 132)
            const footer = find(win, "footer")
            const footer_h = footer.height
            const tabs = find(win, "tabs")
            const table = find(win, "files_table")
            compare(H.rect(tabs, win), [0, 397, data.w, 44])
            compare(H.rect(find(win, "tabs_rule"), win), [0, 441, data.w, 1])
            compare(H.rect(table, win), [0, 442, data.w, data.h - 443 - footer_h])
            compare(H.rect(find(win, "footer_rule"), win), [0, data.h - footer_h - 1, data.w, 1])
            compare(H.rect(footer, win), [0, data.h - footer_h, data.w, footer_h])
            // The notice takes 60 px from the table alone.
            compare(Scenario.play(win.api, [{ set: { notice_title: "RAID disconnected." } }]), "")
            compare(H.rect(find(win, "notice"), win), [0, 397, data.w, 60])
            compare(H.rect(tabs, win)[1], 457)
            compare(table.height, data.h - 443 - 60 - footer_h)
            // Taller or shorter: only the table changes.
            resize(win, data.w, data.h + 100)
            compare(footer.height, footer_h)
            compare(table.height, data.h + 100 - 443 - 60 - footer_h)
            compare(cols.map(c => c.height), [340, 340, 340])
            compare(H.rect(tabs, win)[1], 457)
            // The Log table takes the same band.
            compare(Scenario.play(win.api, [{ set: { selected_tab: 1 } }]), "")
            compare(H.rect(find(win, "log_table"), win), [0, 502, data.w, data.h + 100 - 443 - 60 - footer_h])
            compare(H.rect(tabs, win)[1], 457)
        }

        function test_source_box_at_the_minimum_width() {
            const win = open([{ set: { source_name: "CARD" } }], { width: 1000, height: 660 })
            const box = find(win, "source_box")
            compare(box.width, 252)
            compare(H.rect(find(win, "glyph_box"), win)[0] - H.rect(box, win)[0], 24)
            compare(find(win, "glyph_box").width, 60)
            compare(H.rect(find(win, "text_block"), win)[0] - H.rect(box, win)[0], 108)
            compare(find(win, "text_block").width, 120)
        }

        function test_wider_gives_thirty_percent_to_the_outer_columns() {
            const win = open(null, { width: 1000, height: 700 })
            const before = ["source_column", "ingest_column", "dest_column"].map(n => find(win, n).width)
            resize(win, 1200, 700)
            const after = ["source_column", "ingest_column", "dest_column"].map(n => find(win, n).width)
            compare([after[0] - before[0], after[1] - before[1], after[2] - before[2]], [60, 80, 60])
        }

        // A column never goes below its own minimum: a long result title in the Ingest column
        // is never clipped by the 30 % columns' share; they give way instead.
        function test_columns_keep_their_minimums() {
            const title = "Uploading to Backblaze Studio and Wasabi Archive"
            const win = open([{ set: { ingest_phase: 1, result_title: title } }], { width: 1000, height: 660 })
            const ingest = find(win, "ingest_column")
            const heading = H.shown(find(win, "result_heading"))
            verify(heading.min_width > 350, "the title is wider than the column's 30 % share leaves")
            compare(ingest.width, heading.min_width + 48)
            const s = find(win, "source_column").width, d = find(win, "dest_column").width
            compare(s + d + ingest.width + 2, 1000)
            verify(s >= find(win, "source_column").min_width && d >= find(win, "dest_column").min_width)
            compare(find(win, "result_title").width, find(win, "result_title").implicitWidth > 0
                    ? Math.ceil(find(win, "result_title").implicitWidth) : 0)
        }

        function test_header_layout() {
            const long_route = "FX6_A017 → " + Array(30).fill("Shuttle SSD").join(" + ")
            const win = open([{ set: { route: long_route, state_text: "Copying · 42%", state_tone: 0 } }],
                             { width: 1000, height: 660 })
            const title = find(win, "title"), route = find(win, "route"), state = find(win, "state")
            compare([title.x, title.height, title.font.pixelSize, title.font.weight], [24, 56, 19, 600])
            verify(!title.truncated)
            compare(title.width, Math.ceil(title.implicitWidth))
            compare(state.width, Math.ceil(state.implicitWidth))
            compare(state.x + state.width, 1000 - 24)
            compare(route.x, 24 + title.width + 16)
            compare(route.x + route.width, state.x - 16)
            verify(route.truncated, "a long route elides")
            verify(Qt.colorEqual(route.color, Theme.text_secondary))
            compare(route.elide, Text.ElideRight)
        }

        function test_tabs() {
            const win = open([H.file_rows(1234, 0), { log: { time: "10:00:00", severity: "Warning", message: "A", tone: 2 } }])
            const files = find(win, "files_tab"), log = find(win, "log_tab")
            compare([files.text, files.detail, files.count, files.selected], ["Files", "1,234", 0, true])
            compare([log.text, log.detail, log.count, log.selected], ["Log", "1", 0, false])
            compare(H.rect(files, win)[0], 24)
            compare(H.rect(log, win)[0], 24 + files.width + 32)
            compare([files.width, log.width], [files.implicitWidth, log.implicitWidth])
            compare([files.height, log.height], [44, 44])
            // A click selects; clicking the selected tab changes nothing.
            mouseClick(log, 10, 20)
            compare(win.api.selected_tab, 1)
            verify(log.selected && !files.selected)
            verify(H.shown(find(win, "log_table")))
            mouseClick(log, 10, 20)
            compare(win.api.selected_tab, 1)
            verify(Probe.press(files))
            compare(win.api.selected_tab, 0)
            // The row count in the secondary text colour; once a warning is logged, in the
            // warning colour, in both appearances.
            const detail = H.find(log, "detail")
            for (const tone of [0, 2]) {
                compare(Scenario.play(win.api, [{ set: { log_tone: tone } }]), "")
                for (const dark of [false, true]) {
                    Theme.dark = dark
                    verify(Qt.colorEqual(detail.color, tone ? Theme.warning : Theme.text_secondary),
                           tone + (dark ? " dark" : " light"))
                }
            }
            Theme.dark = false
            // Problems replace the row count by the badge.
            compare(Scenario.play(win.api, [{ set: { problem_count: 3 } }]), "")
            compare(log.count, 3)
            compare(H.find(log, "badge").visible, true)
            compare(H.find(log, "detail").visible, false)
            // The controller's writes move the selection the same way.
            compare(Scenario.play(win.api, [{ set: { selected_tab: 1 } }]), "")
            verify(log.selected && H.shown(find(win, "log_table")))
            // Counts follow the models at once.
            compare(Scenario.play(win.api, [{ log: { message: "B" } }]), "")
            compare(log.detail, "2")
        }

        // The buttons in the footer, left to right.
        function shown_buttons(win) {
            const row = find(win, "buttons")
            const out = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].item) out.push(row.children[i].item)
            return out
        }
        function resize(win, w, h) {
            win.width = w
            win.height = h
            // The window takes the new size with the resize event that follows.
            tryCompare(win.contentItem, "width", w)
            tryCompare(win.contentItem, "height", h)
        }
        // The names of the buttons in the footer, left to right.
        function buttons(win) {
            return shown_buttons(win).map(b => b.text)
        }

        function test_footer_buttons_data() {
            return [
                { tag: "running", set: {}, buttons: ["Cancel"] },
                { tag: "running, every option", set: { can_retry: true, eject_label: "Eject A", can_open_sheets: true, source_present: true },
                  buttons: ["Cancel"] },
                { tag: "cancelling", set: { cancelling: true }, buttons: ["Cancelling…"], disabled: ["Cancelling…"] },
                { tag: "quitting", set: { cancelling: true, quitting: true }, buttons: ["Quitting…"], disabled: ["Quitting…"] },
                { tag: "ended", set: { finished: true }, buttons: ["Close"] },
                { tag: "ended, retry without the source", set: { finished: true, can_retry: true },
                  buttons: ["Close", "Try again"], disabled: ["Try again"] },
                { tag: "ended, retry", set: { finished: true, can_retry: true, source_present: true },
                  buttons: ["Close", "Try again"] },
                { tag: "ended, eject", set: { finished: true, eject_label: "Eject FX6_A017" },
                  buttons: ["Close", "Eject FX6_A017"] },
                { tag: "ended, sheets", set: { finished: true, can_open_sheets: true },
                  buttons: ["Close", "Open contact sheets"] },
                { tag: "ended, all", set: { finished: true, can_retry: true, source_present: true, eject_label: "Eject A", can_open_sheets: true },
                  buttons: ["Close", "Try again", "Eject A", "Open contact sheets"] },
                { tag: "ended while cancelling", set: { finished: true, cancelling: true }, buttons: ["Close"] },
            ]
        }
        function test_footer_buttons(data) {
            const win = open([{ set: data.set }], { width: 1000, height: 660 })
            compare(buttons(win), data.buttons)
            const items = shown_buttons(win)
            const footer = find(win, "footer")
            let right = -1
            for (const b of items) {
                const r = H.rect(b, win)
                compare(r[3], 32)
                compare(r[1] - H.rect(footer, win)[1], 16 + (footer.height - 32 - 32) / 2, "centred")
                if (right >= 0) compare(r[0] - right, 12, "12 px apart")
                right = r[0] + r[2]
                verify(r[2] >= 64 && r[2] >= Math.ceil(b.children[0].implicitWidth) + 32 - 1)
                compare(b.enabled, !(data.disabled || []).includes(b.text), b.text)
                compare(b.kind, b.text === "Open contact sheets" ? "primary" : "default")
            }
            fuzzyCompare(right, 1000 - 24, 0.001)
        }

        function test_button_signals_data() {
            return [
                { tag: "Cancel", set: {}, text: "Cancel", signal: "cancel" },
                { tag: "Close", set: { finished: true }, text: "Close", signal: "dismiss" },
                { tag: "Try again", set: { finished: true, can_retry: true, source_present: true }, text: "Try again", signal: "retry" },
                { tag: "eject", set: { finished: true, eject_label: "Eject A" }, text: "Eject A", signal: "eject" },
                { tag: "sheets", set: { finished: true, can_open_sheets: true }, text: "Open contact sheets", signal: "open_sheets" },
            ]
        }
        function test_button_signals(data) {
            const win = open([{ set: data.set }])
            const names = ["cancel", "dismiss", "retry", "eject", "open_sheets", "close_requested"]
            const spies = names.map(n => spy(win.api, n))
            const button = shown_buttons(win).find(b => b.text === data.text)
            mouseClick(button)
            verify(Probe.press(button))
            for (let i = 0; i < names.length; ++i)
                compare(spies[i].count, names[i] === data.signal ? 2 : 0, names[i])
        }

        function test_disabled_buttons_raise_nothing() {
            const win = open([{ set: { cancelling: true } }])
            const cancel = spy(win.api, "cancel")
            const b = H.shown(find(win, "cancel"))
            mouseClick(b)
            verify(!Probe.enabled(b))
            verify(Probe.press(b))
            compare(cancel.count, 0)
            compare(Scenario.play(win.api, [{ set: { finished: true, can_retry: true, source_present: false } }]), "")
            const retry = spy(win.api, "retry")
            const t = H.shown(find(win, "retry"))
            mouseClick(t)
            verify(!Probe.enabled(t))
            verify(Probe.press(t))
            compare(retry.count, 0)
            compare(Scenario.play(win.api, [{ set: { source_present: true } }]), "")
            mouseClick(t)
            compare(retry.count, 1)
        }

        // The eject button going takes its room: the others stay packed at the right.
        function test_buttons_stay_packed() {
            const win = open([{ set: { finished: true, can_retry: true, source_present: true, eject_label: "Eject A", can_open_sheets: true } }],
                             { width: 1000, height: 660 })
            compare(Scenario.play(win.api, [{ set: { eject_label: "" } }]), "")
            compare(buttons(win), ["Close", "Try again", "Open contact sheets"])
            const last = H.shown(find(win, "open_sheets"))
            fuzzyCompare(H.rect(last, win)[0] + last.width, 976, 0.001)
        }

        function test_footer_progress_block() {
            const win = open([{ set: { overall_title: "20 of 48 files · 53.1 GB of 126.4 GB", overall_detail: "about 3 min left",
                                       overall_progress: 1.5, overall_tone: 3, overall_hint: "Preparing…" } }],
                             { width: 1000, height: 660 })
            const block = find(win, "progress_block")
            compare(H.rect(block, win)[0], 24)
            compare(block.width, 0.6 * (1000 - 96))
            const title = find(win, "overall_title"), detail = find(win, "overall_detail")
            compare(title.font.weight, 400)
            compare(detail.x + detail.width, block.width)
            verify(Qt.colorEqual(detail.color, Theme.text_secondary))
            const bar = find(win, "overall_bar")
            compare([bar.y, bar.height, bar.width], [title.height + 8, 6, block.width])
            compare(bar.shown, 1, "above 1 draws a full bar")
            compare(bar.tone, 3)
            const hint = find(win, "overall_hint")
            compare(hint.y, title.height + 8 + 6 + 8)
            const footer = find(win, "footer")
            compare(footer.height, Math.max(block.height, 32) + 32)
            resize(win, 1400, 660)
            compare(block.width, 0.6 * (1400 - 96))
            compare(Scenario.play(win.api, [{ set: { overall_progress: -1 } }]), "")
            compare(bar.shown, 0)
        }

        function test_close_request_is_refused_only_while_running() {
            const win = open([{ set: { running: true } }])
            const closing = spy(win.api, "close_requested")
            win.close()
            compare(closing.count, 1)
            verify(win.visible, "a running transfer keeps its window")
            compare(Scenario.play(win.api, [{ set: { running: false, finished: true } }]), "")
            win.close()
            compare(closing.count, 2)
            verify(!win.visible, "an ended transfer's window closes")
        }

        function test_frame_colours() {
            const win = open([{ set: { notice_title: "A." } }])
            for (const dark of [false, true]) {
                Theme.dark = dark
                for (const name of ["rule", "stage_rule", "tabs_rule", "footer_rule", "divider_1", "divider_2"])
                    verify(Qt.colorEqual(find(win, name).color, Theme.border), name)
                verify(Qt.colorEqual(find(win, "route").color, dark ? "#b5b5ba" : "#5f5f64"))
            }
        }

        function test_texts_are_accessible() {
            const win = open([{ set: { route: "A → B", state_text: "Complete", state_tone: 1, overall_title: "1 of 1 files copied or already there" } }])
            for (const name of ["title", "route", "overall_title"]) {
                compare(Probe.role(find(win, name)), 0x29 /* StaticText */, name)
                compare(Probe.name(find(win, name)), find(win, name).text)
            }
            compare(Probe.role(find(win, "files_tab")), 0x25 /* PageTab */)
            compare(Probe.name(find(win, "log_tab")), "Log")
        }
    }
}
