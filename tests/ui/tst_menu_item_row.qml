import QtQuick
import QtTest
import KorvelTest
import Korvel

// MenuItemRow.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: rowC; MenuItemRow { width: 220 } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    TestCase {
        name: "MenuItemRow"
        when: windowShown

        function cleanup() {
            Theme.dark = false
            Theme.custom_accent = false
            Theme.accent_set_dark = Probe.record("korvel::bridge::AccentSet", {})
            mouseMove(tc, 390, 190)
        }

        function caption(r) { return r.children[0] }

        function test_layout_data() {
            return [
                { tag: "short", text: "Eject" },
                { tag: "empty", text: "" },
                { tag: "long", text: "Use as primary destination and then some more words that do not fit" },
            ]
        }
        function test_layout(data) {
            const r = createTemporaryObject(rowC, tc, { text: data.text })
            const t = caption(r)
            compare(r.height, 28)
            compare(r.radius, 4)
            compare(t.x, 12)
            compare(t.width, 196)
            fuzzyCompare(t.y, (28 - t.height) / 2, 0.01)
            compare(t.font.pixelSize, 13)
            compare(t.truncated, t.implicitWidth > 196)
            if (data.tag === "long") verify(t.truncated)
        }

        function test_hover_colours() {
            const r = createTemporaryObject(rowC, tc, { text: "Use as source" })
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 390, 190)
                verify(Qt.colorEqual(r.color, "transparent"))
                mouseMove(r, 200, 14)
                verify(Qt.colorEqual(r.color, Theme.accent_soft))
                verify(Qt.colorEqual(caption(r).color, Theme.text))
            }
            Theme.accent_set_dark = Probe.record("korvel::bridge::AccentSet",
                { accent: "#ff0000", hover: "#00ff00", soft: "#123456", on_accent: "#ffffff" })
            Theme.custom_accent = true
            verify(Qt.colorEqual(r.color, "#123456"), "the custom accent's soft colour")
        }

        function test_click_and_accessibility() {
            const r = createTemporaryObject(rowC, tc, { text: "Eject" })
            const spy = createTemporaryObject(spyC, tc, { target: r })
            mouseClick(r, 210, 5)
            compare(spy.count, 1)
            compare(Probe.role(r), 0x2B)
            compare(Probe.name(r), "Eject")
            compare(Probe.actions(r), ["Press"], "the default action alone")
            verify(Probe.press(r))
            compare(spy.count, 2)
            compare(Probe.role(caption(r)), 0x29)
            compare(Probe.name(caption(r)), "Eject")
            const empty = createTemporaryObject(rowC, tc, { text: "" })
            const spy2 = createTemporaryObject(spyC, tc, { target: empty })
            mouseClick(empty, 100, 14)
            compare(spy2.count, 1, "an empty row still clicks")
        }
    }
}
