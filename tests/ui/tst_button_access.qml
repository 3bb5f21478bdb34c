import QtQuick
import QtTest
import KorvelTest
import Korvel

// What assistive technology hears of the shared buttons, check boxes and radio buttons while
// they are enabled and disabled (their own `enabled` or an ancestor's), and what their one
// accessible action does then.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: buttonC; Button { text: "Save"; width: 100 } }
    Component { id: iconTextC; Button { text: "More"; icon: "chevron"; kind: "primary"; width: 32 } }
    Component { id: textC; TextButton { text: "Reset to defaults" } }
    Component { id: prefsC; PrefsTextButton { text: "Remove" } }
    Component { id: iconC; IconButton { icon: "chevron"; label: "Source options"; checked: true } }
    Component { id: loupeC; LoupeIconButton { icon: "chevron"; label: "Loop"; width: 28; height: 28 } }
    Component { id: checkC; CheckBox { text: "Eject when done" } }
    Component { id: radioC; RadioButton { text: "Rename" } }
    Component { id: holderC; Item { width: 300; height: 60 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "ButtonAccess"
        when: windowShown

        function test_disabled_heard_and_inert_data() {
            return [
                { tag: "Button", c: buttonC, signal: "clicked", role: 0x2B, name: "Save" },
                { tag: "icon Button", c: iconTextC, signal: "clicked", role: 0x2B, name: "More" },
                { tag: "TextButton", c: textC, signal: "clicked", role: 0x2B, name: "Reset to defaults" },
                { tag: "PrefsTextButton", c: prefsC, signal: "clicked", role: 0x2B, name: "Remove" },
                { tag: "IconButton", c: iconC, signal: "clicked", role: 0x2B, name: "Source options", checked: true },
                { tag: "LoupeIconButton", c: loupeC, signal: "clicked", role: 0x2B, name: "Loop" },
                { tag: "CheckBox", c: checkC, signal: "toggled", role: 0x2C, name: "Eject when done" },
                { tag: "RadioButton", c: radioC, signal: "clicked", role: 0x2D, name: "Rename" },
            ]
        }
        function test_disabled_heard_and_inert(data) {
            const holder = createTemporaryObject(holderC, tc)
            const b = createTemporaryObject(data.c, holder)
            const spy = createTemporaryObject(spyC, tc, { target: b, signalName: data.signal })
            compare(Probe.role(b), data.role)
            compare(Probe.name(b), data.name)
            compare(Probe.checked(b), data.checked === true)
            compare(Probe.actions(b), ["Press"], "exactly one action, the default one")

            verify(Probe.enabled(b))
            verify(Probe.press(b))
            compare(spy.count, 1)

            b.enabled = false
            verify(!Probe.enabled(b), "its own enabled")
            compare(Probe.actions(b), ["Press"], "the action stays offered")
            verify(Probe.press(b))
            compare(spy.count, 1, "the default action of a disabled one raises nothing")
            compare(Probe.role(b), data.role)
            compare(Probe.name(b), data.name)

            b.enabled = true
            holder.enabled = false
            verify(!Probe.enabled(b), "a disabled ancestor")
            verify(Probe.press(b))
            compare(spy.count, 1)

            holder.enabled = true
            verify(Probe.enabled(b))
            verify(Probe.press(b))
            compare(spy.count, 2)
        }

        // The caption of a push button stays a text element inside the button.
        function test_button_tree() {
            const b = createTemporaryObject(buttonC, tc)
            compare(Probe.child_roles(b), [0x29])
            b.enabled = false
            compare(Probe.child_roles(b), [0x29])
        }
    }
}
