import QtQuick
import QtTest
import KorvelTest
import Korvel

// SectionRow: the header of one metadata-form section.
Item {
    id: tc
    width: 500
    height: 200

    Component { id: rowC; SectionRow { x: 10; y: 10; width: 376; title: "Production" } }
    Component { id: spyC; SignalSpy { signalName: "toggled" } }

    TestCase {
        name: "SectionRow"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 490, 190) }

        function background(r) { return r.children[0] }
        function chevron(r) { return r.children[1].children[0] }
        function title(r) { return r.children[2] }
        function count(r) { return r.children[3] }

        function test_count_text_data() {
            return [
                { tag: "one", count: 1, note: "", text: "1 field" },
                { tag: "none", count: 0, note: "", text: "0 fields" },
                { tag: "twelve", count: 12, note: "", text: "12 fields" },
                { tag: "negative", count: -3, note: "", text: "-3 fields" },
                { tag: "thousands", count: 1234, note: "", text: "1234 fields" },
                { tag: "note", count: 1, note: "from file · saved to sidecar", text: "from file · saved to sidecar" },
            ]
        }
        function test_count_text(data) {
            const r = createTemporaryObject(rowC, tc, { count: data.count, note: data.note })
            compare(count(r).text, data.text)
            verify(!count(r).truncated)
            compare(count(r).x + count(r).width, 376 - 12)
            r.note = ""
            compare(count(r).text, data.count === 1 ? "1 field" : data.count + " fields")
        }

        function test_geometry_and_colours() {
            const r = createTemporaryObject(rowC, tc, { count: 4 })
            compare(r.height, 34)
            compare([background(r).width, background(r).height, background(r).radius], [376, 34, 4])
            const cell = r.children[1]
            compare([cell.x, cell.width, cell.height], [8, 12, 34])
            compare([chevron(r).x, chevron(r).y, chevron(r).width, chevron(r).height], [0, 11, 12, 12])
            compare(chevron(r).source, "chevron")
            compare([title(r).x, title(r).height], [28, 34])
            compare(title(r).width, 376 - 28 - 8 - count(r).width - 12)
            compare(title(r).font.weight, 600)
            compare(count(r).verticalAlignment, Text.AlignVCenter)
            compare(count(r).height, 34)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(background(r).color, Theme.control_hover))
                compare(background(r).opacity, 0.6)
                verify(Qt.colorEqual(chevron(r).color, Theme.text_secondary))
                verify(Qt.colorEqual(title(r).color, Theme.text))
                verify(Qt.colorEqual(count(r).color, Theme.text_secondary))
                mouseMove(r, 200, 17)
                compare(background(r).opacity, 1)
                mouseMove(tc, 490, 190)
            }
        }

        function test_long_title_elides_and_the_count_stays() {
            const r = createTemporaryObject(rowC, tc, {
                width: 200, count: 12,
                title: "A section title far too long for the row it is shown in, really" })
            verify(title(r).truncated)
            verify(!count(r).truncated)
            compare(count(r).text, "12 fields")
            compare(count(r).x + count(r).width, 200 - 12)
        }

        function test_click_asks_and_changes_nothing() {
            const r = createTemporaryObject(rowC, tc, { count: 2 })
            const spy = createTemporaryObject(spyC, tc, { target: r })
            compare(chevron(r).rotation, -90)
            mouseClick(r, 2, 2)
            mouseClick(r, 370, 30)
            compare(spy.count, 2)
            verify(!r.open)
            compare(chevron(r).rotation, -90, "the chevron turns only when open changes")
            r.open = true
            compare(chevron(r).rotation, 0)
        }

        function test_accessibility() {
            const r = createTemporaryObject(rowC, tc, { count: 2 })
            const spy = createTemporaryObject(spyC, tc, { target: r })
            compare(Probe.role(r), 0x2B /* Button */)
            compare(Probe.name(r), "Production")
            verify(Probe.expandable(r))
            verify(!Probe.expanded(r))
            r.open = true
            verify(Probe.expanded(r))
            compare(Probe.actions(r), ["Press"])
            verify(Probe.press(r))
            compare(spy.count, 1)
            verify(r.open)
            compare(Probe.child_roles(r), [0x28 /* Graphic */, 0x29 /* StaticText */, 0x29])
            compare(Probe.name(count(r)), "2 fields")
        }
    }
}
