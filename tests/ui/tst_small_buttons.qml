import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// IconButton, LoupeIconButton, TextButton, PrefsTextButton.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: iconC; IconButton { icon: "chevron"; label: "Source options" } }
    Component { id: loupeC; LoupeIconButton { icon: "chevron"; label: "Loop"; width: 28; height: 28 } }
    Component { id: textC; TextButton { text: "Reset to defaults" } }
    Component { id: prefsC; PrefsTextButton { text: "Remove" } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    TestCase {
        name: "SmallButtons"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function test_icon_button_colours_data() {
            return [
                { tag: "idle", enabled: true, checked: false, state: "", face: "control", border: "border_hover", icon: "text" },
                { tag: "hovered", enabled: true, checked: false, state: "hover", face: "control_hover", border: "border_hover", icon: "text" },
                { tag: "pressed", enabled: true, checked: false, state: "press", face: "control_pressed", border: "border_hover", icon: "text" },
                { tag: "checked", enabled: true, checked: true, state: "", face: "control_pressed", border: "border_hover", icon: "text" },
                { tag: "checked disabled", enabled: false, checked: true, state: "hover", face: "control", border: "border", icon: "text_disabled" },
            ]
        }
        function test_icon_button_colours(data) {
            const b = createTemporaryObject(iconC, tc, { enabled: data.enabled, checked: data.checked })
            if (data.state) mouseMove(b, 12, 12)
            if (data.state === "press") mousePress(b, 12, 12)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(b.color, Theme[data.face]))
                verify(Qt.colorEqual(b.border.color, Theme[data.border]))
                verify(Qt.colorEqual(b.children[0].color, Theme[data.icon]))
            }
            if (data.state === "press") mouseRelease(b, 12, 12)
        }

        function test_loupe_button_colours_data() {
            return [
                { tag: "idle", enabled: true, checked: false, hover: false, face: "transparent", icon: "text" },
                { tag: "hovered", enabled: true, checked: false, hover: true, face: "control_hover", icon: "text" },
                { tag: "checked", enabled: true, checked: true, hover: false, face: "control_pressed", icon: "text" },
                { tag: "checked disabled", enabled: false, checked: true, hover: false, face: "control_pressed", icon: "text_disabled" },
                { tag: "disabled hovered", enabled: false, checked: false, hover: true, face: "transparent", icon: "text_disabled" },
            ]
        }
        function test_loupe_button_colours(data) {
            const b = createTemporaryObject(loupeC, tc, { enabled: data.enabled, checked: data.checked })
            if (data.hover) mouseMove(b, 14, 14)
            for (const dark of [false, true]) {
                Theme.dark = dark
                if (data.face === "transparent") compare(b.color.a, 0)
                else verify(Qt.colorEqual(b.color, Theme[data.face]))
                verify(Qt.colorEqual(b.children[0].color, Theme[data.icon]))
            }
            compare(b.border.width, 0)
        }

        function test_icon_positions() {
            const b = createTemporaryObject(iconC, tc)
            compare([b.width, b.height], [24, 24])
            b.width = 32; b.height = 32
            compare([b.children[0].x, b.children[0].y, b.children[0].width], [8, 8, 16])
            const l = createTemporaryObject(loupeC, tc, { width: 40, height: 40 })
            compare([l.children[0].x, l.children[0].y], [6, 6])
        }

        function test_activation_data() {
            return [ { tag: "IconButton", c: iconC }, { tag: "LoupeIconButton", c: loupeC },
                     { tag: "TextButton", c: textC }, { tag: "PrefsTextButton", c: prefsC } ]
        }
        function test_activation(data) {
            const b = createTemporaryObject(data.c, tc)
            const spy = createTemporaryObject(spyC, tc, { target: b })
            mouseClick(b, 5, 5)
            compare(spy.count, 1)
            verify(Probe.press(b))
            compare(spy.count, 2)
            b.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(spy.count, 2, "no keyboard activation")
            if (b.checked !== undefined) {
                b.checked = true
                mouseClick(b, 5, 5)
                compare(b.checked, true, "the owner changes checked")
            }
            b.enabled = false
            mouseClick(b, 5, 5)
            Probe.press(b)
            compare(spy.count, data.c === iconC || data.c === loupeC ? 3 : 2)
            compare(Probe.role(b), 0x2B)
        }

        function test_icon_button_accessibility() {
            const b = createTemporaryObject(iconC, tc, { checked: true })
            compare(Probe.name(b), "Source options")
            verify(Probe.checked(b))
            const l = createTemporaryObject(loupeC, tc, { checked: true })
            compare(Probe.name(l), "Loop")
            verify(!Probe.checked(l), "the loupe button does not report checked")
        }

        function test_text_buttons_data() { return [ { tag: "TextButton", c: textC }, { tag: "PrefsTextButton", c: prefsC } ] }
        function test_text_buttons(data) {
            const b = createTemporaryObject(data.c, tc)
            const cap = b.children[0]
            compare(b.height, 32)
            fuzzyCompare(b.Layout.minimumWidth, cap.implicitWidth + 24, 0.01)
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 390, 190)
                compare(b.color.a, 0)
                mouseMove(b, 5, 5)
                verify(Qt.colorEqual(b.color, Theme.control_hover))
                verify(Qt.colorEqual(cap.color, Theme.text))
                b.enabled = false
                compare(b.color.a, 0, "disabled under the pointer stays transparent")
                verify(Qt.colorEqual(cap.color, Theme.text_disabled))
                b.enabled = true
            }
            compare(b.children[1].cursorShape, data.c === textC ? Qt.PointingHandCursor : Qt.ArrowCursor)
            b.width = 300
            fuzzyCompare(cap.x, (300 - cap.width) / 2, 0.01)
            const empty = createTemporaryObject(data.c, tc, { text: "" })
            compare([empty.width, empty.height], [24, 32])
        }
    }
}
