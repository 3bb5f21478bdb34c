import QtQuick
import QtQuick.Controls as C
import QtTest
import KorvelTest
import Korvel

// What assistive technology is offered on a scroll bar (the Controls' own and PaneScrollBar on
// its template): while its content fits, nothing (no value, no action); while there is something
// to scroll, Increase and Decrease, each once, which scroll, and a position of 0 to 1 − size.
Item {
    id: tc
    width: 400
    height: 400

    Component {
        id: controlsC
        Flickable {
            width: 200
            height: 100
            contentWidth: 200
            contentHeight: 50
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
        }
    }
    Component {
        id: paneC
        PaneScroll {
            width: 200
            height: 100
            contentWidth: 200
            contentHeight: 50
        }
    }

    TestCase {
        name: "ScrollBarAccess"
        when: windowShown

        function test_actions_follow_what_there_is_to_scroll_data() {
            return [
                { tag: "ScrollBar", c: controlsC },
                { tag: "PaneScrollBar", c: paneC },
            ]
        }
        function test_actions_follow_what_there_is_to_scroll(data) {
            const view = createTemporaryObject(data.c, tc)
            const bar = view.C.ScrollBar.vertical
            verify(bar !== null)
            compare(Probe.role(bar), 0x03 /* ScrollBar */)
            compare(Probe.actions(bar), [], "the content fits: nothing to offer")
            compare(Probe.value(bar), undefined, "and no value to step")
            verify(!Probe.act(bar, "Increase"))
            compare(view.contentY, 0)

            view.contentHeight = 400
            tryCompare(bar, "size", 0.25)
            compare(Probe.actions(bar), ["Increase", "Decrease"], "each once")
            compare([Probe.minimum(bar), Probe.maximum(bar)], [0, 0.75])
            compare(Probe.value(bar), 0)
            verify(Probe.act(bar, "Increase"))
            verify(bar.position > 0, "Increase scrolls")
            tryVerify(() => view.contentY > 0, 1000, "and the view follows")
            const down = bar.position
            verify(Probe.act(bar, "Decrease"))
            verify(bar.position < down, "Decrease scrolls back")

            view.contentHeight = 100
            tryCompare(bar, "size", 1)
            compare(Probe.actions(bar), [], "fits again: nothing to offer")
            compare(Probe.value(bar), undefined)
        }
    }
}
