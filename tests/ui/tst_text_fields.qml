import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// TextField, NumberField and TextArea.
Item {
    id: tc
    width: 400
    height: 300

    Component { id: fieldC; TextField { width: 200; placeholder: "Endpoint" } }
    Component { id: numberC; NumberField { width: 300; unit: "days" } }
    Component { id: areaC; TextArea { width: 200; height: 52 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "TextFields"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function input(f) { return f.children[2] }
        function placeholder(f) { return f.children[1].item }

        function test_placeholder_and_offsets() {
            const f = createTemporaryObject(fieldC, tc)
            const p = placeholder(f)
            verify(p)
            compare(p.text, "Endpoint")
            compare(f.children[1].x, 12)
            compare(input(f).x, 12)
            compare(input(f).width, 200 - 12 - 12)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(p.color, Theme.text_disabled))
                verify(Qt.colorEqual(f.color, Theme.control))
            }
            f.icon = "chevron"
            compare(input(f).x, 36)
            compare(f.children[1].x, 36)
            compare(input(f).width, 200 - 36 - 12)
            f.text = "s3.example.com"
            compare(placeholder(f), null, "text hides the placeholder")
            f.text = ""
            verify(placeholder(f))
            compare(f.height, 32)
            compare(f.radius, 6)
        }

        function test_edits_and_return() {
            const f = createTemporaryObject(fieldC, tc)
            const edited = createTemporaryObject(spyC, tc, { target: f, signalName: "edited" })
            const accepted = createTemporaryObject(spyC, tc, { target: f, signalName: "accepted" })
            f.text = "owner"
            compare(edited.count, 0, "owner writes raise nothing")
            f.set_cursor(100)
            verify(f.has_focus)
            keyClick(Qt.Key_X)
            compare(f.text, "ownerx")
            compare(edited.count, 1)
            compare(edited.signalArguments[0][0], "ownerx")
            keyClick(Qt.Key_Backspace)
            compare(edited.count, 2)
            keyClick(Qt.Key_Return)
            compare(accepted.count, 1)
            compare(accepted.signalArguments[0][0], "owner")
            verify(f.has_focus, "Return keeps the focus")
            compare(f.text, "owner")
            f.text = ""
            keyClick(Qt.Key_Return)
            compare(accepted.signalArguments[1][0], "", "also when empty")
        }

        function test_focus_border() {
            const f = createTemporaryObject(fieldC, tc)
            for (const dark of [false, true]) {
                Theme.dark = dark
                f.set_cursor(0)
                compare(f.border.width, 2)
                verify(Qt.colorEqual(f.border.color, Theme.accent))
                input(f).focus = false
                tc.forceActiveFocus()
                compare(f.border.width, 1)
                verify(Qt.colorEqual(f.border.color, Theme.border_hover))
            }
        }

        function test_set_cursor_counts_utf8_bytes_data() {
            // "Zoë 日本" — Z o (1 byte) ë (2) space (1) 日 (3) 本 (3)
            return [
                { tag: "negative", bytes: -5, position: 0 },
                { tag: "start", bytes: 0, position: 0 },
                { tag: "after o", bytes: 2, position: 2 },
                { tag: "inside ë", bytes: 3, position: 3 },
                { tag: "after ë", bytes: 4, position: 3 },
                { tag: "inside 日", bytes: 6, position: 5 },
                { tag: "after 日", bytes: 8, position: 5 },
                { tag: "past the end", bytes: 99, position: 6 },
            ]
        }
        function test_set_cursor_counts_utf8_bytes(data) {
            const f = createTemporaryObject(fieldC, tc, { text: "Zoë 日本" })
            input(f).select(0, 3)
            f.set_cursor(data.bytes)
            verify(f.has_focus)
            compare(input(f).cursorPosition, data.position)
            compare(input(f).selectedText, "", "the selection is replaced by the bare cursor")
        }

        function test_byte_offsets_round_trip() {
            const s = "a😀b"
            compare(TextOffsets.byte_of_position(s, 1), 1)
            compare(TextOffsets.byte_of_position(s, 3), 5)
            compare(TextOffsets.position_of_byte(s, 5), 3)
            compare(TextOffsets.position_of_byte(s, 2), 3, "inside the emoji: the next boundary")
        }

        // A press in the frame beside the text (the insets, the icon) focuses the field and puts
        // the caret at the nearer end.
        function test_frame_press_focuses_data() {
            return [
                { tag: "left inset", icon: "", x: 4, caret: 0 },
                { tag: "right inset", icon: "", x: 196, caret: 5 },
                { tag: "icon", icon: "chevron", x: 20, caret: 0 },
            ]
        }
        function test_frame_press_focuses(data) {
            const f = createTemporaryObject(fieldC, tc, { text: "hello", icon: data.icon })
            verify(!f.has_focus)
            mouseClick(f, data.x, 16)
            verify(f.has_focus)
            compare(input(f).cursorPosition, data.caret)
            keyClick(Qt.Key_X)
            compare(f.text, data.caret === 0 ? "xhello" : "hellox")
        }

        // A disabled field, a disabled password field and a disabled area are heard disabled:
        // the input itself, with the text it shows as its value and no action; a field is
        // named by its placeholder only while it shows it.
        function test_disabled_heard_data() {
            return [
                { tag: "field", c: fieldC, props: { text: "Pier", placeholder: "Place" },
                  text: "Pier" },
                { tag: "password", c: fieldC, props: { text: "secret", password: true },
                  text: "" },
                { tag: "area", c: areaC, props: { text: "Line one" }, text: "Line one" },
            ]
        }
        function test_disabled_heard(data) {
            const f = createTemporaryObject(data.c, tc, data.props)
            const editor = data.c === areaC ? f.children[0].children[0] : input(f)
            verify(Probe.enabled(editor))
            f.enabled = false
            compare(Probe.role(editor), 0x2A /* QAccessible::EditableText */)
            verify(!Probe.enabled(editor))
            compare(Probe.value_text(editor), data.text)
            compare(Probe.actions(editor), [])
            compare(Probe.name(editor), "", "no placeholder the field does not show")
            if (data.props.placeholder === undefined) return
            f.text = ""
            compare(Probe.name(editor), data.props.placeholder)
        }

        function test_disabled_mono_password() {
            const f = createTemporaryObject(fieldC, tc, { text: "secret", enabled: false })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(input(f).color, Theme.text_disabled))
                verify(Qt.colorEqual(f.border.color, Theme.border))
                compare(f.border.width, 1)
            }
            f.set_cursor(0)
            verify(!f.has_focus, "a disabled field cannot be focused")
            f.enabled = true
            const size = input(f).font.pixelSize
            f.mono = true
            compare(input(f).font.family, Theme.font_family("Menlo"))
            compare(input(f).font.pixelSize, size)
            f.password = true
            compare(input(f).echoMode, TextInput.Password)
            verify(input(f).displayText !== "secret")
            // The input is reported with no value: what it knows is never told in the clear.
            compare(Probe.role(input(f)), 0x2A /* QAccessible::EditableText */)
            compare(Probe.value_text(input(f)), "")
        }

        function test_number_field() {
            const n = createTemporaryObject(numberC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: n, signalName: "edited" })
            const field = n.children[0], unit = n.children[1]
            tryCompare(field, "width", 90)
            compare(unit.x, 98)
            compare(n.height, 32)
            n.text = "30"
            compare(spy.count, 0)
            field.set_cursor(2)
            keyClick(Qt.Key_A)
            compare(n.text, "30a", "kept as typed")
            compare(spy.count, 1)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            compare(n.text, "")
            compare(spy.count, 4)
            keyClick(Qt.Key_Return)
            compare(spy.count, 4, "Return raises nothing")
            n.enabled = false
            verify(Qt.colorEqual(unit.color, Theme.text_disabled))
            verify(!field.has_focus)
            // Width beyond the preferred 98 + unit goes to the unit; the entry stays 90.
            compare(n.implicitWidth, 98 + Math.ceil(unit.implicitWidth))
            compare(unit.width, 300 - 98)
            n.unit = ""
            tryCompare(n, "implicitWidth", 98)
            compare(field.x, 0)
            compare(field.width, 90)
        }

        // Every way text comes in is the user's edit: a key, the paste key, a paste from a menu
        // and an input method's commit (a preedit alone is not); the owner's write is not.
        function test_every_way_of_entering_text_is_an_edit_data() {
            return [{ tag: "field", make: fieldC }, { tag: "area", make: areaC }]
        }
        function test_every_way_of_entering_text_is_an_edit(data) {
            const f = createTemporaryObject(data.make, tc)
            const spy = createTemporaryObject(spyC, tc, { target: f, signalName: "edited" })
            const edit = data.tag === "field" ? input(f) : f.children[0].children[0]
            f.text = "owner"
            compare(spy.count, 0)
            edit.forceActiveFocus()
            edit.cursorPosition = edit.text.length
            keyClick(Qt.Key_A)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "ownera")
            Probe.set_clipboard("B")
            keyClick(Qt.Key_V, Qt.ControlModifier)
            compare(spy.count, 2, "Ctrl+V")
            compare(spy.signalArguments[1][0], "owneraB")
            Probe.set_clipboard("C")
            edit.paste()
            compare(spy.count, 3, "a paste from a menu")
            compare(spy.signalArguments[2][0], "owneraBC")
            Probe.commit_text(edit, "é")
            compare(spy.count, 4, "an input method's commit")
            compare(spy.signalArguments[3][0], "owneraBCé")
            compare(f.text, "owneraBCé")
            f.text = "owner again"
            compare(spy.count, 4, "the owner's write while focused")
            compare(edit.text, "owner again")
        }

        function test_text_area() {
            const a = createTemporaryObject(areaC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: a, signalName: "edited" })
            const inner = a.children[0]
            const edit = inner.children[0]
            verify(inner.clip)
            a.text = "From the owner"
            compare(spy.count, 0)
            edit.forceActiveFocus()
            compare(a.border.width, 2)
            compare(inner.x, 2, "the clip follows the border width")
            edit.cursorPosition = a.text.length
            keyClick(Qt.Key_Return)
            compare(a.text, "From the owner\n")
            compare(spy.count, 1)
            keyClick(Qt.Key_B)
            compare(spy.count, 2)
            a.text = "Owner again"
            compare(spy.count, 2, "owner writes raise nothing, also while focused")
            edit.focus = false
            tc.forceActiveFocus()
            compare(a.border.width, 1)
            a.text = "A long line of words that has to wrap at a word boundary inside the area"
            verify(edit.lineCount > 1)
            a.text = "1\n2\n3\n4\n5\n6\n7\n8"
            compare(a.height, 52, "text does not enlarge the area")
            a.enabled = false
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(edit.color, Theme.text_disabled))
                verify(Qt.colorEqual(a.border.color, Theme.border))
            }
        }
    }
}
