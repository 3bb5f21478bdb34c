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
    // What the rating must look like: five 12-px star icons 3 px apart, the first `rating`
    // filled in Theme.text, the others outlined in Theme.border_hover.
    Component {
        id: referenceC
        Row {
            property int rating: 0
            spacing: 3
            Repeater {
                model: 5
                Icon {
                    required property int index
                    width: 12
                    height: 12
                    source: index < parent.rating ? "star" : "star_outline"
                    color: index < parent.rating ? Theme.text : Theme.border_hover
                }
            }
        }
    }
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
            Stars { id: s; Layout.fillWidth: true; rating: 5 }
        }
    }
    // The stars over a click area, as in a cell: what the stars leave goes to the area.
    Component {
        id: overC
        MouseArea {
            width: 100
            height: 20
            property alias stars: s
            Stars { id: s; rating: 2 }
        }
    }

    Rectangle { id: back; anchors.fill: parent; color: Theme.canvas }

    TestCase {
        name: "Stars"
        when: windowShown

        function cleanup() { Theme.dark = false }

        // The stars' 72 × 12 pixels and those of the reference for the same rating, both drawn
        // at whole pixels over the canvas.
        function same_as_reference(s, rating, what) {
            const ref = createTemporaryObject(referenceC, tc, { x: 200, y: 100, rating: rating })
            waitForRendering(tc)
            const a = grabImage(s), b = grabImage(ref)
            compare([a.width, a.height], [72, 12], what)
            verify(a.equals(b), what)
            ref.visible = false
            return a
        }

        function test_shown_rating_data() {
            return [
                { tag: "0", rating: 0, filled: 0 },
                { tag: "1", rating: 1, filled: 1 },
                { tag: "2", rating: 2, filled: 2 },
                { tag: "3", rating: 3, filled: 3 },
                { tag: "4", rating: 4, filled: 4 },
                { tag: "5", rating: 5, filled: 5 },
                { tag: "above 5", rating: 7, filled: 5 },
                { tag: "negative", rating: -2, filled: 0 },
            ]
        }
        function test_shown_rating(data) {
            const s = createTemporaryObject(starsC, tc, { x: 10, y: 100, rating: data.rating })
            for (const dark of [false, true]) {
                Theme.dark = dark
                const what = data.tag + (dark ? " dark" : " light")
                const img = same_as_reference(s, data.filled, what)
                // A filled star's centre is the text colour, an outline's the canvas behind it.
                for (let i = 0; i < 5; ++i) {
                    verify(Qt.colorEqual(img.pixel(15 * i + 6, 6),
                                         i < data.filled ? Theme.text : Theme.canvas),
                           what + ": star " + i)
                }
            }
        }

        function test_recoloured_with_the_appearance() {
            const s = createTemporaryObject(starsC, tc, { x: 10, y: 100, rating: 3 })
            waitForRendering(tc)
            const light = grabImage(s)
            Theme.dark = true
            waitForRendering(tc)
            verify(!grabImage(s).equals(light))
            same_as_reference(s, 3, "dark after light")
            compare(s.rating, 3)
        }

        function test_layout() {
            const s = createTemporaryObject(starsC, tc)
            compare([s.implicitWidth, s.implicitHeight], [72, 12])
            const l = createTemporaryObject(layoutC, tc, { y: 100 })
            compare(l.stars.width, 200)
            compare(l.stars.height, 12)
            // (grabImage takes an item's own x and y as window coordinates: grab the layout.)
            waitForRendering(tc)
            const img = grabImage(l)
            verify(Qt.colorEqual(img.pixel(66, 6), Theme.text), "the fifth star ends at 72 px")
            for (let x = 72; x < 200; x += 4)
                verify(Qt.colorEqual(img.pixel(x, 6), Theme.canvas), "nothing right of 72: " + x)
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
            // Each star's square, at its corners and its centre.
            const left = 15 * (data.star - 1)
            for (const [x, y] of [[6, 6], [0, 0], [11, 11]]) {
                mouseClick(s, left + x, y)
                compare(spy.signalArguments[spy.count - 1][0], data.asked)
            }
            compare(spy.count, 3)
            compare(s.rating, data.rating, "the widget never writes its rating")
        }

        function test_presses_it_leaves_to_the_item_below() {
            const o = createTemporaryObject(overC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: o.stars })
            const below = createTemporaryObject(spyC, tc, { target: o, signalName: "clicked" })
            mouseClick(o.stars, 13, 6)                  // between the first and second star
            mouseClick(o.stars, 6, 6, Qt.RightButton)   // another button
            compare([spy.count, below.count], [0, 1])
            mouseClick(o.stars, 6, 6)
            compare([spy.count, below.count], [1, 1])
            // Pressed on one star and released over another: no click.
            mousePress(o.stars, 6, 6)
            mouseRelease(o.stars, 36, 6)
            compare(spy.count, 1)
            o.stars.editable = false
            mouseClick(o.stars, 6, 6)
            compare([spy.count, below.count], [1, 2], "not editable: the click goes below")
        }

        function test_not_editable() {
            const s = createTemporaryObject(starsC, tc, { x: 10, y: 100, rating: 3,
                                                          editable: false })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            for (let i = 0; i < 5; ++i) mouseClick(s, 15 * i + 6, 6)
            compare(spy.count, 0)
            same_as_reference(s, 3, "looks as when editable")
            s.editable = true
            mouseClick(s, 6, 6)
            compare(spy.count, 1)
        }

        function test_accessibility() {
            const s = createTemporaryObject(starsC, tc, { rating: 3 })
            compare(Probe.role(s), 0x33 /* QAccessible::Slider */)
            compare(Probe.name(s), "Rating")
            compare(Probe.value_text(s), "3")
            compare([Probe.value(s), Probe.minimum(s), Probe.maximum(s)], [3, 0, 5])
            compare(Probe.actions(s), ["Increase", "Decrease"], "no focus or press")
            verify(!Probe.press(s))
            // Increase, Decrease and a value set from outside ask through `rate`, within 0 to 5;
            // the widget never changes its rating itself.
            const spy = createTemporaryObject(spyC, tc, { target: s })
            verify(Probe.act(s, "Increase"))
            verify(Probe.act(s, "Decrease"))
            verify(Probe.set_value(s, 9))
            compare(spy.count, 3)
            compare([spy.signalArguments[0][0], spy.signalArguments[1][0],
                     spy.signalArguments[2][0]], [4, 2, 5])
            compare(s.rating, 3)
            s.rating = 5
            compare(Probe.value_text(s), "5")
            compare(Probe.value(s), 5)
            verify(Probe.act(s, "Increase"))
            compare(spy.count, 3, "nothing to ask past five stars")
            s.editable = false
            verify(Probe.act(s, "Decrease"))
            compare(spy.count, 3, "stars that are not editable ask for nothing")
            compare(Probe.child_roles(s), [0x28, 0x28, 0x28, 0x28, 0x28] /* Graphic */)
            compare(Probe.child_names(s), ["", "", "", "", ""])
            // Each image is its star's square on the screen.
            const rects = Probe.child_rects(s)
            const origin = s.mapToGlobal(0, 0)
            for (let i = 0; i < 5; ++i)
                compare([rects[i].x - origin.x, rects[i].y - origin.y, rects[i].width,
                         rects[i].height], [15 * i, 0, 12, 12], "star " + i)
        }

        function test_accessibility_tree() {
            const p = createTemporaryObject(paneC, tc)
            compare(Probe.child_roles(p), [0x33], "the rating is a child of its accessible ancestor")
            compare(Probe.child_roles(p.stars), [0x28, 0x28, 0x28, 0x28, 0x28], "five star images")
        }
    }
}
