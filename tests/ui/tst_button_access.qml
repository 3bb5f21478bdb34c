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
    Component { id: linkC; Link { text: "Choose source folder…" } }
    Component { id: menuRowC; MenuItemRow { text: "Eject"; width: 200 } }
    Component { id: moreC; MoreChip { count: 4 } }
    Component { id: tokenC; TokenChip { text: "Date" } }
    Component { id: cancelC; CancelButton {} }
    Component { id: toggleC; ToggleButton { text: "Reverse" } }
    Component { id: typeC; TypeOption { text: "Photos"; icon: "kind_photos"; width: 200 } }
    Component { id: switchC; TrackSwitch { text: "M"; label: "Mute" } }
    Component { id: mediaC; MediaActionButton { icon: "play"; label: "Play" } }
    Component { id: sideC; SideTab { text: "Info"; icon: "info"; width: 100 } }
    Component { id: toolbarC; ToolbarTab { text: "General"; icon: "gear" } }
    Component { id: progressC; ProgressTab { text: "Files"; width: 120 } }
    Component { id: clockC; ClockChip {} }
    Component { id: segmentedC; Segmented { options: ["All", "Photos"]; width: 200 } }
    Component { id: histogramC; HistogramToggle { width: 80; height: 20 } }
    Component { id: spyC; SignalSpy {} }
    Component {
        id: hiddenWindowC
        Window {
            width: 200
            height: 100
            visible: false
            property alias button: inner
            Button { id: inner; text: "Save"; width: 100 }
        }
    }

    TestCase {
        name: "ButtonAccess"
        when: windowShown

        function test_hidden_with_its_window() {
            const w = createTemporaryObject(hiddenWindowC, tc)
            verify(!Probe.shown(w.button), "a button of a hidden window is not shown")
            w.show()
            tryVerify(() => Probe.shown(w.button), 2000, "shown with its window")
            w.button.visible = false
            verify(!Probe.shown(w.button), "and hidden with its own visible")
            w.close()
        }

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
    
        // Every other clickable widget: one accessible action, the default one, which does what
        // a click does (one notification per press, as per click).
        function test_one_action_that_clicks_data() {
            return [
                { tag: "Link", c: linkC, signal: "clicked", role: 0x2B, name: "Choose source folder…" },
                { tag: "MenuItemRow", c: menuRowC, signal: "clicked", role: 0x2B, name: "Eject" },
                { tag: "MoreChip", c: moreC, signal: "clicked", role: 0x2B, name: "Show all libraries" },
                { tag: "TokenChip", c: tokenC, signal: "clicked", role: 0x2B, name: "Insert Date" },
                { tag: "CancelButton", c: cancelC, signal: "clicked", role: 0x2B, name: "Cancel upload" },
                { tag: "ToggleButton", c: toggleC, signal: "toggled", role: 0x2B, name: "Reverse", checkable: true },
                { tag: "TypeOption", c: typeC, signal: "toggled", role: 0x2C, name: "Photos", checkable: true },
                { tag: "TrackSwitch", c: switchC, signal: "clicked", role: 0x2C, name: "Mute" },
                { tag: "MediaActionButton", c: mediaC, signal: "clicked", role: 0x2B, name: "Play" },
                { tag: "SideTab", c: sideC, signal: "clicked", role: 0x25, name: "Info", selectable: true },
                { tag: "ToolbarTab", c: toolbarC, signal: "clicked", role: 0x25, name: "General", selectable: true },
                { tag: "ProgressTab", c: progressC, signal: "clicked", role: 0x25, name: "Files", selectable: true },
                { tag: "ClockChip", c: clockC, signal: "clicked", role: 0x2B, name: "Clock looks off: Shift times…" },
            ]
        }
        function test_one_action_that_clicks(data) {
            const w = createTemporaryObject(data.c, tc)
            const spy = createTemporaryObject(spyC, tc, { target: w, signalName: data.signal })
            compare(Probe.role(w), data.role)
            compare(Probe.name(w), data.name)
            compare(Probe.actions(w), ["Press"], "exactly one action, the default one")
            mouseClick(w, 5, 5)
            compare(spy.count, 1)
            if (data.checkable) verify(Probe.checked(w), "the toggle is heard checked")
            verify(Probe.press(w))
            compare(spy.count, 2, "the default action does what the click does")
            if (data.checkable) verify(!Probe.checked(w), "and toggles back, as a second click")
            if (data.selectable) verify(Probe.selectable(w), "heard as a selectable tab")
        }

        // The segments of the segmented control and of the histogram toggle: one action each,
        // which selects the segment as a click does, heard selected.
        function test_segments_one_action() {
            for (const c of [segmentedC, histogramC]) {
                const s = createTemporaryObject(c, tc)
                const segs = []
                const walk = (item) => {
                    for (let i = 0; i < item.children.length; ++i) {
                        const k = item.children[i]
                        if (k.current !== undefined) segs.push(k)
                        else walk(k)
                    }
                }
                walk(s)
                compare(segs.length, 2)
                compare(Probe.actions(segs[1]), ["Press"], "exactly one action")
                verify(!Probe.selected(segs[1]))
                verify(Probe.press(segs[1]))
                verify(segs[1].current, "the default action selects the segment")
                verify(Probe.selected(segs[1]))
                verify(Probe.selectable(segs[0]))
            }
        }
    }
}
