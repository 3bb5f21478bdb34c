import QtQuick
import QtTest
import KorvelTest
import Korvel

// EmptyState, Banner and StatusBar.
Item {
    id: tc
    width: 500
    height: 400

TestCase {
    name: "Blocks"
    when: windowShown

    Component { id: emptyC; EmptyState {} }
    Component { id: bannerC; Banner {} }
    Component { id: statusC; StatusBar {} }

    function cleanup() { Theme.dark = false }

    function test_empty_state() {
        const e = createTemporaryObject(emptyC, tc, { width: 400, height: 300, title: "No project open",
            message: "Ingest a card (File › Ingest…) or open a folder (File › Open Folder…)." })
        const column = e.children[0]
        const title = column.children[0], message = column.children[1]
        compare(title.font.pixelSize, 15)
        compare(title.font.weight, 600)
        compare(title.horizontalAlignment, Text.AlignHCenter)
        compare(message.font.pixelSize, 13)
        compare(title.width, 400)
        compare(message.y - (title.y + title.height), 8)
        const group = column.height
        compare(column.y, (300 - group) / 2)
        e.height = 500
        compare(column.y, (500 - group) / 2, "stays centred as a group")
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(e.color, Theme.canvas))
            verify(Qt.colorEqual(title.color, Theme.text))
            verify(Qt.colorEqual(message.color, Theme.text_secondary))
        }
        Probe.shot(e, "empty_state_dark")
    }

    function test_banner() {
        const b = createTemporaryObject(bannerC, tc, { width: 400, text: "The card was removed during the scan." })
        b.height = Qt.binding(() => b.implicitHeight)
        const text = b.children[0], line = b.children[1]
        compare(text.x, 12)
        compare(text.y, 8)
        compare(text.width, 380)
        compare(b.height, text.implicitHeight + 16)
        compare(line.y, b.height - 1)
        compare(line.height, 1)
        const oneLine = b.height
        b.text = "A long warning message that goes on and on, far longer than the width of the window allows on one line."
        verify(text.lineCount > 1)
        verify(b.height > oneLine, "grows with the wrapped text")
        compare(b.height, text.implicitHeight + 16)
        compare(line.y, b.height - 1, "the bottom line follows")
        verify(text.y + text.height <= line.y, "the text never touches the bottom line")
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(b.color, Theme.surface))
            verify(Qt.colorEqual(text.color, Theme.warning))
            verify(Qt.colorEqual(line.color, Theme.border))
        }
        Probe.shot(b, "banner_dark")
    }

    function test_status_bar() {
        const s = createTemporaryObject(statusC, tc, { width: 200, text: "1,234 items · 12 selected · a long status line that does not fit" })
        const line = s.children[0], text = s.children[1]
        compare(s.height, 24)
        compare(line.y, 0)
        compare(line.height, 1)
        compare(text.x, 12)
        compare(text.width, 176)
        compare(text.font.pixelSize, 12)
        compare(text.truncated, false)
        verify(text.clip, "cut off at the right without an ellipsis")
        compare(s.implicitWidth, text.implicitWidth + 24)
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(s.color, Theme.window))
            verify(Qt.colorEqual(line.color, Theme.border))
            verify(Qt.colorEqual(text.color, Theme.text_secondary))
        }
        Probe.shot(s, "status_bar_dark")
    }
}
}
