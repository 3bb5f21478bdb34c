import QtQuick
import QtTest
import KorvelTest
import Korvel

// The licences window driven through its interface as the controller would: its fixed layout,
// the list with its headings, selection and empty text, the search field, the detail pane's
// optional parts (chips, the toolkit's card and note, description and note caption) and how
// the licence text box gives and takes their room.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; AboutHarness { show_about: false } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "LicencesWindow"
        when: windowShown

        function cleanup() { Theme.dark = false }

        // The entries of a small catalogue, listed unfiltered.
        function all_items(h) {
            return [
                h.item({ group: "Application", name: "Korvel", licence: "Proprietary", id: "app" }),
                h.item({ group: "Bundled tools", name: "ExifTool 12.57", licence: "Artistic License or GPL", id: "exiftool" }),
                h.item({ name: "FFmpeg 5.1.8", licence: "GPL-2.0-or-later", id: "ffmpeg" }),
                h.item({ name: "Blackmagic RAW SDK –", licence: "Blackmagic Design licence", id: "braw" }),
                h.item({ group: "Interface toolkit", name: "Qt 6.4.2", licence: "LGPL-3.0-only", id: "qt" }),
                h.item({ group: "Libraries · 16 packages", name: "MIT", id: "licence:MIT", count: "7" }),
                h.item({ name: "BSD-3-Clause", id: "licence:BSD-3-Clause", count: "2" }),
            ]
        }
        function make() {
            const h = createTemporaryObject(harnessC, tc)
            AboutRows.set_items(h.licences, all_items(h))
            show_app(h)
            settle(h)
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function n(h, name) { return h.named(h.licences_window.contentItem, name) }
        // Lets the window's columns place their children after a change.
        function settle(h) {
            waitForItemPolished(n(h, "detail_column"))
            waitForItemPolished(n(h, "list_column"))
        }
        // What the controller's selection writes, for an ordinary entry with `count` libraries.
        function show(h, id, name, count, all, prefix) {
            const libs = []
            for (let i = 0; i < count; ++i) libs.push((prefix || "c") + String(i).padStart(3, "0"))
            const shown = all || count < 8 ? count : 8
            h.licences.selected_id = id
            h.licences.detail_kind = 0
            h.licences.detail_name = name
            h.licences.detail_description = count + " packages, used under the " + name
                + " option where a package offers more than one licence."
            h.licences.chips = libs.slice(0, shown)
            h.licences.hidden_chip_count = count - shown
            h.licences.all_chips_shown = !!all && count > 8
            h.licences.licence_text = "Permission is hereby granted, free of charge."
            h.licences.detail_note = "Each package's own copyright line is in the saved notices file."
        }
        function show_app(h) {
            h.licences.selected_id = "app"
            h.licences.detail_kind = 0
            h.licences.detail_name = "Korvel"
            h.licences.detail_description = ""
            h.licences.chips = []
            h.licences.hidden_chip_count = 0
            h.licences.all_chips_shown = false
            h.licences.licence_text = "Korvel 2.1.1\nBuild v2.1.1\n\nProvided as is"
            h.licences.detail_note = ""
        }
        function show_toolkit(h) {
            h.licences.selected_id = "qt"
            h.licences.detail_kind = 1
            h.licences.detail_name = "Qt 6.4.2"
            h.licences.detail_description = "Interface toolkit · 12 packages"
            h.licences.chips = ["libqt6core6", "libqt6gui6"]
            h.licences.hidden_chip_count = 0
            h.licences.all_chips_shown = false
            h.licences.licence_text = "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007"
            h.licences.detail_note = ""
        }
        function chip_texts(h) {
            const flow = n(h, "first_chips").item
            const out = []
            for (let i = 0; i < flow.children.length; ++i) {
                const c = flow.children[i]
                if (c.text !== undefined && c.visible) out.push(c.text)
            }
            return out
        }

        function test_window_and_layout() {
            const h = make()
            const w = h.licences_window
            compare(w.title, "Licences")
            compare([w.width, w.height], [960, 680])
            compare([w.minimumWidth, w.maximumWidth, w.minimumHeight, w.maximumHeight],
                    [960, 960, 680, 680])
            compare(h.rect(n(h, "list_pane")), [0, 0, 280, 615])
            compare(h.rect(n(h, "search")), [12, 12, 256, 32])
            compare(n(h, "search").placeholder, "Search components and licences")
            compare(n(h, "search").icon, "magnifier")
            compare(h.rect(n(h, "list")), [12, 52, 256, 551])
            compare(h.rect(n(h, "pane_divider")), [280, 0, 1, 615])
            compare(h.rect(n(h, "detail_pane")), [281, 0, 679, 615])
            compare(h.rect(n(h, "detail_name")).slice(0, 3), [313, 32, 615])
            compare(h.rect(n(h, "footer_divider")), [0, 615, 960, 1])
            const save = n(h, "save_button"), close = n(h, "close_button")
            compare(h.rect(save).slice(0, 2), [16, 632])
            compare(save.text, "Save notices as text…")
            const c = h.rect(close)
            compare([c[0] + c[2], c[1], c[3]], [944, 632, 32])
            compare(close.kind, "primary")

            // Only the name and the box: the box follows 12 below the name and ends 32 above the
            // pane's bottom.
            const name = n(h, "detail_name"), box = n(h, "licence_box")
            compare(h.rect(box)[1], 32 + name.height + 12)
            compare(box.height, 615 - 64 - 12 - name.height)
            compare(n(h, "licence_text").text, h.licences.licence_text)
            compare(h.rect(n(h, "licence_text")).slice(0, 3), [281 + 32 + 1 + 16, h.rect(box)[1] + 17, 615 - 2 - 32])
            for (const part of ["description", "first_chips", "all_chips", "toolkit_header",
                                "options_note", "note"])
                verify(!n(h, part).visible, part + " is absent")
        }

        function test_list_rows_headings_and_selection() {
            const h = make()
            const rows = h.all_named(n(h, "list_column"), "entry")
            compare(rows.map(r => r.item.name), ["Korvel", "ExifTool 12.57", "FFmpeg 5.1.8",
                    "Blackmagic RAW SDK –", "Qt 6.4.2", "MIT", "BSD-3-Clause"])
            compare(rows.map(r => r.height), [52, 52, 52, 52, 52, 34, 34])
            compare(rows.map(r => r.parent.height), [84, 84, 52, 52, 84, 66, 34],
                    "a heading adds 32 px")
            const column = n(h, "list_column")
            let y = 0
            for (const r of rows) {
                compare(r.parent.y, y)
                compare(r.width, 256)
                y += r.parent.height + 2
            }
            const heading = h.named(rows[5].parent, "heading").item.children[0]
            compare(heading.text, "Libraries · 16 packages")
            compare([heading.x, heading.height], [8, 32])
            compare([heading.horizontalAlignment, heading.verticalAlignment],
                    [Text.AlignLeft, Text.AlignBottom])
            compare(rows.map(r => r.selected), [true, false, false, false, false, false, false])

            const selects = spy(h.licences, "select")
            mouseClick(rows[6])
            compare(selects.count, 1)
            compare(selects.signalArguments[0][0], "licence:BSD-3-Clause")
            verify(!rows[6].selected, "highlighted only once the controller selects it")
            h.licences.selected_id = "licence:BSD-3-Clause"
            compare(rows.map(r => r.selected), [false, false, false, false, false, false, true])
            mouseClick(rows[6])
            compare(selects.count, 2, "the selected row selects again")
            mouseClick(h.named(rows[5].parent, "heading"))
            compare(selects.count, 2, "a heading is not the entry")
            verify(Probe.press(rows[1]))
            compare(selects.signalArguments[2][0], "exiftool")
            compare(Probe.name(rows[1]), "ExifTool 12.57")
            verify(Probe.selected(rows[6]))
            verify(!n(h, "nothing_matches").visible)

            // Nothing matches: no rows, the text at the top, the detail pane untouched.
            AboutRows.set_items(h.licences, [])
            settle(h)
            compare(h.all_named(n(h, "list_column"), "entry").length, 0)
            const nothing = n(h, "nothing_matches")
            verify(nothing.visible)
            compare(nothing.item.text, "Nothing matches.")
            compare([nothing.y, nothing.width], [0, 256])
            compare(nothing.item.horizontalAlignment, Text.AlignHCenter)
            verify(Qt.colorEqual(nothing.item.color, Theme.text_secondary))
            compare(n(h, "list").contentHeight, 551, "nothing scrolls")
            AboutRows.set_items(h.licences, all_items(h))
            settle(h)
            verify(!n(h, "nothing_matches").visible)
        }

        function test_a_long_list_scrolls() {
            const h = make()
            const many = []
            for (let i = 0; i < 20; ++i)
                many.push(h.item({ name: "Licence " + i, id: "licence:" + i, count: "1", group: i === 0 ? "Libraries" : "" }))
            AboutRows.set_items(h.licences, many)
            settle(h)
            waitForItemPolished(n(h, "list_column"))
            compare(n(h, "list").contentHeight, 32 + 20 * 34 + 19 * 2)
            verify(n(h, "list").contentHeight > 551)
            verify(n(h, "vertical_bar").visible)
        }

        function test_search_field_sends_the_text_as_typed() {
            const h = make()
            const edits = spy(h.licences, "search_edited")
            const field = n(h, "search")
            mouseClick(field)
            keyClick(Qt.Key_Space)
            keyClick("L")
            keyClick(Qt.Key_G)
            compare(field.text, " Lg")
            compare(edits.count, 3)
            compare(edits.signalArguments[2][0], " Lg")
            compare(h.licences.search_text, " Lg", "the text is written before the callback")
            // The controller clearing the text raises nothing.
            h.licences.search_text = ""
            compare(field.text, "")
            compare(edits.count, 3)
        }

        function test_chips_data() {
            return [
                { tag: "none", count: 0, chips: 0, more: "" },
                { tag: "eight", count: 8, chips: 8, more: "" },
                { tag: "nine", count: 9, chips: 8, more: "+1 more" },
                { tag: "two hundred", count: 200, chips: 8, more: "+192 more" },
            ]
        }
        function test_chips(data) {
            const h = make()
            show(h, "licence:MIT", "MIT", data.count, false)
            settle(h)
            const first = n(h, "first_chips")
            compare(first.visible, data.chips > 0)
            verify(!n(h, "all_chips").visible)
            if (data.chips === 0) return
            const flow = first.item
            compare(chip_texts(h).length, data.chips)
            const more = h.named(flow, "more_chip")
            compare(more.visible, data.more !== "")
            if (data.more !== "") compare(more.item.children[0].text, data.more)
            // One line of chips 8 below the top, 8 apart, 28 high.
            compare(h.rect(first)[0], 281 + 32)
            compare(first.height, 8 + 28)
            let x = 0
            for (let i = 0; i < flow.children.length; ++i) {
                const c = flow.children[i]
                if (!c.visible || c.width === 0 || c === flow.children[flow.children.length - 1]) continue
                compare([c.x, c.y, c.height], [x, 8, 28])
                x += c.width + 8
            }
        }

        function test_show_all_then_another_entry() {
            const h = make()
            show(h, "licence:MIT", "MIT", 200, false)
            settle(h)
            const shows = spy(h.licences, "show_all_chips")
            const more = h.named(n(h, "first_chips").item, "more_chip")
            mouseClick(more)
            compare(shows.count, 1)
            verify(Probe.press(more.item))
            compare(shows.count, 2)
            compare(Probe.name(more.item), "Show all libraries")
            verify(n(h, "first_chips").visible, "the window changes nothing itself")

            // The controller answers: every chip, in the 156 px scrolling view.
            show(h, "licence:MIT", "MIT", 200, true)
            settle(h)
            const all = n(h, "all_chips")
            verify(all.visible)
            verify(!n(h, "first_chips").visible)
            compare(h.rect(all).slice(0, 4), [313, h.rect(n(h, "description"))[1] + n(h, "description").height + 12, 615, 156])
            const scroll = all.item
            verify(scroll.contentHeight > 156, "200 chips scroll")
            compare(scroll.contentY, 0)
            const flow = h.named(scroll, "all_chips_flow")
            compare(flow.chips.length, 200)
            verify(!h.named(flow, "more_chip").visible)
            compare(flow.height, flow.implicitHeight, "lines 8 apart once they scroll")

            // Another entry comes back with at most 8 chips and its more chip.
            show(h, "licence:BSD", "BSD-3-Clause", 9, false)
            settle(h)
            verify(n(h, "first_chips").visible)
            verify(!n(h, "all_chips").visible)
            compare(chip_texts(h).length, 8)
        }

        // The view of all chips is 156 px high; the lines of a short list are spread over it (the
        // spare height shared equally among them, each chip at the top of its line), while a list
        // of five lines or more keeps them 8 apart and scrolls.
        function test_lines_of_all_chips_share_the_spare_height_data() {
            return [
                { tag: "nine long names after +1 more", count: 9, prefix: "libavformat-extra-" },
                { tag: "thirty short names", count: 30, prefix: "c" },
                { tag: "eighty short names scroll", count: 80, prefix: "c" },
            ]
        }
        function test_lines_of_all_chips_share_the_spare_height(data) {
            const h = make()
            show(h, "licence:MIT", "MIT", data.count, false, data.prefix)
            settle(h)
            const more = h.named(n(h, "first_chips").item, "more_chip")
            compare(more.item.children[0].text, "+" + (data.count - 8) + " more")
            // What the controller answers to a click on the more chip.
            const shows = spy(h.licences, "show_all_chips")
            mouseClick(more)
            compare(shows.count, 1)
            show(h, "licence:MIT", "MIT", data.count, true, data.prefix)
            settle(h)
            const scroll = n(h, "all_chips").item
            const flow = h.named(scroll, "all_chips_flow")
            waitForItemPolished(flow)
            const lines = flow.line_count
            const need = 8 + 28 * lines + 8 * (lines - 1)
            compare(flow.implicitHeight, need)
            const tops = []
            for (let i = 0; i < flow.children.length; ++i) {
                const c = flow.children[i]
                if (c.visible && c.width > 0 && tops.indexOf(c.y) < 0) tops.push(c.y)
            }
            tops.sort((a, b) => a - b)
            compare(tops.length, lines)
            compare(tops[0], 8)
            if (need <= 156) {
                verify(lines >= 2 && lines <= 4, lines)
                compare(flow.height, 156)
                const extra = (156 - need) / lines
                verify(extra > 0)
                for (let l = 0; l < lines; ++l) fuzzyCompare(tops[l], 8 + (36 + extra) * l, 0.01)
                verify(tops[1] - tops[0] - 28 > 8, "the lines stand further apart than 8 px")
            } else {
                verify(lines >= 5, lines)
                compare(flow.height, need)
                verify(scroll.contentHeight > scroll.height, "the box scrolls")
                for (let l = 0; l < lines; ++l) compare(tops[l], 8 + 36 * l)
            }
        }

        function test_toolkit_entry() {
            const h = make()
            show_toolkit(h)
            settle(h)
            verify(!n(h, "first_chips").visible, "no chips for the toolkit, even with chips set")
            verify(!n(h, "all_chips").visible)
            const card = n(h, "toolkit_header"), note = n(h, "options_note")
            verify(card.visible)
            verify(note.visible)
            const description = n(h, "description")
            compare(h.rect(card)[1], h.rect(description)[1] + description.height + 12)
            compare(h.rect(note)[1], h.rect(card)[1] + card.height + 12)
            const heading = note.item.children[0]
            compare(heading.mapToItem(note, 0, 0).y, 8)
            compare(heading.text, "Other licence options for Qt")
            compare(note.item.children[1].text,
                    "GPL-3.0 — the app itself would have to be released under the GPL.")
            compare(n(h, "licence_box").y, note.y + note.height + 12)

            const header = card.item
            compare(header.radius, 10)
            compare(h.named(header, "licence_name").text, h.licences.toolkit_licence_name)
            compare(h.licences.toolkit_licence_name,
                    "GNU LGPL v3 (LGPL-3.0-only)")
            const link = h.named(header, "terms_link"), button = h.named(header, "terms_button")
            compare([button.width, button.height], [24, 24])
            compare(button.x - (link.x + link.width), 8)
            fuzzyCompare(h.rect(button)[0] + 24, 281 + 32 + 615 - 16, 1)
            compare(h.named(header, "link_row").y, 16)
            compare(header.height, Math.max(h.named(header, "text_column").height, 24) + 32)
            compare(Probe.name(button), "Open " + h.licences.toolkit_terms_link)

            const urls = spy(h.licences, "open_url")
            mouseClick(link)
            mouseClick(button)
            verify(Probe.press(link))
            verify(Probe.press(button))
            compare(urls.count, 4)
            for (let i = 0; i < 4; ++i)
                compare(urls.signalArguments[i][0],
                        "https://www.qt.io/licensing/open-source-lgpl-obligations")

            // Another entry drops the card and the note; the toolkit's again builds a new card.
            show_app(h)
            settle(h)
            verify(!n(h, "toolkit_header").visible)
            verify(!n(h, "options_note").visible)
            show_toolkit(h)
            settle(h)
            verify(n(h, "toolkit_header").item !== header)
        }

        function test_description_and_note_take_their_room() {
            const h = make()
            show(h, "licence:MIT", "MIT", 1, false)
            settle(h)
            waitForItemPolished(n(h, "detail_pane"))
            const name = n(h, "detail_name"), description = n(h, "description")
            const chips = n(h, "first_chips"), box = n(h, "licence_box"), note = n(h, "note")
            verify(Qt.colorEqual(description.item.color, Theme.text_secondary))
            compare(note.item.horizontalAlignment, Text.AlignLeft)
            compare(note.item.text, "Each package's own copyright line is in the saved notices file.")
            compare(box.height, 615 - 64 - name.height - description.height - chips.height
                    - note.height - 12 * 4)
            compare(h.rect(note)[1] + note.height, 615 - 32, "the note ends 32 above the footer")
            // A long description wraps within 615 px and the box gives up the height.
            const before = box.height, one_line = description.height
            h.licences.detail_description = Array(60).fill("words").join(" ")
            settle(h)
            verify(description.height > one_line)
            compare(box.height, before - (description.height - one_line))
            compare(description.width, 615)
        }

        function test_colours_and_screenshots() {
            const h = make()
            const long_text = Array(40).fill("Permission is hereby granted, free of charge, "
                + "to any person obtaining a copy of this software.").join("\n")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(h.licences_window.color, dark ? "#1C1C1E" : "#F5F5F5"))
                verify(Qt.colorEqual(n(h, "list_pane").color, dark ? "#202022" : "#ECECEC"))
                verify(Qt.colorEqual(n(h, "licence_box").color, dark ? "#141414" : "#E3E3E3"))
                verify(Qt.colorEqual(n(h, "licence_box").border.color, dark ? "#38383A" : "#D1D1D1"))
                verify(Qt.colorEqual(n(h, "licence_text").color, dark ? "#F2F2F7" : "#1D1D1F"))
                const suffix = dark ? "_dark" : "_light"
                show(h, "licence:MIT", "MIT", 30, false)
                h.licences.licence_text = long_text
                settle(h)
                const scroll = n(h, "licence_scroll")
                verify(scroll.contentHeight > scroll.height, "a long text scrolls")
                verify(h.named(scroll, "vertical_bar").visible)
                verify(!h.named(scroll, "horizontal_bar").visible)
                waitForRendering(h.licences_window.contentItem)
                Probe.shot(h.licences_window.contentItem, "licences_chips" + suffix)
                show(h, "licence:MIT", "MIT", 30, true)
                settle(h)
                waitForRendering(h.licences_window.contentItem)
                Probe.shot(h.licences_window.contentItem, "licences_all_chips" + suffix)
                show_toolkit(h)
                settle(h)
                verify(Qt.colorEqual(n(h, "toolkit_header").item.color, dark ? "#242426" : "#FFFFFF"))
                waitForRendering(h.licences_window.contentItem)
                Probe.shot(h.licences_window.contentItem, "licences_toolkit" + suffix)
            }
        }
    }
}
