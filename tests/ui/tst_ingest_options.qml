import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Ingest window's Transfer options sheet and folders sheet, driven through its IngestDialog
// interface: geometry at the two reference sizes, what each control shows, writes and raises,
// the enable rules, the footer against `options_are_defaults`, Escape, and the folders sheet's
// texts, template form and Done rule. With KORVEL_UI_SHOTS set, both sheets are saved in both
// appearances (ingest_options_*.png, ingest_folders_*.png).
Item {
    id: tc
    width: 200
    height: 100

    Component { id: apiC; IngestDialog {} }
    Component { id: winC; IngestWindow {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        id: test
        name: "IngestOptions"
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
        function loaded(name) { const l = part(name); return l && l.active && l.item ? l.item : null }
        function in_window(item) {
            const p = item.mapToItem(null, 0, 0)
            return { x: p.x, y: p.y, width: item.width, height: item.height }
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

        function init() { TemplateHandlers.install() }
        function cleanup() {
            Theme.dark = false
            if (win) {
                win.close()
                win.destroy()
                wait(0)
            }
            win = null
            api = null
            TemplateHandlers.clear()
        }

        function options() { return loaded("options_sheet") }
        function control(name) { return find(options(), name) }
        function open_options(width, height) {
            open_window(width || 1280, height || 840)
            api.options_open = true
            settle()
            return options()
        }
        function popup_of(d) {
            for (let i = 0; i < d.data.length; ++i)
                if (d.data[i].opened !== undefined) return d.data[i]
            return null
        }
        // Picks entry `i` of a drop-down the way the user does: open it, click the row.
        function pick(d, i) {
            mouseClick(d, 10, 10)
            tryCompare(d, "popup_open", true)
            const content = popup_of(d).contentItem
            const rows = []
            for (let k = 0; k < content.children.length; ++k)
                if (content.children[k].modelData !== undefined) rows.push(content.children[k])
            mouseClick(rows[i], 10, 10)
            tryCompare(d, "popup_open", false)
        }
        // Records each options_changed with the value the property held when it came.
        function changes(name) {
            const seen = []
            api.options_changed.connect(() => seen.push(api[name]))
            return seen
        }

        // ---- Transfer options: frame and layout ----

        function test_options_geometry_data() {
            return [
                { tag: "1000 × 660", w: 1000, h: 660, x: 100 },
                { tag: "1280 × 840", w: 1280, h: 840, x: 240 },
            ]
        }
        function test_options_geometry(data) {
            const sheet = open_options(data.w, data.h)
            const card = find(sheet, "card")
            const r = in_window(card)
            compare([r.x, r.width], [data.x, 800])
            compare(r.y, (data.h - r.height) / 2)
            const left = find(sheet, "left_column"), right = find(sheet, "right_column")
            const l = left.mapToItem(card, 0, 0), rr = right.mapToItem(card, 0, 0)
            compare([l.x, left.width, rr.x, right.width], [32, 340, 428, 340])
            compare(l.y, rr.y, "both columns start level")
            compare(l.y, find(sheet, "columns").mapToItem(card, 0, 0).y + 24)
            for (const n of ["filter", "locked", "verification", "open_mode"]) compare(control(n).width, 340, n)
            for (const n of ["photos", "video", "audio"]) compare([control(n).width, control(n).height], [340, 28], n)
            // Title, subtitle and columns 4 apart; the sections' second titles leave 24 above their text.
            const title = control("title"), subtitle = control("subtitle")
            compare(subtitle.y, title.y + title.height + 4)
            compare(find(sheet, "columns").y, subtitle.y + subtitle.height + 4)
            for (const n of ["filters_title", "after_title"]) {
                compare(control(n).height, Math.ceil(control(n).implicitHeight) + 24, n)
                compare(control(n).verticalAlignment, Text.AlignBottom, n)
            }
            compare(control("media_title").height, control("media_title").implicitHeight)
            compare(control("copy_title").y, 0)
            // The photo-filter and after-ingest groups: 8 above, 12 apart; verification 4 apart.
            const fg = find(sheet, "filter_group"), vg = find(sheet, "verification_group")
            compare([control("filter").y, control("locked").y], [8, 8 + 32 + 12])
            compare(find(sheet, "template_row").y, 8 + 32 + 12 + 32 + 12)
            compare(control("verification").y, 8 + control("verification_label").height + 4)
            compare(control("open_in_background").y, 8 + 32 + 12)
            const edit = control("edit_template")
            compare(edit.x + edit.width, 340, "Edit template… at the row's right end")
            compare([edit.y, control("apply_template").y], [0, 0])
            // The footer: 80 high, Reset first, Done at least 140, 32 from the right edge.
            const reset = in_window(control("reset_options")), save = in_window(control("save_defaults"))
            const cancel = in_window(control("cancel_button")), done = in_window(control("done_button"))
            const divider = find(card, "divider")
            compare(card.height, divider.y + 1 + 80)
            compare(reset.x, r.x + 24)
            compare(save.x, reset.x + reset.width + 8)
            verify(done.width >= 140)
            compare(done.x + done.width, r.x + 800 - 32)
            compare(cancel.x + cancel.width + 8, done.x)
            for (const b of [reset, save, cancel, done]) compare([b.y, b.height], [r.y + divider.y + 1 + 24, 32])
        }

        function test_narrow_cards_data() {
            return [
                { tag: "window 848", w: 848, card: 800, column: 340, field: 340 },
                { tag: "window 700", w: 700, card: 652, column: 266, field: 266 },
                { tag: "window 300", w: 300, card: 252, column: 66, field: 120 },
            ]
        }
        function test_narrow_cards(data) {
            const sheet = open_options(1000, 660)
            // The window refuses to be narrower than 1000; the sheet itself follows any width.
            sheet.width = data.w
            settle()
            compare(find(sheet, "card").width, data.card)
            compare(find(sheet, "left_column").width, data.column)
            compare(find(sheet, "right_column").x, data.column + 56)
            for (const n of ["filter", "locked", "verification", "open_mode"]) compare(control(n).width, data.field, n)
            // The note under the media types wraps to as many lines as it needs.
            const note = control("media_note")
            compare(note.width, data.column)
            verify(!note.truncated, "the whole note at " + note.width)
            compare(note.height, note.implicitHeight)
            if (data.column < 200) verify(note.lineCount > 1)
        }

        function test_a_tall_sheet_overflows_evenly_and_does_not_scroll() {
            const sheet = open_options(1000, 660)
            sheet.height = 300
            settle()
            const card = find(sheet, "card")
            verify(card.height > 300)
            compare(-card.y, card.y + card.height - 300)
        }

        function test_subtitle_data() {
            return [
                { tag: "nothing chosen", set: {}, want: "No source → No destination · applies to this transfer only" },
                { tag: "a source only", set: { has_source: true, source_name: "A7S_CARD_A" },
                  want: "A7S_CARD_A → No destination · applies to this transfer only" },
                { tag: "a name without its flag", set: { source_name: "A7S_CARD_A", dest_name: "SHUTTLE" },
                  want: "No source → No destination · applies to this transfer only" },
                { tag: "both", set: { has_source: true, source_name: "A7S_CARD_A", has_dest: true, dest_name: "SHUTTLE" },
                  want: "A7S_CARD_A → SHUTTLE · applies to this transfer only" },
                { tag: "with a Backup", set: { has_source: true, source_name: "card2", has_dest: true, dest_name: "dst1",
                                             has_backup: true, backup_name: "dst2" },
                  want: "card2 → dst1 + dst2 · applies to this transfer only" },
                { tag: "a Backup without a Primary", set: { has_source: true, source_name: "card2", has_backup: true,
                                                          backup_name: "dst2" },
                  want: "card2 → No destination · applies to this transfer only" },
            ]
        }
        function test_subtitle(data) {
            open_options()
            for (const k in data.set) api[k] = data.set[k]
            compare(control("subtitle").text, data.want)
            verify(Qt.colorEqual(control("subtitle").color, Theme.text_secondary))
            compare(control("title").text, "Transfer options")
            // It follows a change made while the sheet is open.
            api.has_dest = true
            api.dest_name = "RAID"
            verify(control("subtitle").text.indexOf(" → RAID") > 0)
        }

        // ---- Media types ----

        function test_media_type_rows() {
            open_options()
            api.photo_files = "1,204 files"
            api.video_files = "12 files"
            api.audio_files = ""
            const seen = []
            api.options_changed.connect(() => seen.push([api.photos_on, api.video_on, api.audio_on].join()))
            compare([control("photos").text, control("video").text, control("audio").text], ["Photos", "Video", "Audio"])
            compare([control("photos").icon, control("video").icon, control("audio").icon],
                    ["kind_photos", "kind_video", "kind_audio"])
            compare([control("photos").detail, control("video").detail, control("audio").detail], ["1,204 files", "12 files", ""])
            compare(control("media_note").text, "Unchecked types stay on the source and are not copied.")
            // A click anywhere on a row flips its property first, then reports; all three may go off.
            mouseClick(control("video"), 300, 14)
            mouseClick(control("photos"), 2, 14)
            verify(Probe.press(control("audio")))
            compare(seen, ["true,false,true", "false,false,true", "false,false,false"])
            compare([control("photos").checked, control("video").checked, control("audio").checked], [false, false, false])
            compare(Probe.role(control("video")), 0x2C)
            verify(!Probe.checked(control("video")))
            // The rows keep showing the properties after a click: the controller's writes show.
            api.video_on = true
            api.photos_on = true
            compare([control("photos").checked, control("video").checked], [true, true])
            verify(Probe.checked(control("video")))
            compare(seen.length, 3, "the controller's writes raise nothing")
        }

        function test_cancel_done_and_escape_data() {
            return [
                { tag: "cancel", how: "cancel", want: false },
                { tag: "done", how: "done", want: true },
                { tag: "escape", how: "escape", want: false },
            ]
        }
        function test_cancel_done_and_escape(data) {
            open_options()
            const closes = []
            api.close_options.connect((done) => closes.push(done))
            if (data.how === "escape") verify(Probe.key(win.contentItem, Qt.Key_Escape, "\u001b"))
            else mouseClick(control(data.how + "_button"))
            compare(closes, [data.want])
            verify(api.options_open, "only the controller closes the sheet")
        }

        function test_clicks_beside_and_inside_the_card_do_nothing() {
            const sheet = open_options(1280, 840)
            const changed = spy(api, "options_changed"), opens = spy(api, "open_options")
            // On the scrim over the footer's "Transfer options…" button, and on empty card space.
            const button = in_window(part("options_button"))
            mouseClick(win.contentItem, button.x + 10, button.y + 10)
            const card = find(sheet, "card")
            mouseClick(card, card.width / 2, 12)
            compare([changed.count, opens.count], [0, 0])
            verify(api.options_open)
        }

        // ---- The later sections ----

        function test_enable_rules_data() {
            return [
                { tag: "everything on", set: {},
                  on: { filter: true, locked: true, apply_template: true, edit_template: true, open_in_background: true, unmount_after: true } },
                { tag: "photos off", set: { photos_on: false },
                  on: { filter: false, locked: false, apply_template: false, edit_template: true, open_in_background: true, unmount_after: true } },
                { tag: "don't open contact sheets", set: { open_mode: 1 },
                  on: { filter: true, locked: true, apply_template: true, edit_template: true, open_in_background: false, unmount_after: true } },
                { tag: "source on no volume", set: { source_on_volume: false },
                  on: { filter: true, locked: true, apply_template: true, edit_template: true, open_in_background: true, unmount_after: false } },
            ]
        }
        function test_enable_rules(data) {
            open_options()
            api.source_on_volume = true
            api.filter = 2
            api.locked = 1
            api.apply_template = true
            api.open_in_background = true
            api.unmount_after = true
            for (const k in data.set) api[k] = data.set[k]
            for (const n in data.on) compare(control(n).enabled, data.on[n], n)
            // Disabled controls keep their values.
            compare([control("filter").current_value, control("locked").current_value],
                    ["Copy non-RAW photos only", "Copy locked photos only"])
            compare([control("apply_template").checked, control("open_in_background").checked, control("unmount_after").checked],
                    [true, true, true])
            // A disabled control ignores the user; Edit template… works whatever the photos do.
            const changed = spy(api, "options_changed"), edits = spy(api, "edit_template")
            for (const n of ["apply_template", "open_in_background"]) mouseClick(control(n), 8, 14)
            mouseClick(control("unmount_after"), 8, 14)
            mouseClick(control("edit_template"))
            compare(edits.count, 1)
            mouseClick(control("filter"), 10, 10)
            const enabled_checks = ["apply_template", "open_in_background", "unmount_after"].filter((n) => data.on[n]).length
            compare(changed.count, enabled_checks)
            compare(control("filter").popup_open, data.on.filter)
        }

        function test_verification_texts_data() {
            const copied = "Only after every file is copied.", matched = "Only after every checksum matches."
            const no_card = "The source isn't a card or drive."
            return [
                { tag: "sizes only, on a volume", v: 0, vol: true, title: "Eject source after ingest", detail: copied,
                  hint: "Fastest. Do not use it if you plan to erase your sources.", choice: "Transfer — sizes only" },
                { tag: "source twice, on a volume", v: 1, vol: true, title: "Eject source after verification", detail: matched,
                  hint: "Rules out read errors; copies are checked by size.", choice: "Source — source checksummed twice" },
                { tag: "every copy, on a volume", v: 2, vol: true, title: "Eject source after verification", detail: matched,
                  hint: "Every copy is read back and compared with the source.", choice: "Source and destination" },
                { tag: "sizes only, no volume", v: 0, vol: false, title: "Eject source after ingest", detail: no_card,
                  hint: "Fastest. Do not use it if you plan to erase your sources.", choice: "Transfer — sizes only" },
                { tag: "every copy, no volume", v: 2, vol: false, title: "Eject source after verification", detail: no_card,
                  hint: "Every copy is read back and compared with the source.", choice: "Source and destination" },
                { tag: "an unknown mode reads as every copy", v: 7, vol: true, title: "Eject source after verification", detail: matched,
                  hint: "Every copy is read back and compared with the source.", choice: "" },
            ]
        }
        function test_verification_texts(data) {
            open_options()
            api.source_on_volume = data.vol
            api.verification = data.v
            compare(control("unmount_after").text, data.title)
            compare(control("unmount_after").detail, data.detail)
            compare(control("hint").text, data.hint)
            compare(control("verification").current_value, data.choice)
            compare(control("hint").wrapMode, Text.WordWrap)
            verify(Qt.colorEqual(control("hint").color, Theme.text_secondary))
            // The check box of the option is named by its title.
            const box = control("unmount_after").children[0]
            compare([Probe.role(box), Probe.name(box)], [0x2C, data.title])
        }

        function test_drop_downs_write_then_report_data() {
            return [
                { tag: "kind filter", control: "filter", prop: "filter", from: 0, to: 1,
                  texts: ["Copy RAW and non-RAW photos", "Copy RAW photos only", "Copy non-RAW photos only"] },
                { tag: "lock filter", control: "locked", prop: "locked", from: 0, to: 2,
                  texts: ["Copy locked and unlocked photos", "Copy locked photos only", "Copy unlocked photos only"] },
                { tag: "verification", control: "verification", prop: "verification", from: 2, to: 0,
                  texts: ["Transfer — sizes only", "Source — source checksummed twice", "Source and destination"] },
                { tag: "after ingest", control: "open_mode", prop: "open_mode", from: 0, to: 1,
                  texts: ["Open contact sheets after ingest", "Don't open contact sheets"] },
            ]
        }
        function test_drop_downs_write_then_report(data) {
            open_options()
            const seen = changes(data.prop)
            const d = control(data.control)
            compare(d.options, data.texts)
            compare(api[data.prop], data.from)
            compare(Probe.role(d), 0x2E)
            pick(d, data.to)
            compare(seen, [data.to])
            compare(d.current_value, data.texts[data.to])
            // Picking the current entry again still reports.
            pick(d, data.to)
            compare(seen, [data.to, data.to])
            // The controller's write shows (a reset, say).
            api[data.prop] = data.from
            compare(d.current_value, data.texts[data.from])
        }

        function test_checks_write_then_report_data() {
            return [
                { tag: "apply metadata template", control: "apply_template", prop: "apply_template", from: false },
                { tag: "incremental ingest", control: "incremental", prop: "incremental", from: true },
                { tag: "open in background", control: "open_in_background", prop: "open_in_background", from: false },
                { tag: "eject", control: "unmount_after", prop: "unmount_after", from: true },
            ]
        }
        function test_checks_write_then_report(data) {
            open_options()
            api.source_on_volume = true
            const seen = changes(data.prop)
            const c = control(data.control)
            compare(c.checked, data.from)
            mouseClick(c, 8, 14)
            compare(seen, [!data.from])
            compare(c.checked, !data.from)
            // Still bound: a reset by the controller shows at once and raises nothing.
            api[data.prop] = data.from
            compare(c.checked, data.from)
            mouseClick(c, 8, 14)
            compare(seen, [!data.from, !data.from])
        }

        function test_check_texts() {
            open_options()
            compare(control("apply_template").text, "Apply metadata template")
            compare(control("edit_template").text, "Edit template…")
            compare(control("incremental").text, "Incremental ingest")
            compare(control("incremental").detail, "Copy new files only; skip files already ingested.")
            compare(control("open_in_background").text, "Open contact sheets in background")
            verify(control("open_in_background").width >= control("open_in_background").implicitWidth)
            compare(control("verification_label").text, "Verification")
            compare([control("media_title").text, control("filters_title").text, control("copy_title").text,
                     control("after_title").text], ["Media types", "Photo filters", "Copy", "After ingest"])
        }

        function test_footer_data() {
            return [
                { tag: "options differ from the defaults", defaults: false, second: "Save as defaults", on: true },
                { tag: "these are the defaults", defaults: true, second: "These are the defaults", on: false },
            ]
        }
        function test_footer(data) {
            open_options()
            api.options_are_defaults = data.defaults
            const resets = spy(api, "reset_options"), saves = spy(api, "save_default_options")
            const reset = control("reset_options"), save = control("save_defaults")
            compare([reset.text, save.text], ["Reset to defaults", data.second])
            compare([reset.enabled, save.enabled], [data.on, data.on])
            compare(Probe.name(save), data.second)
            mouseClick(reset)
            mouseClick(save)
            Probe.press(reset)
            Probe.press(save)
            compare([resets.count, saves.count], data.on ? [2, 2] : [0, 0])
            compare([control("cancel_button").text, control("done_button").text], ["Cancel", "Done"])
            compare(control("done_button").kind, "primary")
            // Saving (the controller then says these are the defaults) and changing an option again.
            api.options_are_defaults = true
            compare([reset.enabled, save.enabled, save.text], [false, false, "These are the defaults"])
            api.options_are_defaults = false
            compare([reset.enabled, save.enabled, save.text], [true, true, "Save as defaults"])
        }

        // ---- The folders sheet ----

        function folders() { return loaded("folders_sheet") }
        function open_folders(width, height, type) {
            open_window(width || 1280, height || 840)
            api.folders_type = type === undefined ? 1 : type
            api.folders_template = TemplateHandlers.factory(Math.max(0, Math.min(2, api.folders_type)))
            api.folders_open = true
            settle()
            return folders()
        }

        function test_folders_geometry_data() {
            return [
                { tag: "1000 × 660", w: 1000, h: 660, x: 180 },
                { tag: "1280 × 840", w: 1280, h: 840, x: 320 },
            ]
        }
        function test_folders_geometry(data) {
            const sheet = open_folders(data.w, data.h)
            const card = find(sheet, "card")
            const r = in_window(card)
            compare([r.x, r.width], [data.x, 640])
            compare(r.y, (data.h - r.height) / 2, "centred, also when taller than the window")
            const form = find(sheet, "template_form")
            compare([form.mapToItem(card, 0, 0).x, form.width], [32, 576])
            compare(form.height, form.implicitHeight)
            const header = find(sheet, "header"), title = find(sheet, "title"), bar = find(sheet, "preset_bar")
            compare(bar.x, title.width + 8)
            compare(bar.x + bar.width, header.width, "the preset bar takes the rest of the row")
            const explanation = find(sheet, "explanation")
            compare(explanation.y, header.y + header.height + 16)
            compare(form.y, explanation.y + explanation.height + 16)
            const done = in_window(find(sheet, "done_button"))
            verify(done.width >= 140)
            compare(done.x + done.width, r.x + 640 - 32)
            compare(in_window(find(sheet, "reset_template")).x, r.x + 24)
            // Narrower than 688, the card keeps 24 at each side.
            sheet.width = 600
            settle()
            compare([card.x, card.width], [24, 552])
        }

        function test_folders_texts_data() {
            const saved = " Saved for every ingest, as in Preferences › Templates."
            return [
                { tag: "photos", type: 0, title: "Photos", text: "RAW, JPEG and sidecar files." + saved },
                { tag: "video", type: 1, title: "Video", text: "Clips with their chapters and sidecar files." + saved },
                { tag: "audio", type: 2, title: "Audio", text: "Recordings with their takes and tracks." + saved },
                { tag: "7 reads as audio", type: 7, title: "Audio", text: "Recordings with their takes and tracks." + saved },
                { tag: "-1 reads as audio", type: -1, title: "Audio", text: "Recordings with their takes and tracks." + saved },
            ]
        }
        function test_folders_texts(data) {
            const sheet = open_folders(1280, 840, data.type)
            compare(find(sheet, "title").text, data.title)
            compare(find(sheet, "explanation").text, data.text)
            verify(Qt.colorEqual(find(sheet, "explanation").color, Theme.text_secondary))
            compare(find(sheet, "explanation").lineCount, 1, "elided, never wrapped")
            compare(find(sheet, "template_form").kind, data.type)
            compare(find(sheet, "preset_bar").kind, data.type)
            compare([find(sheet, "reset_template").text, find(sheet, "cancel_button").text, find(sheet, "done_button").text],
                    ["Reset to defaults", "Cancel", "Done"])
        }

        function test_folders_edits_write_the_template() {
            const sheet = open_folders(1280, 840, 1)
            api.project = "Night shoot"
            const form = find(sheet, "template_form")
            compare(form.project, "Night shoot")
            const closes = spy(api, "close_folders"), resets = spy(api, "reset_template")
            const field = find(form, "folder")
            mouseClick(field)
            field.set_cursor(0)
            keyClick("X")
            compare(api.folders_template.folder, "X" + TemplateHandlers.factory(1).folder, "written at once")
            // A preset replaces it the same way.
            TemplateLogic.save_preset(TemplateRecord.replaced(TemplateHandlers.factory(1), "folder", "Saved"), 1, "Mine")
            TemplateLogic.revision = TemplateLogic.revision + 1
            const bar = find(sheet, "preset_bar")
            pick(find(bar, "presets"), bar.names.indexOf("Mine"))
            compare(api.folders_template.folder, "Saved")
            // Reset asks the controller and the sheet stays; Cancel and Escape pass false.
            mouseClick(find(sheet, "reset_template"))
            compare(resets.count, 1)
            verify(folders())
            mouseClick(find(sheet, "cancel_button"))
            verify(Probe.key(win.contentItem, Qt.Key_Escape, "\u001b"))
            compare([closes.signalArguments[0][0], closes.signalArguments[1][0]], [false, false])
            mouseClick(find(sheet, "done_button"))
            compare(closes.count, 3)
            compare(closes.signalArguments[2][0], true)
        }

        function test_done_follows_the_form_data() {
            return [
                { tag: "factory template", field: "", value: "", valid: true },
                { tag: "a folder problem", field: "folder", value: "{counter}", valid: false },
                { tag: "skip rules refused", field: "skip_folders", value: "AVCHD<2XB", valid: false },
            ]
        }
        function test_done_follows_the_form(data) {
            const sheet = open_folders(1280, 840, 0)
            if (data.field !== "")
                api.folders_template = TemplateRecord.replaced(api.folders_template, data.field, data.value)
            const closes = []
            api.close_folders.connect((done) => closes.push(done))
            const done = find(sheet, "done_button")
            compare(find(sheet, "template_form").valid, data.valid)
            compare(done.enabled, data.valid)
            mouseClick(done)
            Probe.press(done)
            compare(closes, data.valid ? [true, true] : [])
            // Cancel and Reset stay available.
            verify(find(sheet, "cancel_button").enabled)
            verify(find(sheet, "reset_template").enabled)
            // Putting the factory template back (what Reset does) enables Done again.
            api.folders_template = TemplateHandlers.factory(0)
            verify(done.enabled)
        }

        function test_scrim_swallows_clicks_under_the_folders_sheet() {
            const sheet = open_folders(1280, 840, 0)
            const opens = spy(api, "open_options")
            const button = in_window(part("options_button"))
            mouseClick(win.contentItem, button.x + 10, button.y + 10)
            compare(opens.count, 0)
            verify(folders())
        }

        // ---- Looking at it ----

        function test_shots() {
            open_window(1280, 840)
            api.has_source = true
            api.source_name = "A7S_CARD_A"
            api.has_dest = true
            api.dest_name = "SHUTTLE"
            api.source_on_volume = true
            api.photo_files = "1,204 files"
            api.video_files = "12 files"
            api.audio_files = "1 file"
            api.video_on = false
            api.project = "Night shoot"
            for (const dark of [true, false]) {
                Theme.dark = dark
                api.options_open = true
                settle()
                Probe.shot(win.contentItem, "ingest_options_" + (dark ? "dark" : "light"))
                api.options_open = false
                api.folders_type = 1
                api.folders_template = TemplateHandlers.factory(1)
                api.folders_open = true
                settle()
                Probe.shot(win.contentItem, "ingest_folders_" + (dark ? "dark" : "light"))
                api.folders_open = false
            }
        }
    }
}
