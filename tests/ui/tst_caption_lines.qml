import QtQuick
import QtTest
import KorvelTest
import Korvel

// CaptionLinesView: three caption lines drawn as one picture look as three CaptionText items.
Item {
    id: tc
    width: 400
    height: 300

    Rectangle { anchors.fill: parent; color: Theme.canvas }

    Component {
        id: viewC
        CaptionLinesView {
            x: 10
            y: 10
            width: 144
            height: 3 * line_height
            first_color: Theme.text
            color: Theme.text_secondary
            font.pixelSize: 11
            font.weight: 400
            font.family: Theme.font_family("")
        }
    }
    // What the lines must look like: the cell's captions as three texts.
    Component {
        id: referenceC
        Column {
            x: 200
            y: 10
            property string line1
            property string line2
            property string line3
            CaptionText { width: 144; height: implicitHeight; text: parent.line1; color: Theme.text }
            CaptionText { width: 144; height: implicitHeight; text: parent.line2 }
            CaptionText { width: 144; height: implicitHeight; text: parent.line3 }
        }
    }

    TestCase {
        name: "CaptionLines"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_same_as_texts_data() {
            return [
                { tag: "three lines", lines: ["IMG_0001.JPG", "14:05:32", "6000 × 4000"] },
                { tag: "elided", lines: ["A_VERY_LONG_FILE_NAME_FROM_A_CAMERA_0001.MOV",
                                         "25 fps · 3840×2160 · 10-bit 4:2:2 · HLG", "x"] },
                { tag: "empty middle", lines: ["A001_C002.MP4", "", "TC 10:04:11:02"] },
                { tag: "nothing", lines: ["", "", ""] },
            ]
        }
        function test_same_as_texts(data) {
            const [l1, l2, l3] = data.lines
            const v = createTemporaryObject(viewC, tc, { line1: l1, line2: l2, line3: l3 })
            const r = createTemporaryObject(referenceC, tc, { line1: l1, line2: l2, line3: l3 })
            compare(v.height, r.height, "three lines as high as three texts")
            for (const dark of [false, true]) {
                Theme.dark = dark
                waitForRendering(tc)
                const a = grabImage(v), b = grabImage(r)
                verify(a.equals(b), data.tag + (dark ? " dark" : " light"))
            }
        }

        function test_follows_its_lines() {
            const v = createTemporaryObject(viewC, tc, { line1: "A" })
            waitForRendering(tc)
            const before = grabImage(v)
            v.line1 = "B"
            waitForRendering(tc)
            verify(!grabImage(v).equals(before))
            const r = createTemporaryObject(referenceC, tc, { line1: "B" })
            waitForRendering(tc)
            verify(grabImage(v).equals(grabImage(r)))
        }
    }
}
