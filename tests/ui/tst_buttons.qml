import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// Button.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: buttonC; Button { width: 120 } }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }
    Component {
        id: pairC
        Row {
            spacing: 20
            property alias first: a
            property alias second: b
            Button { id: a; text: "First"; width: 100 }
            Button { id: b; text: "Second"; width: 100 }
        }
    }
    Component {
        id: layoutC
        RowLayout {
            property alias button: b
            Button { id: b; text: "OK" }
        }
    }

    TestCase {
        name: "Button"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 390, 190) }

        function face(b) { return b.color }
        function caption(b) { return b.children[0] }

        function test_colours_data() {
            return [
                { tag: "default", kind: "default", enabled: true, state: "idle", face: "control", border: 1, borderRole: "border_hover", text: "text" },
                { tag: "default hovered", kind: "default", enabled: true, state: "hover", face: "control_hover", border: 1, borderRole: "border_hover", text: "text" },
                { tag: "default pressed", kind: "default", enabled: true, state: "press", face: "control_pressed", border: 1, borderRole: "border_hover", text: "text" },
                { tag: "primary", kind: "primary", enabled: true, state: "idle", face: "accent", border: 0, borderRole: "border_hover", text: "on_accent" },
                { tag: "primary hovered", kind: "primary", enabled: true, state: "hover", face: "accent_hover", border: 0, borderRole: "border_hover", text: "on_accent" },
                { tag: "primary pressed", kind: "primary", enabled: true, state: "press", face: "accent_hover", border: 0, borderRole: "border_hover", text: "on_accent" },
                { tag: "Primary is not primary", kind: "Primary", enabled: true, state: "idle", face: "control", border: 1, borderRole: "border_hover", text: "text" },
                { tag: "disabled default", kind: "default", enabled: false, state: "hover", face: "control", border: 1, borderRole: "border", text: "text_disabled" },
                { tag: "disabled primary", kind: "primary", enabled: false, state: "press", face: "control", border: 1, borderRole: "border", text: "text_disabled" },
            ]
        }
        function test_colours(data) {
            const b = createTemporaryObject(buttonC, tc, { text: "Button", kind: data.kind, enabled: data.enabled })
            if (data.state === "hover") mouseMove(b, 20, 16)
            if (data.state === "press") { mouseMove(b, 20, 16); mousePress(b, 20, 16) }
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(face(b), Theme[data.face]), "face " + (dark ? "dark" : "light"))
                compare(b.border.width, data.border)
                verify(Qt.colorEqual(b.border.color, Theme[data.borderRole]))
                verify(Qt.colorEqual(caption(b).color, Theme[data.text]))
            }
            if (data.state === "press") mouseRelease(b, 20, 16)
        }

        function test_disable_while_pressed() {
            const b = createTemporaryObject(buttonC, tc, { text: "Stop" })
            const spy = createTemporaryObject(spyC, tc, { target: b })
            mouseMove(b, 20, 16)
            mousePress(b, 20, 16)
            b.enabled = false
            verify(Qt.colorEqual(face(b), Theme.control))
            verify(Qt.colorEqual(b.border.color, Theme.border))
            mouseRelease(b, 20, 16)
            compare(spy.count, 0)
        }

        function test_sizes() {
            const b = createTemporaryObject(buttonC, tc, { text: "" })
            compare(b.height, 32)
            compare(b.implicitWidth, 64, "an empty button is 64 wide")
            const l = createTemporaryObject(layoutC, tc)
            compare(l.button.width, Math.max(caption(l.button).implicitWidth + 32, 64))
            compare(l.button.height, 32)
            const wide = createTemporaryObject(buttonC, tc, { text: "A caption that is long" })
            verify(wide.Layout.minimumWidth > 64)
            fuzzyCompare(wide.Layout.minimumWidth, caption(wide).implicitWidth + 32, 0.01)
        }

        function test_narrow_caption_centred_uncut() {
            const b = createTemporaryObject(buttonC, tc, { text: "Reset to the defaults", width: 50 })
            const c = caption(b)
            compare(c.truncated, false)
            compare(c.width, c.implicitWidth)
            fuzzyCompare(c.x, (50 - c.width) / 2, 0.01)
            verify(c.x < 0)
        }

        function test_icon_replaces_caption() {
            const b = createTemporaryObject(buttonC, tc, { text: "Options", icon: "chevron", kind: "primary" })
            compare(caption(b).visible, false)
            compare(Probe.name(b), "Options")
            const loader = b.children[1]
            verify(loader.item)
            compare(loader.x, (120 - 16) / 2)
            compare(loader.y, 8)
            verify(Qt.colorEqual(loader.item.color, Theme.on_accent))
            b.icon = ""
            compare(caption(b).visible, true)
            compare(loader.item, null)
            const sized = createTemporaryObject(buttonC, tc, { text: "Options", icon: "chevron" })
            compare(sized.implicitWidth, createTemporaryObject(buttonC, tc, { text: "Options" }).implicitWidth)
        }

        function test_click_and_accessibility() {
            const b = createTemporaryObject(buttonC, tc, { text: "Save" })
            const spy = createTemporaryObject(spyC, tc, { target: b })
            mouseClick(b, 10, 10)
            compare(spy.count, 1)
            mousePress(b, 10, 10)
            mouseMove(b, 10, 100)
            mouseRelease(b, 10, 100)
            compare(spy.count, 1, "released outside")
            compare(Probe.role(b), 0x2B)
            compare(Probe.name(b), "Save")
            verify(Probe.enabled(b))
            verify(Probe.press(b))
            compare(spy.count, 2)
            b.enabled = false
            verify(!Probe.enabled(b))
            verify(Probe.press(b))
            compare(spy.count, 2, "a disabled button ignores the default action")
            compare(Probe.role(caption(b)), 0x29)
        }

        function test_keyboard() {
            const p = createTemporaryObject(pairC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: p.second })
            const ring = p.second.children[4]
            mouseClick(p.second, 10, 10)
            compare(spy.count, 1)
            verify(!p.second.children[2].activeFocus, "a click does not take the focus")
            compare(ring.visible, false)
            p.first.children[2].forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(p.second.children[2].activeFocus, "Tab moves the focus to the button")
            compare(ring.visible, true)
            compare([ring.x, ring.y, ring.width, ring.height, ring.radius, ring.border.width], [-4, -4, 108, 40, 10, 2])
            verify(Qt.colorEqual(ring.border.color, Theme.accent))
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            compare(spy.count, 4)
            keyPress(Qt.Key_Space)
            keyPress(Qt.Key_Space, Qt.NoModifier, -1)
            keyRelease(Qt.Key_Space)
            verify(spy.count >= 5)
            const n = spy.count
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_A)
            compare(spy.count, n, "other keys pass on")
            p.second.enabled = false
            verify(!p.second.children[2].activeFocus)
            compare(ring.visible, false, "a disabled button shows no ring")
        }
    }
}
