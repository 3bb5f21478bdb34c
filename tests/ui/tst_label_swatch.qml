import QtQuick
import QtTest
import KorvelTest
import Korvel

// LabelSwatch: the colour-label swatch.
Item {
    id: tc
    width: 300
    height: 100

    Component { id: swatchC; LabelSwatch {} }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    TestCase {
        name: "LabelSwatch"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function face(s) { return s.children[0] }
        function digit(s) { return s.children[1] }

        function test_labels_data() {
            return [
                { tag: "none", label: 0, fill: "#00000000", border: "border", digit: false, name: "No color label", ink: "" },
                { tag: "red", label: 1, fill: "#e5484d", border: "border_hover", digit: true, name: "Color label 1", ink: "#411516" },
                { tag: "yellow", label: 2, fill: "#f5c400", border: "border_hover", digit: true, name: "Color label 2", ink: "#463800" },
                { tag: "green", label: 3, fill: "#30a46c", border: "border_hover", digit: true, name: "Color label 3", ink: "#0e2f1f" },
                { tag: "blue", label: 4, fill: "#3e8ef7", border: "border_hover", digit: true, name: "Color label 4", ink: "#122947" },
                { tag: "purple", label: 5, fill: "#8e4ec6", border: "border_hover", digit: true, name: "Color label 5", ink: "#291639" },
                { tag: "above 5", label: 6, fill: "#00000000", border: "border_hover", digit: true, name: "Color label 6", ink: "#00000000" },
                { tag: "negative", label: -1, fill: "#00000000", border: "border_hover", digit: false, name: "Color label -1", ink: "" },
            ]
        }
        function test_labels(data) {
            const s = createTemporaryObject(swatchC, tc, { label: data.label })
            compare([s.width, s.height, face(s).radius, face(s).border.width], [24, 12, 3, 1])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(face(s).color, data.fill), "fill the same in both appearances")
                verify(Qt.colorEqual(face(s).border.color, Theme[data.border]))
            }
            compare(digit(s).visible, data.digit)
            if (data.digit) {
                compare(digit(s).text, String(data.label))
                compare(digit(s).font.pixelSize, 9)
                verify(Qt.colorEqual(digit(s).color, data.ink), "digit " + digit(s).color)
                fuzzyCompare(digit(s).x, (24 - digit(s).width) / 2, 0.01)
                fuzzyCompare(digit(s).y, (12 - digit(s).height) / 2, 0.01)
                compare(Probe.role(digit(s)), 0x29 /* StaticText */)
                compare(Probe.name(digit(s)), String(data.label))
            }
            compare(Probe.role(s), 0x2B /* Button */)
            compare(Probe.name(s), data.name)
            compare(Probe.actions(s), [], "clicked with the pointer only")
            compare(Probe.child_roles(s), data.digit ? [0x29] : [])
        }

        function test_click() {
            const s = createTemporaryObject(swatchC, tc, { label: 2 })
            const spy = createTemporaryObject(spyC, tc, { target: s })
            mouseClick(s, 3, 3)
            compare(spy.count, 1)
            compare(s.label, 2)
            const unbound = createTemporaryObject(swatchC, tc, { label: 0 })
            mouseClick(unbound, 12, 6)
            compare(unbound.label, 0)
        }
    }
}
