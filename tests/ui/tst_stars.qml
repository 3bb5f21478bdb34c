import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// Stars: the star rating.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: starsC; Stars {} }
    Component { id: spyC; SignalSpy { signalName: "rate" } }
    Component {
        id: paneC
        Item {
            width: 100
            height: 20
            Accessible.role: Accessible.Pane
            property alias stars: s
            Item { Stars { id: s; rating: 2 } }
        }
    }
    Component {
        id: layoutC
        RowLayout {
            width: 200
            property alias stars: s
            Stars { id: s; Layout.fillWidth: true; rating: 2 }
        }
    }

    TestCase {
        name: "Stars"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function cells(s) {
            const row = s.children[0]
            const out = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].filled !== undefined) out.push(row.children[i])
            return out
        }
        function glyph(cell) { return cell.children[0] }

        function test_shown_rating_data() {
            return [
                { tag: "0", rating: 0, filled: 0 },
                { tag: "3", rating: 3, filled: 3 },
                { tag: "5", rating: 5, filled: 5 },
                { tag: "above 5", rating: 7, filled: 5 },
                { tag: "negative", rating: -2, filled: 0 },
            ]
        }
        function test_shown_rating(data) {
            const s = createTemporaryObject(starsC, tc, { rating: data.rating })
            const c = cells(s)
            compare(c.length, 5)
            for (const dark of [false, true]) {
                Theme.dark = dark
                for (let i = 0; i < 5; ++i) {
                    const on = i < data.filled
                    compare(glyph(c[i]).source, on ? "star" : "star_outline")
                    verify(Qt.colorEqual(glyph(c[i]).color, on ? Theme.text : Theme.border_hover),
                           "star " + i + (dark ? " dark" : " light"))
                }
            }
        }

        function test_layout() {
            const s = createTemporaryObject(starsC, tc)
            compare([s.implicitWidth, s.implicitHeight], [72, 12])
            const c = cells(s)
            for (let i = 0; i < 5; ++i) {
                compare([c[i].x, c[i].y, c[i].width, c[i].height], [15 * i, 0, 12, 12])
                compare([glyph(c[i]).x, glyph(c[i]).y, glyph(c[i]).width], [0, 0, 12])
            }
            const l = createTemporaryObject(layoutC, tc)
            compare(l.stars.width, 200)
            compare(l.stars.height, 12)
            const lc = cells(l.stars)
            compare(lc[4].mapToItem(l.stars, 0, 0).x + 12, 72, "packed at the left of 200 px")
        }

        function test_clicks_data() {
            return [
                { tag: "3: third clears", rating: 3, star: 3, asked: 0 },
                { tag: "3: fifth", rating: 3, star: 5, asked: 5 },
                { tag: "3: first", rating: 3, star: 1, asked: 1 },
                { tag: "0: first", rating: 0, star: 1, asked: 1 },
                { tag: "7: fifth", rating: 7, star: 5, asked: 5 },
                { tag: "1: first clears", rating: 1, star: 1, asked: 0 },
            ]
        }
        function test_clicks(data) {
            const s = createTemporaryObject(starsC, tc, { rating: data.rating })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            mouseClick(cells(s)[data.star - 1], 6, 6)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.asked)
            compare(s.rating, data.rating, "the widget never writes its rating")
        }

        function test_not_editable() {
            const s = createTemporaryObject(starsC, tc, { rating: 3, editable: false })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            for (const c of cells(s)) mouseClick(c, 6, 6)
            compare(spy.count, 0)
            compare(glyph(cells(s)[2]).source, "star", "looks as when editable")
            s.editable = true
            mouseClick(cells(s)[0], 6, 6)
            compare(spy.count, 1)
        }

        function test_accessibility() {
            const s = createTemporaryObject(starsC, tc, { rating: 3 })
            compare(Probe.role(s), 0x33 /* QAccessible::Slider */)
            compare(Probe.name(s), "Rating")
            compare(Probe.value(s), 3)
            compare(Probe.minimum(s), 0)
            compare(Probe.maximum(s), 5)
            compare(Probe.actions(s), [], "no increase, decrease, focus or press")
            verify(!Probe.press(s))
            verify(Probe.set_value(s, 1))
            compare(Probe.value(s), 3, "assistive technology cannot set the rating")
            compare(s.rating, 3)
            s.rating = 5
            compare(Probe.value(s), 5)
            compare(Probe.role(glyph(cells(s)[0])), 0x28 /* Graphic */)
            compare(Probe.name(glyph(cells(s)[0])), "")
            compare(Probe.role(cells(s)[0].children[1]), -1, "click areas are not exposed")
        }

        function test_accessibility_tree() {
            const p = createTemporaryObject(paneC, tc)
            compare(Probe.child_roles(p), [0x33], "the rating is a child of its accessible ancestor")
            compare(Probe.child_roles(p.stars), [0x28, 0x28, 0x28, 0x28, 0x28], "five star images")
        }
    }
}
