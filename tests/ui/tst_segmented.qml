import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// Segmented and HistogramToggle.
Item {
    id: tc
    width: 500
    height: 200

    Component { id: segC; Segmented { width: 400; height: 32; options: ["All", "Photos", "Video", "Audio"]; segment_min_width: 72 } }
    Component { id: histC; HistogramToggle { width: 80; height: 20 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "Segmented"
        when: windowShown

        function cleanup() { Theme.dark = false; mouseMove(tc, 490, 190) }

        function segments(s) {
            const row = s.children[0]
            const out = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].current !== undefined) out.push(row.children[i])
            return out
        }

        function test_segments() {
            const s = createTemporaryObject(segC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: s, signalName: "changed" })
            const segs = segments(s)
            compare(segs.length, 4)
            for (const g of segs) {
                compare(g.height, 28)
                compare(g.y, 2)
                verify(g.width >= 72)
            }
            fuzzyCompare(segs[0].width, segs[1].width, 1, "equal labels share the width evenly")
            compare(segs[0].children[0].font.weight, 600)
            compare(segs[1].children[0].font.weight, 400)
            mouseClick(segs[2], 10, 10)
            compare(s.current_index, 2)
            compare(spy.count, 1)
            mouseClick(segs[2], 10, 10)
            compare(spy.count, 2, "the current segment raises again")
            compare(s.current_index, 2)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(s.color, Theme.control))
                verify(Qt.colorEqual(s.border.color, Theme.border_hover))
                verify(Qt.colorEqual(segs[2].color, Theme.control_pressed))
                mouseMove(segs[2], 10, 10)
                verify(Qt.colorEqual(segs[2].color, Theme.control_pressed), "no hover on the current")
                mouseMove(segs[1], 10, 10)
                verify(Qt.colorEqual(segs[1].color, Theme.control_hover))
                mouseMove(s, segs[2].x + 1, 16)   // the 2-px gap between segments
                compare(segs[1].color.a, 0)
            }
            compare(Probe.role(s), 0x3C /* QAccessible::PageTabList */)
            compare(Probe.role(segs[1]), 0x25)
            compare(Probe.name(segs[1]), "Photos")
            verify(Probe.selected(segs[2]))
            verify(Probe.press(segs[3]))
            compare(s.current_index, 3)
            compare(spy.count, 3)
        }

        // New labels of as many segments (the cloud panel's counters at each refresh) relabel the
        // segments in place: a segment with the keyboard's focus or a screen reader on it stays.
        function test_new_labels_keep_the_segments() {
            const s = createTemporaryObject(segC, tc)
            const before = segments(s)
            s.options = ["Queue 9", "Failed 0", "Uploaded 1", "Audio"]
            const after = segments(s)
            compare(after.length, 4)
            for (let i = 0; i < 4; ++i) verify(after[i] === before[i], "segment " + i + " was made again")
            compare(Probe.name(after[0]), "Queue 9")
            compare(after[2].children[0].text, "Uploaded 1")
            s.options = ["A", "B"]
            compare(segments(s).length, 2)
        }

        function test_out_of_range_and_empty() {
            const s = createTemporaryObject(segC, tc, { current_index: -1 })
            for (const g of segments(s)) {
                compare(g.current, false)
                compare(g.children[0].font.weight, 400)
            }
            const e = createTemporaryObject(segC, tc, { options: [] })
            compare(segments(e).length, 0)
            compare(e.Layout.minimumWidth, 4)
            compare(e.implicitWidth, 4)
            compare(e.Layout.maximumWidth, 4)
        }

        // The preferred width is the segments' preferred widths (each at least the minimum), the
        // 2-px gaps and the 2-px padding at either end; at that width every label lies inside its
        // segment and every segment inside the frame.
        function test_preferred_width_data() {
            return [
                { tag: "labels under the minimum", options: ["All", "Photos", "Video", "Audio"],
                  min: 72, current: 0 },
                { tag: "toolbar counts", options: ["All 128", "Photos 12345", "Video 0",
                                                   "Audio 1000000"], min: 72, current: 0 },
                { tag: "semibold long label", options: ["All 128", "Photos 12345", "Video 0",
                                                        "Audio 1000000"], min: 72, current: 1 },
                { tag: "one segment", options: ["Only"], min: 96, current: 0 },
                { tag: "labels over the minimum", options: ["Capture time", "File name"], min: 60,
                  current: 1 },
            ]
        }
        function test_preferred_width(d) {
            const s = createTemporaryObject(segC, tc, { options: d.options, segment_min_width: d.min,
                                                        current_index: d.current })
            const segs = segments(s)
            let want = 2 * (segs.length - 1) + 4
            for (const g of segs) {
                // The label's width (at least the minimum), up to the next whole pixel.
                const need = Math.max(d.min, g.children[0].implicitWidth)
                verify(g.Layout.preferredWidth >= need && g.Layout.preferredWidth < need + 1)
                want += g.Layout.preferredWidth
            }
            compare(s.implicitWidth, want)
            verify(s.implicitWidth >= s.Layout.minimumWidth)
            s.width = s.implicitWidth
            waitForItemPolished(s.children[0])
            for (const g of segs) {
                const label = g.children[0]
                compare(g.width, g.Layout.preferredWidth, label.text)
                verify(label.x >= 0 && label.x + label.width <= g.width,
                       label.text + " inside its " + g.width + "-px segment")
                const left = g.mapToItem(s, 0, 0).x
                verify(left >= 2 && left + g.width <= s.width - 2, label.text + " inside the frame")
            }
        }

        function test_wide_label_not_shortened() {
            const s = createTemporaryObject(segC, tc, { width: 200, options: ["A label much wider than the segment", "B"], segment_min_width: 60 })
            const label = segments(s)[0].children[0]
            compare(label.truncated, false)
            compare(label.width, label.implicitWidth)
        }

        function test_histogram_toggle() {
            const h = createTemporaryObject(histC, tc)
            const spy = createTemporaryObject(spyC, tc, { target: h, signalName: "toggled" })
            const segs = segments(h)
            const lum = segs[0], rgb = segs[1]
            compare(lum.children[0].text, "Lum")
            compare(lum.children[0].font.pixelSize, 11)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(lum.color, Theme.control_pressed))
                compare(lum.children[0].font.weight, 600)
                verify(Qt.colorEqual(lum.children[0].color, Theme.text))
                compare(rgb.color.a, 0)
                compare(rgb.children[0].font.weight, 400)
                verify(Qt.colorEqual(rgb.children[0].color, Theme.text_secondary))
            }
            mouseClick(rgb, 5, 5)
            compare(h.rgb, true)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], true)
            mouseClick(rgb, 5, 5)
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], true)
            mouseClick(lum, 5, 5)
            compare(h.rgb, false)
            compare(spy.signalArguments[2][0], false)
            h.rgb = true
            compare(spy.count, 3, "writes from outside raise nothing")
            verify(Qt.colorEqual(rgb.color, Theme.control_pressed))
            compare(Probe.name(lum), "Luminosity")
            compare(Probe.name(rgb), "RGB")
            verify(Probe.press(lum))
            compare(h.rgb, false)
            compare(spy.count, 4)
            fuzzyCompare(lum.width + rgb.width, 77, 0.5)
        }
    }
}
