import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// CountChip.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: chipC; CountChip {} }
    Component {
        id: rowC
        RowLayout {
            property alias chip: c
            CountChip { id: c; count: 12345; icon: "video"; unit: "video" }
        }
    }

    TestCase {
        name: "CountChip"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function body(c) { return c.children[0] }
        function picture(c) { return c.children[1] }
        function number(c) { return c.children[2] }

        function test_numbers_data() {
            return [
                { tag: "zero", count: 0, text: "0", unit: "photos", name: "0 photos" },
                { tag: "twelve", count: 12, text: "12", unit: "photos", name: "12 photos" },
                { tag: "one", count: 1, text: "1", unit: "photos", unit_one: "photo", name: "1 photo" },
                { tag: "one without its own unit", count: 1, text: "1", unit: "audio", name: "1 audio" },
                { tag: "negative", count: -3, text: "-3", unit: "audio", name: "-3 audio" },
                { tag: "no grouping", count: 12345, text: "12345", unit: "video", name: "12345 video" },
                { tag: "no unit", count: 7, text: "7", unit: "", name: "7 " },
            ]
        }
        function test_numbers(data) {
            const props = { count: data.count, unit: data.unit, icon: "photo" }
            if (data.unit_one !== undefined) props.unit_one = data.unit_one
            const c = createTemporaryObject(chipC, tc, props)
            compare(number(c).text, data.text)
            compare(c.height, 24)
            compare(c.implicitWidth, Math.ceil(number(c).implicitWidth) + 36)
            compare(Probe.role(c), 0x29)
            compare(Probe.name(c), data.name)
            compare(Probe.role(number(c)), 0x29)
            compare(Probe.name(number(c)), data.text)
            compare(Probe.actions(c), [], "no focus, no actions")
        }

        function test_layout_and_colours() {
            const r = createTemporaryObject(rowC, tc)
            const c = r.chip
            compare(c.width, Math.ceil(number(c).implicitWidth) + 36, "a laid-out chip is as wide as its number needs")
            compare([picture(c).x, picture(c).y, picture(c).width, picture(c).height], [8, 4, 16, 16])
            compare([number(c).x, number(c).y, number(c).height], [28, 0, 24])
            verify(number(c).width >= number(c).implicitWidth)
            verify(!number(c).truncated)
            compare([body(c).width, body(c).height, body(c).radius, body(c).border.width],
                    [c.width, 24, 12, 1])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(body(c).color, Theme.accent_soft))
                verify(Qt.colorEqual(body(c).border.color, Theme.accent))
                verify(Qt.colorEqual(picture(c).color, Theme.text))
                verify(Qt.colorEqual(number(c).color, Theme.text))
            }
            compare(Probe.role(picture(c)), 0x28)
            compare(Probe.name(picture(c)), "")
        }

        function test_empty_icon_keeps_the_slot() {
            const a = createTemporaryObject(chipC, tc, { count: 5, icon: "" })
            const b = createTemporaryObject(chipC, tc, { count: 5, icon: "audio" })
            compare(a.width, b.width)
            compare(number(a).x, number(b).x)
        }
    }
}
