import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// CheckMark, CheckBox and RadioButton.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: markC; CheckMark {} }
    Component { id: checkC; CheckBox { text: "Checkbox label" } }
    Component { id: radioC; RadioButton { text: "Radio label" } }
    Component { id: spyC; SignalSpy {} }
    // An owner that selects the radio button it is told about.
    Component {
        id: groupC
        Column {
            property int selected: 0
            property alias first: a
            property alias second: b
            RadioButton { id: a; text: "Off"; checked: parent.selected === 0; onClicked: parent.selected = 0 }
            RadioButton { id: b; text: "Show blown highlights"; checked: parent.selected === 1; onClicked: parent.selected = 1 }
        }
    }

    TestCase {
        name: "Checks"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function test_mark_colours_data() {
            return [
                { tag: "off", checked: false, enabled: true, hovered: false, fill: "control", border: 1, borderRole: "border_hover" },
                { tag: "off hovered", checked: false, enabled: true, hovered: true, fill: "control_hover", border: 1, borderRole: "border_hover" },
                { tag: "off disabled hovered", checked: false, enabled: false, hovered: true, fill: "control_hover", border: 1, borderRole: "border" },
                { tag: "on", checked: true, enabled: true, hovered: false, fill: "accent", border: 0, borderRole: "border_hover" },
                { tag: "on disabled", checked: true, enabled: false, hovered: false, fill: "text_disabled", border: 0, borderRole: "border" },
            ]
        }
        function test_mark_colours(data) {
            const m = createTemporaryObject(markC, tc, { checked: data.checked, enabled: data.enabled, hovered: data.hovered })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(m.color, Theme[data.fill]))
                compare(m.border.width, data.border)
                verify(Qt.colorEqual(m.border.color, Theme[data.borderRole]))
                if (data.checked) verify(Qt.colorEqual(m.children[0].item.color, Theme.on_accent))
            }
            compare(m.children[0].item !== null, data.checked, "the glyph exists only while checked")
        }

        function test_mark_size() {
            const m = createTemporaryObject(markC, tc, { size: 14, checked: true })
            compare([m.width, m.height, m.radius], [14, 14, 4])
            compare(m.children[0].item.width, 14)
        }

        function test_check_box_toggle() {
            const c = createTemporaryObject(checkC, tc, { width: 300 })
            const spy = createTemporaryObject(spyC, tc, { target: c, signalName: "toggled" })
            mouseClick(c, 8, 14)
            compare(c.checked, true)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], true)
            mouseClick(c, 60, 14)
            compare(c.checked, false, "the label toggles too")
            mouseClick(c, 290, 14)
            compare(c.checked, true, "so does the empty rest of the row")
            c.checked = false
            compare(spy.count, 3, "the owner's write raises nothing")
            verify(Probe.press(c))
            compare(c.checked, true)
            compare(spy.count, 4)
            c.enabled = false
            mouseClick(c, 8, 14)
            Probe.press(c)
            compare(c.checked, true)
            compare(spy.count, 4, "a disabled check box ignores clicks and the default action")
        }

        function test_check_box_layout_and_looks() {
            const c = createTemporaryObject(checkC, tc)
            compare(c.height, 28)
            const row = c.children[0]
            const mark = row.children[0].children[0]
            const label = row.children[1].item
            compare([mark.x, mark.y, mark.width], [0, 6, 16])
            compare(row.children[1].x, 24)
            fuzzyCompare(c.implicitWidth, 24 + label.implicitWidth, 1)
            for (const dark of [false, true]) {
                Theme.dark = dark
                c.enabled = true
                verify(Qt.colorEqual(label.color, Theme.text))
                c.enabled = false
                verify(Qt.colorEqual(label.color, Theme.text_disabled))
            }
            c.enabled = true
            mouseMove(c, 60, 14)
            verify(mark.hovered, "the box follows the row's hover")
            compare(Probe.role(c), 0x2C /* QAccessible::CheckBox */)
            compare(Probe.name(c), "Checkbox label")
            compare(Probe.role(label), 0)
            c.checked = true
            verify(Probe.checked(c))
        }

        function test_check_box_without_label() {
            const c = createTemporaryObject(checkC, tc, { text: "" })
            compare(c.implicitWidth, 16)
            compare(c.children[0].children[1].item, null)
        }

        function test_radio_group() {
            const g = createTemporaryObject(groupC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: g.second, signalName: "clicked" })
            const ring = g.second.children[0].children[0].children[0]
            compare(ring.border.width, 1)
            verify(Qt.colorEqual(ring.border.color, Theme.border_hover))
            mouseClick(g.second, 100, 14)
            compare(spy.count, 1)
            compare(g.selected, 1)
            compare(ring.border.width, 5)
            verify(Qt.colorEqual(ring.border.color, Theme.accent))
            mouseClick(g.second, 8, 14)
            compare(spy.count, 2, "a click on the selected choice raises again")
        }

        function test_radio_alone() {
            const r = createTemporaryObject(radioC, tc, { width: 300 })
            const spy = createTemporaryObject(spyC, tc, { target: r, signalName: "clicked" })
            mouseClick(r, 200, 14)
            compare(spy.count, 1)
            compare(r.checked, false, "the widget never changes its own state")
            const ring = r.children[0].children[0].children[0]
            const label = r.children[0].children[1]
            for (const dark of [false, true]) {
                Theme.dark = dark
                r.checked = false
                mouseMove(r, 200, 14)
                verify(Qt.colorEqual(ring.color, Theme.control_hover))
                r.checked = true
                verify(Qt.colorEqual(ring.color, Theme.control), "a checked one keeps its fill when hovered")
                r.enabled = false
                compare(ring.border.width, 5)
                verify(Qt.colorEqual(ring.border.color, Theme.text_disabled))
                verify(Qt.colorEqual(label.color, Theme.text_disabled))
                r.enabled = true
            }
            compare(Probe.role(r), 0x2D /* QAccessible::RadioButton */)
            compare(Probe.name(r), "Radio label")
            verify(Probe.checked(r))
            verify(Probe.press(r))
            compare(spy.count, 2)
            r.enabled = false
            Probe.press(r)
            mouseClick(r, 8, 14)
            compare(spy.count, 2)
            const empty = createTemporaryObject(radioC, tc, { text: "" })
            compare(empty.implicitWidth, 24, "label and gap stay")
        }
    }
}
