import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// OptionCheck, TypeOption and TrackSwitch.
Item {
    id: tc
    width: 400
    height: 300

    Component { id: optionC; OptionCheck { width: 300; text: "Incremental ingest" } }
    Component { id: typeC; TypeOption { width: 300; height: 28; text: "Photos"; icon: "check"; detail: "12 files" } }
    Component { id: trackC; TrackSwitch { text: "M"; label: "Mute Take 1" } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "OptionRows"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 290) }

        function test_option_check() {
            const o = createTemporaryObject(optionC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: o, signalName: "toggled" })
            tryCompare(o, "height", 28)
            compare(o.children[1].item, null)
            o.detail = "Copy new files only; skip files already ingested."
            const line = o.children[1].item.children[0]
            tryVerify(() => Math.abs(o.height - (28 + line.implicitHeight)) < 0.5, 1000, "grows by the detail line")
            compare(line.x, 24)
            for (const dark of [false, true]) {
                Theme.dark = dark
                o.enabled = false
                verify(Qt.colorEqual(line.color, Theme.text_secondary), "the detail keeps its colour")
                o.enabled = true
            }
            mouseClick(o, 10, 14)
            compare(o.checked, true)
            compare(spy.count, 1)
            compare(spy.signalArguments[0].length, 0, "no argument")
            mouseClick(o, 100, 28 + 5)
            compare(o.checked, true, "a click on the detail does nothing")
            o.checked = false
            compare(spy.count, 1)
            o.enabled = false
            mouseClick(o, 10, 14)
            compare(o.checked, false)
            compare(spy.count, 1)
            o.detail = "A very long explanation of the option that goes on far beyond the width of the row it lives in"
            verify(o.children[1].item.children[0].truncated, "cut with an ellipsis on one line")
            compare(o.children[1].item.children[0].lineCount, 1)
        }

        function test_type_option() {
            const t = createTemporaryObject(typeC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: t, signalName: "toggled" })
            const row = t.children[0]
            const mark = row.children[0].children[0]
            const title = row.children[2], detail = row.children[3]
            compare(detail.horizontalAlignment, Text.AlignRight)
            fuzzyCompare(detail.x + detail.width, 300, 1)
            for (const x of [8, 30, 60, detail.x + 2, 200]) {
                const before = t.checked
                mouseClick(t, x, 14)
                compare(t.checked, !before, "x " + x)
            }
            compare(spy.count, 5)
            t.checked = false
            mouseMove(t, 150, 14)
            verify(mark.hovered)
            verify(Qt.colorEqual(mark.color, Theme.control_hover))
            t.checked = true
            verify(Qt.colorEqual(mark.color, Theme.accent))
            compare(spy.count, 5, "owner writes raise nothing")
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(title.color, Theme.text))
                verify(Qt.colorEqual(detail.color, Theme.text_secondary))
            }
            compare(Probe.role(t), 0x2C)
            compare(Probe.name(t), "Photos")
            compare(Probe.role(title), 0)
            compare(Probe.role(detail), 0)
            verify(Probe.press(t))
            compare(t.checked, false)
            compare(spy.count, 6)
            t.detail = ""
            tryVerify(() => Math.abs(title.x + title.width - (300 - 8)) < 0.5, 1000, "the title ends 8 px before the edge")
            t.icon = ""
            compare(row.children[1].width, 16, "an icon without an image keeps its cell")
        }

        function test_track_switch() {
            const s = createTemporaryObject(trackC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: s, signalName: "clicked" })
            compare([s.width, s.height, s.radius], [22, 20, 4])
            mouseClick(s, 10, 10)
            compare(spy.count, 1)
            compare(s.on, false, "the owner decides")
            const caption = s.children[1]
            compare(caption.font.weight, 600)
            for (const dark of [false, true]) {
                Theme.dark = dark
                s.on = false
                mouseMove(s, 11, 11)
                mouseMove(tc, 390, 290)
                verify(Qt.colorEqual(s.color, Theme.control))
                mouseMove(s, 10, 10)
                verify(Qt.colorEqual(s.color, Theme.control_hover))
                verify(Qt.colorEqual(caption.color, Theme.text))
                s.on = true
                verify(Qt.colorEqual(s.color, Theme.accent), "no hover fill while on")
                verify(Qt.colorEqual(caption.color, Theme.on_accent))
                verify(Qt.colorEqual(s.border.color, Theme.border_hover))
                s.on_background = Theme.danger
                verify(Qt.colorEqual(s.color, Theme.danger))
                s.on_background = Qt.binding(() => Theme.accent)
            }
            compare(Probe.name(s), "Mute Take 1")
            verify(Probe.checked(s))
            verify(Probe.press(s))
            compare(spy.count, 2)
            s.text = "MUTE"
            compare(s.width, 22, "the frame does not grow")
            fuzzyCompare(caption.x, (22 - caption.width) / 2, 0.01)
        }
    }
}
