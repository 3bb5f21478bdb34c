import QtQuick
import QtTest
import KorvelTest
import Korvel

// KeywordField: keyword chips, the typing area and the suggestion box.
Item {
    id: tc
    width: 600
    height: 400

    // Keys that the field lets through reach this item.
    Item {
        id: host
        x: 10
        y: 10
        width: 400
        height: 300
        property var passed: []
        Keys.onPressed: (event) => { passed.push(event.key); event.accepted = true }
    }

    Component { id: fieldC; KeywordField { width: 376 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "KeywordField"
        when: windowShown

        function cleanup() { Theme.dark = false; host.passed = []; mouseMove(tc, 590, 390) }

        // A field in `host` whose `typing` calls are recorded as [text, selected] in `log`.
        function make(props, answer) {
            const log = []
            const f = createTemporaryObject(fieldC, host, props)
            f.typing = (t) => { log.push([t, f.selected]); return answer ? answer(t) : false }
            const spies = {
                add: createTemporaryObject(spyC, tc, { target: f, signalName: "add" }),
                pick: createTemporaryObject(spyC, tc, { target: f, signalName: "pick" }),
                remove: createTemporaryObject(spyC, tc, { target: f, signalName: "remove" }),
            }
            return { f: f, log: log, spies: spies }
        }
        function chip(f, i) {
            const kids = f.children[1].children
            let n = 0
            for (let k = 0; k < kids.length; ++k) {
                if (kids[k].removable !== undefined && n++ === i) return kids[k]
            }
            return null
        }
        function area(f) { return f.input.parent }
        function placeholder(f) { return area(f).children[0].item }
        function suggestion(f, i) {
            const box = f.suggestion_box
            return box ? box.rows.itemAt(i) : null
        }
        function type(f, text) {
            f.input.forceActiveFocus()
            for (const c of text) keyClick(c)
        }

        function test_typing_letters_asks_each_time() {
            const t = make({ suggestions: [] })
            type(t.f, "abc")
            compare(t.log, [["a", -1], ["ab", -1], ["abc", -1]])
            compare(t.f.suggestion_box, null, "no box without suggestions")
            t.f.suggestions = ["abcd", "abcde"]
            verify(t.f.suggestion_box)
            const box = t.f.suggestion_box
            const at = box.mapToItem(t.f, 0, 0)
            compare([at.x, at.y], [4, 4 + 28 + 4])
            compare(t.f.height, 4 + 28 + 4 + 4 + box.height)
            compare(box.height, 22)
        }

        // Key sequences after typing "ab" with three suggestions shown.
        function test_key_sequences_data() {
            return [
                { tag: "Down Down Return picks 1", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  pick: [1], add: [], selected: -1, text: "", last: "" },
                { tag: "Down past the last stays", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  pick: [2], add: [], selected: -1, text: "", last: "" },
                { tag: "Return with nothing highlighted adds", keys: [Qt.Key_Return],
                  pick: [], add: ["ab"], selected: -1, text: "", last: "" },
                { tag: "Up from 0 clears the highlight", keys: [Qt.Key_Down, Qt.Key_Up],
                  pick: [], add: [], selected: -1, text: "ab", last: "ab" },
                { tag: "Up at -1 stays", keys: [Qt.Key_Up, Qt.Key_Up],
                  pick: [], add: [], selected: -1, text: "ab", last: "ab" },
                { tag: "Down then Up", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Up],
                  pick: [], add: [], selected: 0, text: "ab", last: "ab" },
                { tag: "Escape clears", keys: [Qt.Key_Down, Qt.Key_Escape],
                  pick: [], add: [], selected: -1, text: "", last: "" },
                { tag: "Enter picks too", keys: [Qt.Key_Down, Qt.Key_Enter],
                  pick: [0], add: [], selected: -1, text: "", last: "" },
            ]
        }
        function test_key_sequences(data) {
            const t = make({ suggestions: ["abba", "abbey", "abc"] })
            type(t.f, "ab")
            verify(t.f.suggestions_shown)
            for (const k of data.keys) keyClick(k)
            compare(t.spies.pick.count, data.pick.length)
            if (data.pick.length) compare(t.spies.pick.signalArguments[0][0], data.pick[0])
            compare(t.spies.add.count, data.add.length)
            if (data.add.length) compare(t.spies.add.signalArguments[0][0], data.add[0])
            compare(t.f.selected, data.selected)
            compare(t.f.typing_text, data.text)
            compare(t.log[t.log.length - 1][0], data.last)
            compare(host.passed, [], "Up, Down, Escape and Return are the field's while the box shows")
            compare(t.f.suggestions_shown, data.text !== "")
        }

        function test_shrunk_list_adds_the_text() {
            const t = make({ suggestions: ["abba", "abbey", "abc"] })
            type(t.f, "ab")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(t.f.selected, 2)
            t.f.suggestions = ["abba", "abbey"]
            compare(t.f.selected, 2, "nothing clamps the highlight")
            keyClick(Qt.Key_Return)
            compare(t.spies.pick.count, 0)
            compare(t.spies.add.count, 1)
            compare(t.spies.add.signalArguments[0][0], "ab")
        }

        function test_backspace_data() {
            return [
                { tag: "three chips, empty input", chips: ["a", "b", "c"], text: "", remove: 2, passed: [] },
                { tag: "no chips, empty input", chips: [], text: "", remove: -1, passed: [] },
                { tag: "text in the input", chips: ["a", "b", "c"], text: "xy", remove: -1, passed: [] },
            ]
        }
        function test_backspace(data) {
            const t = make({ chips: data.chips })
            type(t.f, data.text)
            const asked = t.log.length
            keyClick(Qt.Key_Backspace)
            compare(t.spies.remove.count, data.remove >= 0 ? 1 : 0)
            if (data.remove >= 0) compare(t.spies.remove.signalArguments[0][0], data.remove)
            compare(host.passed, data.passed)
            if (data.text !== "") {
                compare(t.f.typing_text, "x")
                compare(t.log.length, asked + 1)
                compare(t.log[t.log.length - 1][0], "x")
            } else {
                compare(t.log.length, asked, "nothing asked")
            }
            compare(t.f.chips.length, data.chips.length, "the chip stays until the owner removes it")
        }

        function test_keys_without_the_box_pass_through() {
            const t = make({ suggestions: ["abba"] })
            t.f.input.forceActiveFocus()
            for (const k of [Qt.Key_Down, Qt.Key_Up, Qt.Key_Escape]) keyClick(k)
            compare(host.passed, [Qt.Key_Down, Qt.Key_Up, Qt.Key_Escape])
            keyClick(Qt.Key_Return)
            compare(t.spies.add.count + t.spies.pick.count, 0, "Return with nothing does nothing")
            compare(host.passed, [Qt.Key_Down, Qt.Key_Up, Qt.Key_Escape, Qt.Key_Return])
            compare(t.log, [])
            compare(t.f.selected, -1)
        }

        function test_true_answer_clears_once() {
            const t = make({}, (text) => text.indexOf(",") >= 0)
            type(t.f, "sea,")
            compare(t.f.typing_text, "")
            compare(t.log, [["s", -1], ["se", -1], ["sea", -1], ["sea,", -1]], "the clearing asks nothing")
            compare(t.spies.add.count, 0)
        }

        function test_return_commits_and_reports_the_empty_text() {
            const t = make({ suggestions: [] })
            type(t.f, "sea")
            keyClick(Qt.Key_Return)
            compare(t.spies.add.count, 1)
            compare(t.spies.add.signalArguments[0][0], "sea")
            compare(t.f.typing_text, "")
            compare(t.f.selected, -1)
            compare(t.log[t.log.length - 1], ["", -1])
            compare(t.log.length, 4)
        }

        function test_suggestion_click_and_default_action() {
            const t = make({ suggestions: ["sea", "seal", "season"] })
            type(t.f, "se")
            mouseClick(suggestion(t.f, 2), 10, 11)
            compare(t.spies.pick.count, 1)
            compare(t.spies.pick.signalArguments[0][0], 2)
            compare(t.f.typing_text, "")
            compare(t.log[t.log.length - 1][0], "")
            verify(t.f.input.activeFocus)
            type(t.f, "se")
            keyClick(Qt.Key_Down)
            const row = suggestion(t.f, 1)
            compare(Probe.role(row), 0x2B /* Button */)
            compare(Probe.name(row), "Add seal")
            compare(Probe.actions(row), ["Press"])
            const asked = t.log.length
            verify(Probe.press(row))
            compare(t.spies.pick.count, 2)
            compare(t.spies.pick.signalArguments[1][0], 1)
            compare(t.f.typing_text, "se", "the default action only picks")
            compare(t.f.selected, 0)
            compare(t.log.length, asked)
            compare(Probe.role(row.children[0]), 0x29)
            compare(Probe.name(row.children[0]), "seal")
        }

        function test_suggestion_look() {
            const t = make({ suggestions: ["sea", "seal"] })
            type(t.f, "se")
            const box = t.f.suggestion_box
            const cap = box.children[0]
            compare(cap.text, "Suggestions:")
            compare(cap.x, 4)
            const r0 = suggestion(t.f, 0), r1 = suggestion(t.f, 1)
            compare([r0.height, r0.radius, r0.border.width], [22, 11, 1])
            compare(r0.width, Math.ceil(r0.children[0].implicitWidth) + 16)
            compare(r0.x, cap.x + cap.width + 4)
            compare(r1.x, r0.x + r0.width + 4)
            compare(cap.y, (22 - cap.height) / 2, "the caption is centred on the row")
            compare(r0.children[0].x, 8)
            keyClick(Qt.Key_Down)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(r0.color, Theme.accent_soft))
                verify(Qt.colorEqual(r0.border.color, Theme.accent))
                verify(Qt.colorEqual(r1.color, "transparent"))
                verify(Qt.colorEqual(r1.border.color, Theme.border_hover))
                mouseMove(r1, 5, 11)
                verify(Qt.colorEqual(r1.color, Theme.control_hover))
                mouseMove(tc, 590, 390)
                verify(Qt.colorEqual(cap.color, Theme.text_secondary))
            }
        }

        function test_chip_flow_geometry() {
            // Chips "a" … that leave exactly 124 px, then 123 px, after them on a 368 px flow.
            const t = make({ chips: ["landscape", "sea"] })
            const c0 = chip(t.f, 0), c1 = chip(t.f, 1)
            const used = c0.width + 4 + c1.width
            compare(c0.mapToItem(t.f, 0, 0).x, 4)
            compare(c1.x, c0.width + 4)
            // Room for the typing area on the chips' row: the chips sit 2 px down in a 28 px row.
            t.f.width = 8 + used + 4 + 120
            compare(area(t.f).y, 0)
            compare(area(t.f).x, used + 4)
            compare(area(t.f).width, 120)
            compare([c0.y, c1.y, c0.height], [2, 2, 24])
            compare(t.f.height, 4 + 28 + 4)
            t.f.width = 8 + used + 4 + 160
            compare(area(t.f).width, 160, "the typing area takes what is left")
            // One pixel short: a row of its own, the full width.
            t.f.width = 8 + used + 4 + 119
            compare(area(t.f).x, 0)
            compare(area(t.f).y, 24 + 4)
            compare(area(t.f).width, used + 4 + 119)
            compare([c0.y, c1.y], [0, 0], "a row of chips alone is 24 px")
            compare(t.f.height, 4 + 24 + 4 + 28 + 4)
            // Chips wrap.
            t.f.width = 8 + c0.width + 2
            compare(c1.x, 0)
            compare(c1.y, 24 + 4)
            const input = t.f.input
            compare([input.x, input.y, input.height], [8, 0, 28])
            compare(input.width, area(t.f).width - 16)
        }

        // A keyword longer than the field: its chip takes the flow's width, its text elided, and
        // its remove button stays inside the field and removes it.
        function test_long_chip_elides_and_keeps_its_button() {
            const keyword = "k".repeat(500)
            const t = make({ chips: ["sea", keyword] })
            const c = chip(t.f, 1)
            verify(c.implicitWidth > t.f.width)
            compare(c.width, t.f.width - 8)
            verify(c.children[0].truncated, "the keyword is elided")
            const button = c.children[1].item
            const right = button.mapToItem(t.f, button.width, 0).x
            verify(right <= t.f.width - 4, "the button inside the field: " + right)
            mouseClick(button, 9, 9)
            compare(t.spies.remove.count, 1)
            compare(t.spies.remove.signalArguments[0][0], 1)
            compare(area(t.f).y, c.y + 24 + 4, "the typing area on the next row")
        }

        // A new list of chips (the next item's) places the typing area after the new chips
        // only, as a field made with that list does.
        function test_chips_replaced_data() {
            return [
                { tag: "by another list", next: ["sea"] },
                { tag: "by none", next: [] },
            ]
        }
        function test_chips_replaced(data) {
            const t = make({ chips: ["landscape", "evening light", "harbour"] })
            const fresh = make({ chips: data.next })
            t.f.chips = data.next
            compare([area(t.f).x, area(t.f).y, area(t.f).width],
                    [area(fresh.f).x, area(fresh.f).y, area(fresh.f).width])
            if (data.next.length === 0) compare([area(t.f).x, area(t.f).width], [0, 368])
            else compare(area(t.f).x, chip(fresh.f, 0).width + 4)
            compare(t.f.height, fresh.f.height)
        }

        function test_placeholder_and_look() {
            const t = make({})
            verify(placeholder(t.f))
            compare(placeholder(t.f).text, "Type a keyword, then Enter")
            compare(area(t.f).children[0].x, 8)
            compare(area(t.f).children[0].y, (28 - placeholder(t.f).height) / 2)
            compare(t.f.radius, 6)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(placeholder(t.f).color, Theme.text_disabled))
                verify(Qt.colorEqual(t.f.color, Theme.control))
                tc.forceActiveFocus()
                compare(t.f.border.width, 1)
                verify(Qt.colorEqual(t.f.border.color, Theme.border_hover))
                mouseClick(t.f, 300, 14)
                verify(t.f.input.activeFocus, "a click on the box focuses the input")
                compare(t.f.border.width, 2)
                verify(Qt.colorEqual(t.f.border.color, Theme.accent))
            }
            keyClick("a")
            compare(placeholder(t.f), null)
            keyClick(Qt.Key_Backspace)
            verify(placeholder(t.f))
            t.f.chips = ["sea"]
            compare(placeholder(t.f), null, "one chip hides it")
            mouseClick(chip(t.f, 0), 4, 12)
            verify(t.f.input.activeFocus, "a click on a chip's label focuses the input")
            tc.forceActiveFocus()
            compare(t.f.typing_text, "", "losing focus changes nothing")
        }

        function test_remove_control_and_disabled() {
            const t = make({ chips: ["sea", "sky"] })
            mouseClick(chip(t.f, 1).children[1].item, 9, 9)
            compare(t.spies.remove.count, 1)
            compare(t.spies.remove.signalArguments[0][0], 1)
            t.f.enabled = false
            verify(!chip(t.f, 0).removable)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(t.f.border.color, Theme.border))
                verify(Qt.colorEqual(t.f.input.color, Theme.text_disabled))
            }
            mouseClick(t.f, 300, 14)
            keyClick("x")
            compare(t.f.typing_text, "")
            compare(t.log, [])
        }

        function test_accessibility() {
            const t = make({ chips: ["sea"] })
            compare(Probe.role(t.f), 0x21 /* List */)
            compare(Probe.name(t.f), "Keywords")
            compare(Probe.role(t.f.input), 0x2A /* EditableText */)
            compare(Probe.role(chip(t.f, 0)), 0x22 /* ListItem */)
            Probe.set_text(t.f.input, "sk")
            compare(t.f.typing_text, "sk")
            compare(t.log, [["sk", -1]], "a value set by assistive technology is a change")
            compare(Probe.value_text(t.f.input), "sk")
        }
    }
}
