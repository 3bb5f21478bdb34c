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
    // What the swatch's picture stands for: a bordered face and the digit as a text.
    Component {
        id: referenceC
        Rectangle {
            id: ref
            property int label: 0
            property color fill: "transparent"
            width: 24
            height: 12
            radius: 3
            color: fill
            border.width: 1
            border.color: label !== 0 ? Theme.border_hover : Theme.border
            Text {
                visible: ref.label > 0
                text: String(ref.label)
                font.pixelSize: 9
                font.weight: 400
                color: Qt.darker(ref.fill, 3.5)
                width: implicitWidth
                height: implicitHeight
                x: (24 - width) / 2
                y: (12 - height) / 2
            }
        }
    }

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
            compare([s.width, s.height, face(s).radius, face(s).border_width], [24, 12, 3, 1])
            const r = createTemporaryObject(referenceC, tc, { label: data.label, fill: data.fill,
                                                              x: 100 })
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(face(s).color, data.fill), "fill the same in both appearances")
                verify(Qt.colorEqual(face(s).border_color, Theme[data.border]))
                waitForRendering(tc)
                verify(grabImage(s).equals(grabImage(r)), "drawn as a face and a digit text"
                       + (dark ? " dark" : " light"))
            }
            compare(digit(s).visible, data.digit)
            compare(face(s).text, data.digit ? String(data.label) : "")
            if (data.digit) {
                compare(digit(s).text, String(data.label))
                compare(face(s).font.pixelSize, 9)
                compare(face(s).font.weight, 400)
                compare(face(s).ink.toString(), data.ink, "digit ink")
                fuzzyCompare(digit(s).width, face(s).text_width, 0.01)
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
