import QtQuick
import QtTest
import KorvelTest
import Korvel

// A middle click pastes X11's primary selection into TextField and TextArea at the pointer, and
// that paste is the user's edit. Run on the xcb platform (an X server of its own, started by the
// desktop test that runs this file): the offscreen platform has no primary selection, so there
// the test fails rather than pass without pasting.
Item {
    id: tc
    width: 400
    height: 300

    Component { id: fieldC; TextField { width: 200; placeholder: "Description" } }
    Component { id: areaC; TextArea { width: 200; height: 52 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "MiddleClickPaste"
        when: windowShown

        function test_middle_click_pastes_the_selection_data() {
            return [
                { tag: "field", make: fieldC, edit: (f) => f.children[2] },
                { tag: "area", make: areaC, edit: (f) => f.children[0].children[0] },
            ]
        }
        function test_middle_click_pastes_the_selection(data) {
            compare(Probe.platform(), "xcb")
            const f = createTemporaryObject(data.make, tc)
            const spy = createTemporaryObject(spyC, tc, { target: f, signalName: "edited" })
            const edit = data.edit(f)
            f.text = "owner"
            compare(spy.count, 0)
            verify(Probe.set_selection(" selected"), "the primary selection holds the text")
            // At the end of the text: a click right of the last character.
            const at = edit.positionToRectangle(edit.text.length)
            mouseClick(edit, at.x + 2, at.y + at.height / 2, Qt.MiddleButton)
            tryCompare(f, "text", "owner selected")
            compare(spy.count, 1, "the paste is an edit")
            compare(spy.signalArguments[0][0], "owner selected")
            // At the start of the text, again from the selection.
            verify(Probe.set_selection("A "))
            const start = edit.positionToRectangle(0)
            mouseClick(edit, start.x, start.y + start.height / 2, Qt.MiddleButton)
            tryCompare(f, "text", "A owner selected")
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], "A owner selected")
            // The owner's write after it is no edit.
            f.text = "owner again"
            compare(spy.count, 2)
        }
    }
}
