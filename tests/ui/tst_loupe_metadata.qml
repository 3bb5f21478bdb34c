import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's Metadata tab driven as the controller drives it: the form in its frame, the
// status line and the buttons' enable rules over the window's flags, the save menu (one at a
// time, gone after a choice), and the form's callbacks reaching the window unchanged, with the
// answers of the answering callbacks coming back unchanged.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeMetadata"

        readonly property var meta_callbacks: [
            "meta_edited", "meta_picked", "meta_chip_add", "meta_chip_pick", "meta_chip_remove",
            "meta_toggle_section", "meta_copy", "meta_paste", "meta_revert", "meta_save",
            "meta_save_all"]

        function row(fields) { return Probe.record("korvel::bridge::MetaRow", fields) }
        function header(title, count, open) {
            return row({ section_title: title, field_count: count, open: open, lines: 0 })
        }
        function field(label, value, extra) {
            const f = { label: label, value: value, shown: true }
            for (const k in extra) f[k] = extra[k]
            return row(f)
        }
        function panel(flags, rows) {
            const a = make(1440, 900)
            for (const k in flags) a[k] = flags[k]
            LoupeStandIn.set_meta_rows(a, rows || [header("Production", 1, true),
                                                   field("Scene", "12", { recent: ["11"] })])
            win.show_tab(1)
            wait_for("metadata_panel")
            return a
        }
        function spies() {
            const out = {}
            for (const c of meta_callbacks) out[c] = spy(c)
            return out
        }
        function counts(s) {
            const out = {}
            for (const c in s) if (s[c].count > 0) out[c] = s[c].count
            return out
        }
        function click(it) { mouseClick(it, it.width / 2, it.height / 2) }
        function settle() { waitForRendering(win.contentItem) }
        function line(i) { return n("meta_form").row_item(i) }

        // With the Description field focused, moving on (Next, a strip cell) or a click on the
        // stage gives the keys back to the window: "2" goes to the key handler and types nothing
        // into the field, which the next item with the same rows shows in the same instance.
        function test_moving_on_gives_the_keys_back_data() {
            return [{ tag: "Next", how: "next" }, { tag: "strip click", how: "strip" },
                    { tag: "stage click", how: "stage" }]
        }
        function test_moving_on_gives_the_keys_back(data) {
            const a = panel({ file_count: 3 }, [field("Description", "", { lines: 4 })])
            LoupeStandIn.set_strip_cells(a, [cell(0), cell(1), cell(2)])
            settle()
            const edits = spy("meta_edited")
            const area = line(0).view.first.editor
            click(area)
            verify(win.activeFocusItem !== n("key_handler"), "the field holds the keys")
            if (data.how === "next") click(n("next"))
            else if (data.how === "strip") click(n("strip_cell_1"))
            else mouseClick(n("stage"), 4, 4)
            if (data.how !== "stage") {
                // The controller shows the next item, whose rows are alike.
                a.current_index = 1
                LoupeStandIn.set_meta_rows(a, [field("Description", "", { lines: 4 })])
            }
            compare(win.activeFocusItem, n("key_handler"))
            keyClick(Qt.Key_2)
            compare(line(0).view.first.editor, area, "the same instance")
            compare(area.text, "")
            compare(edits.count, 0)
        }

        function test_layout() {
            panel({})
            settle()
            const p = rect(n("metadata_panel"))
            compare(p.slice(0, 3), [1040, 44 + 45, 400])
            compare(n("meta_actions").height, 56, "the button row alone")
            compare(n("meta_form").height, p[3] - 1 - 56)
            compare(rect(n("meta_divider"))[1] - p[1], p[3] - 57)
            compare(n("meta_divider").color, Theme.border)
            compare(rect(n("meta_buttons")), [1040 + 12, 44 + 45 + p[3] - 44, 376, 32])
            const x = (name) => rect(n(name))[0] - p[0]
            compare(x("meta_copy"), 12)
            compare(x("meta_paste"), 12 + n("meta_copy").width + 8)
            compare(x("meta_more"), 400 - 12 - 32)
            compare(n("meta_more").width, 32)
            compare(x("meta_save") + n("meta_save").width + 1, x("meta_more"))
            compare(n("meta_save").kind, "primary")
            compare(n("meta_more").kind, "primary")
            compare(Probe.name(n("meta_more")), "More save options")
        }

        // Enable states over (read-only, unsaved, can paste): Copy, Paste, Revert, Save, the
        // chevron; and the status line shown.
        function test_enable_rules_data() {
            return [
                { tag: "clean", ro: false, un: 0, cp: false, on: [1, 0, 0, 0, 0], line: "" },
                { tag: "clean, copied", ro: false, un: 0, cp: true, on: [1, 1, 0, 0, 0], line: "" },
                { tag: "one change", ro: false, un: 1, cp: false, on: [1, 0, 1, 1, 1],
                  line: "1 unsaved change" },
                { tag: "two changes, copied", ro: false, un: 2, cp: true, on: [1, 1, 1, 1, 1],
                  line: "2 unsaved changes" },
                { tag: "a negative count", ro: false, un: -1, cp: true, on: [1, 1, 0, 0, 0],
                  line: "" },
                { tag: "read-only", ro: true, un: 0, cp: true, on: [1, 0, 0, 0, 0],
                  line: "Read-only: this sidecar can't be written." },
                { tag: "read-only with changes", ro: true, un: 3, cp: true, on: [1, 0, 1, 0, 0],
                  line: "Read-only: this sidecar can't be written." },
            ]
        }
        function test_enable_rules(d) {
            const a = panel({ meta_read_only: d.ro, meta_unsaved: d.un, meta_can_paste: d.cp })
            const names = ["meta_copy", "meta_paste", "meta_revert", "meta_save", "meta_more"]
            compare(names.map((nm) => n(nm).enabled ? 1 : 0), d.on)
            const ro = n("read_only_caption"), un = n("unsaved_text")
            compare(ro ? ro.text : un ? un.text : "", d.line)
            verify(!(ro && un), "one status line at most")
            const shown = ro || un
            if (shown) {
                compare(shown.color, Theme.warning)
                settle()
                compare(n("meta_actions").height, 56 + shown.height + 8)
            }
            // A click on a disabled button raises nothing; on an enabled one, its callback.
            const s = spies()
            const cb = ["meta_copy", "meta_paste", "meta_revert", "meta_save"]
            for (let i = 0; i < 4; ++i) click(n(names[i]))
            const expected = {}
            for (let i = 0; i < 4; ++i) if (d.on[i]) expected[cb[i]] = 1
            compare(counts(s), expected)
            // The flags follow live: a save bringing the count to 0 disables at once.
            a.meta_unsaved = 0
            compare([n("meta_revert").enabled, n("meta_save").enabled, n("meta_more").enabled],
                    [false, false, false])
            compare(n("unsaved_text"), null)
        }

        function test_save_menu() {
            const a = panel({ meta_unsaved: 2 })
            const p = n("metadata_panel")
            const s = spies()
            click(n("meta_more"))
            const first = p.menu
            verify(first !== null)
            tryVerify(() => first.opened)
            const pr = rect(p)
            compare(rect(first.contentItem.parent).slice(2), [220, 64])
            const m = first.contentItem.parent.mapToItem(null, 0, 0)
            compare([m.x - pr[0], m.y - pr[1]], [168, pr[3] - 120])
            compare(m.x - pr[0] + 220, rect(n("meta_more"))[0] + 32 - pr[0])
            const e0 = n("save_entry_0"), e1 = n("save_entry_1")
            compare(rect(e1)[1] - rect(e0)[1], 28)
            compare(rect(e0)[0] - m.x, 4)
            compare(e0.width, 212)
            // Pressing the chevron again replaces the menu: never two.
            first.closePolicy = 0
            n("meta_more").clicked()
            const second = p.menu
            verify(second !== first)
            tryVerify(() => second.opened)
            tryVerify(() => !first.opened)
            compare(counts(s), {})
            // A choice closes the menu and raises only its own callback.
            click(n("save_entry_1"))
            compare(counts(s), { meta_save_all: 1 })
            compare(p.menu, null)
            tryVerify(() => !second.opened)
            click(n("meta_more"))
            tryVerify(() => p.menu && p.menu.opened)
            click(n("save_entry_0"))
            compare(counts(s), { meta_save_all: 1, meta_save: 1 })
            compare(p.menu, null)
            // A click outside closes it and saves nothing.
            click(n("meta_more"))
            const third = p.menu
            tryVerify(() => third.opened)
            mouseClick(n("meta_form"), 100, n("meta_form").height - 20)
            tryVerify(() => p.menu === null)
            compare(counts(s), { meta_save_all: 1, meta_save: 1 })
            // The accessible action, the entry's one action, saves and leaves the menu open.
            click(n("meta_more"))
            tryVerify(() => p.menu && p.menu.opened)
            compare(Probe.name(n("save_entry_1")), "Save to all selected")
            compare(Probe.actions(n("save_entry_1")), ["Press"])
            verify(Probe.press(n("save_entry_1")))
            compare(counts(s), { meta_save_all: 2, meta_save: 1 })
            verify(p.menu && p.menu.opened)
            verify(Probe.press(n("save_entry_0")))
            compare(counts(s), { meta_save_all: 2, meta_save: 2 })
            verify(p.menu && p.menu.opened)
            // Leaving the tab closes it with the panel.
            click(n("meta_more"))
            tryVerify(() => p.menu && p.menu.opened)
            win.show_tab(0)
            wait_for("metadata_panel", true)
            tryVerify(() => n("save_entry_0") === null)
        }

        function test_form_callbacks_reach_the_window() {
            const a = panel({}, [header("Production", 2, true),
                                 field("Scene", "12", { recent: ["11"] }),
                                 header("Content", 1, true),
                                 field("Keywords", "", { is_keywords: true,
                                                         keywords: ["sea", "sky"] })])
            a.meta_suggestions = ["seal"]
            const s = spies()
            mouseClick(line(2).view, 50, 17)
            compare(Array.from(s.meta_toggle_section.signalArguments[0]), [2])
            const scene = line(1).view.first
            scene.editor.set_cursor(2)
            keyClick("3")
            compare(scene.editor.text, "123", "without a handler the typed text stays")
            compare(Array.from(s.meta_edited.signalArguments[0]), [1, "123"])
            const kw = line(3).view.field
            kw.input.forceActiveFocus()
            keyClick("s")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(Array.from(s.meta_chip_pick.signalArguments[0]), [3, 0])
            keyClick(Qt.Key_Backspace)
            compare(Array.from(s.meta_chip_remove.signalArguments[0]), [3, 1])
            keyClick("a")
            keyClick(",")
            compare(kw.typing_text, "a,", "without a handler the typing text is kept")
            keyClick(Qt.Key_Return)
            compare(Array.from(s.meta_chip_add.signalArguments[0]), [3, "a,"])
            mouseClick(scene.history, 12, 12)
            tryCompare(scene.history.popup, "opened", true)
            const kids = scene.history.popup.contentItem.children
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "row") mouseClick(kids[i], 20, 14)
            compare(Array.from(s.meta_picked.signalArguments[0]), [1, "11"])
            compare(counts(s), { meta_toggle_section: 1, meta_edited: 1, meta_chip_pick: 1,
                                 meta_chip_remove: 1, meta_chip_add: 1, meta_picked: 1 })
        }

        // The handlers' answers go back to the form as they are, an empty one too.
        function test_answers_come_back_data() {
            return [
                { tag: "a filtered text", keep: "1", field: "1" },
                { tag: "an empty answer", keep: "", field: "" },
            ]
        }
        function test_answers_come_back(d) {
            const a = panel({}, [field("Scene", "12"), field("Keywords", "",
                                                             { is_keywords: true })])
            LoupeStandIn.answer_keep(a, d.keep)
            LoupeStandIn.answer_chip_typing(a, true)
            const scene = line(0).view.first
            scene.editor.set_cursor(2)
            keyClick("/")
            compare(scene.editor.text, d.field)
            const kw = line(1).view.field
            kw.input.forceActiveFocus()
            keyClick("a")
            compare(kw.typing_text, "", "a true answer clears the typing text")
        }

        function test_read_only_form() {
            panel({ meta_read_only: true })
            compare(n("meta_form").read_only, true)
        }

        function test_accessibility() {
            panel({ meta_unsaved: 0, meta_can_paste: false })
            for (const [nm, label] of [["meta_copy", "Copy"], ["meta_paste", "Paste"],
                                        ["meta_revert", "Revert"], ["meta_save", "Save"]]) {
                compare(Probe.role(n(nm)), 0x2B, nm)
                compare(Probe.name(n(nm)), label)
            }
        }

        // Pictures of the tab for looking at them (written only with KORVEL_UI_SHOTS).
        function test_shots() {
            const rows = [header("Production", 2, true),
                          field("Scene", "12", { field_flag: true, recent: ["11"] }),
                          field("Take", "3", { prev_field_flag: true }),
                          header("Content", 2, true),
                          field("Description", "Harbour at dawn,\nsecond line", { lines: 3 }),
                          field("Keywords", "", { is_keywords: true, keywords: ["sea", "sky"] })]
            for (const dark of [true, false]) {
                Theme.dark = dark
                const mode = dark ? "dark" : "light"
                const states = [[{ meta_unsaved: 2, meta_can_paste: true }, "unsaved"],
                                [{ meta_read_only: true, meta_unsaved: 1 }, "read_only"]]
                for (const [flags, what] of states) {
                    panel(flags, rows)
                    settle()
                    Probe.shot(n("side_column"), "loupe_metadata_" + what + "_" + mode)
                    if (what === "unsaved") {
                        click(n("meta_more"))
                        tryVerify(() => n("metadata_panel").menu && n("metadata_panel").menu.opened)
                        settle()
                        Probe.shot(win.contentItem, "loupe_metadata_menu_" + mode)
                    }
                    LoupeStandIn.release_all()
                }
            }
            Theme.dark = false
        }
    }
}
