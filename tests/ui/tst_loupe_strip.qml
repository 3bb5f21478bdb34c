import QtQuick
import QtQuick.Controls as C
import QtTest
import KorvelTest
import Korvel

// The loupe's filmstrip scrolled by the user: its scroll bar exists only while the cells
// overflow, the wheel and the bar move the strip, and each change of the visible range is
// reported with the current pair.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeStrip"

        function test_scroll_bar_only_while_the_cells_overflow() {
            const a = make(1250, 900)  // strip viewport 800 px wide
            const bar = n("strip_scroll_bar")
            verify(bar !== null)
            a.file_count = 5  // 5 × 158 − 8 + 24 = 806 px of content
            compare(bar.policy, C.ScrollBar.AsNeeded)
            a.file_count = 4
            compare(bar.policy, C.ScrollBar.AlwaysOff)
        }

        function test_wheel_scrolls_and_reports() {
            const a = make(1250, 900)
            a.file_count = 40
            LoupeStandIn.set_strip_cells(a, [cell(0), cell(1), cell(2)])
            const s = spy("strip_visible")
            const view = n("strip_view")
            mouseWheel(view, 300, 100, 0, -360)
            compare(win.scroll_x, -180, "a vertical wheel scrolls the strip sideways")
            verify(s.count > 0)
            const last = s.signalArguments[s.count - 1]
            compare([last[0], last[1]], [win.strip_first, win.strip_last])
            compare([last[0], last[1]], [1, 6])
            // Up to the ends and no further.
            mouseWheel(view, 300, 100, 0, 3600)
            compare(win.scroll_x, 0)
            mouseWheel(view, 300, 100, 0, -360000)
            compare(win.scroll_x, -win.strip_scroll_max)
            compare(s.signalArguments[s.count - 1][1], 39)
            // A click still reaches the cells.
            mouseWheel(view, 300, 100, 0, 360000)
            const went = spy("go")
            const c = n("strip_cell_1")
            mouseClick(c, 20, 20)
            compare(went.count, 1)
            compare(went.signalArguments[0][0], 1)
        }
    }
}
