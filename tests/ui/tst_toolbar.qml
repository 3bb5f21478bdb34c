import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// Toolbar, inside the sheet that binds it: the segment labels, what each control writes and
// raises in which order, the size slider's range and live reports, the delete button, and the
// computed layout from wide to narrower than its minimum.
Item {
    id: tc
    width: 1500
    height: 700

    Component { id: sheetC; ContactSheet { x: 0; y: 0; width: 1280; height: 600 } }

    // Every SheetState callback the toolbar raises, in order, with the state it found.
    property var calls: []
    Connections {
        target: SheetState
        function onView_changed() {
            tc.calls.push("view_changed sort " + SheetState.sort_key + " reverse "
                          + SheetState.reverse + " type " + SheetState.type_filter)
        }
        function onFilter_any(rating) { tc.calls.push("filter_any " + rating) }
        function onRating_toggled(row) { tc.calls.push("rating_toggled " + row) }
        function onLabel_toggled(row) { tc.calls.push("label_toggled " + row) }
        function onCell_size_changed() { tc.calls.push("cell_size_changed " + SheetState.cell_size) }
        function onOpen_loupe(index) { tc.calls.push("open_loupe " + index) }
        function onDelete_selected() { tc.calls.push("delete_selected") }
        function onLayout_changed(n) { tc.calls.push("layout_changed " + n) }
    }

    TestCase {
        name: "Toolbar"
        when: windowShown

        property var sheet: null
        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function bar() { return find(sheet, "toolbar") }
        function part(name) { return find(bar(), name) }
        function segments() {
            const s = part("type_filter")
            const row = s.children[0]
            const out = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].current !== undefined) out.push(row.children[i])
            return out
        }

        // Picks entry `i` of a dropdown as the user does: open it, click the row.
        function pick(d, i) {
            mouseClick(d, 10, 10)
            tryVerify(() => d.popup_open)
            mouseClick(d, 20, 34 + 4 + 28 * i + 14)
            tryVerify(() => !d.popup_open)
        }

        function init() {
            SheetState.sort_options = ["Capture time", "Filename", "File size", "Rating"]
            sheet = sheetC.createObject(tc)
            tc.calls = []
        }
        function cleanup() {
            sheet.destroy()
            sheet = null
            wait(0)
            Theme.dark = false
            SheetState.sort_key = 0
            SheetState.reverse = false
            SheetState.type_filter = 0
            SheetState.type_counts = [0, 0, 0, 0]
            SheetState.selected_count = 0
            SheetState.delete_caption = "Delete…"
            SheetState.cell_size = 160
            SheetState.columns = 1
            mouseMove(tc, 1490, 690)
        }

        function test_segment_labels_data() {
            return [
                { tag: "counts", counts: [12, 7, 5, 0],
                  labels: ["All 12", "Photos 7", "Video 5", "Audio 0"] },
                { tag: "no counts", counts: [], labels: ["All 0", "Photos 0", "Video 0", "Audio 0"] },
                { tag: "two counts", counts: [3, 3], labels: ["All 3", "Photos 3", "Video 0",
                                                               "Audio 0"] },
                { tag: "no grouping", counts: [128, 12345, 0, 1000000],
                  labels: ["All 128", "Photos 12345", "Video 0", "Audio 1000000"] },
            ]
        }
        function test_segment_labels(d) {
            SheetState.type_counts = d.counts
            compare(part("type_filter").options, d.labels)
        }

        // With room to spare the media-type filter gets its preferred width, and every count
        // stays inside its segment, the current (semibold) one too.
        function test_segment_labels_fit_their_segments() {
            SheetState.type_counts = [128, 12345, 0, 1000000]
            const seg = part("type_filter")
            for (const current of [0, 1, 3]) {
                SheetState.type_filter = current
                waitForItemPolished(seg.children[0])
                let preferred = 2 * 3 + 4
                for (const g of segments()) preferred += g.Layout.preferredWidth
                compare(seg.width, preferred, "the preferred width with segment " + current)
                for (const g of segments()) {
                    const label = g.children[0]
                    compare(g.width, g.Layout.preferredWidth, label.text)
                    verify(label.x >= 0 && label.x + label.width <= g.width,
                           label.text + " inside its " + g.width + "-px segment")
                }
            }
        }

        function test_sort_reverse_and_type_write_then_report() {
            const sort = part("sort")
            compare(sort.options, ["Capture time", "Filename", "File size", "Rating"])
            SheetState.sort_key = 2
            compare(sort.current_value, "File size", "the dropdown shows SheetState's sort")
            pick(sort, 2)   // the entry already current
            pick(sort, 1)
            compare(SheetState.sort_key, 1)
            compare(tc.calls, ["view_changed sort 2 reverse false type 0",
                               "view_changed sort 1 reverse false type 0"])
            SheetState.sort_key = 3
            compare(sort.current_value, "Rating", "the controller's value still shows")

            tc.calls = []
            const reverse = part("reverse")
            mouseClick(reverse, 10, 10)
            compare(SheetState.reverse, true)
            compare(tc.calls, ["view_changed sort 3 reverse true type 0"])
            SheetState.reverse = false
            compare(reverse.checked, false, "the toggle follows SheetState again")

            tc.calls = []
            mouseClick(segments()[2], 10, 10)
            compare(SheetState.type_filter, 2)
            mouseClick(segments()[2], 10, 10)
            compare(tc.calls, ["view_changed sort 3 reverse false type 2",
                               "view_changed sort 3 reverse false type 2"])
            SheetState.type_filter = 0
            compare(part("type_filter").current_index, 0)
        }

        function test_filter_menus_report_their_rows() {
            const rating = part("rating_filter"), label = part("label_filter")
            compare([rating.labels, label.labels], [false, true])
            SheetState.rating_filter_on = true
            SheetState.rating_caption = "Rating · 2"
            SheetState.label_mask = [true, false, true, false, true, false]
            compare([rating.active, rating.title], [true, "Rating · 2"])
            compare(label.mask, [true, false, true, false, true, false])
            rating.toggled(3)
            rating.choose_any()
            label.toggled(0)
            label.choose_any()
            compare(tc.calls, ["rating_toggled 3", "filter_any true", "label_toggled 0",
                               "filter_any false"])
            SheetState.rating_filter_on = false
            SheetState.rating_caption = "Rating"
            SheetState.label_mask = [true, true, true, true, true, true]
        }

        function test_size_slider() {
            const slider = part("size_slider")
            compare([slider.from, slider.to, slider.value], [96, 256, 160])
            const thumb = find(slider, "thumb")
            compare([thumb.x, thumb.y, thumb.width, thumb.height], [28, 14, 20, 20])
            const track = find(slider, "track")
            compare([track.x, track.y, track.width, track.height], [10, 22, 70, 4])
            // Drag from the thumb to past the left end, then past the right end.
            mousePress(slider, 38, 24)
            mouseMove(slider, 20, 24)
            verify(SheetState.cell_size < 160)
            const during = sheet.columns
            compare(during, Math.max(Math.floor(Math.fround(1256 / (SheetState.cell_size + 12))), 1),
                    "the columns follow during the drag")
            mouseMove(slider, -30, 24)
            compare(SheetState.cell_size, 96)
            compare(thumb.x, 0)
            mouseMove(slider, 200, 24)
            compare(SheetState.cell_size, 256)
            compare(thumb.x, 70)
            mouseRelease(slider, 200, 24)
            const sizes = tc.calls.filter(c => c.startsWith("cell_size_changed"))
            verify(sizes.length >= 3)
            compare(sizes[sizes.length - 1], "cell_size_changed 256",
                    "SheetState holds the size when the callback runs")
            verify(tc.calls.indexOf("layout_changed 9") >= 0, "96 px cells gave 9 columns")
            compare(part("size_slider").value, 256)
            SheetState.cell_size = 128
            compare(slider.value, 128, "the slider follows SheetState afterwards")
            compare(thumb.x, 14)
            tc.calls = []
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(SheetState.cell_size, 129)
            compare(tc.calls, ["cell_size_changed 129"])
        }

        // What assistive technology reads and does: the slider's own range, and Increase and
        // Decrease that change the size as the arrow keys do.
        function test_size_slider_accessibility() {
            const slider = part("size_slider")
            SheetState.cell_size = 160
            compare(Probe.name(slider), "Cell size")
            compare([Probe.value(slider), Probe.minimum(slider), Probe.maximum(slider)],
                    [160, 96, 256])
            compare(Probe.actions(slider), ["Increase", "Decrease", "SetFocus"], "each once")
            tc.calls = []
            verify(Probe.act(slider, "Increase"))
            compare(SheetState.cell_size, 161)
            compare(Probe.value(slider), 161)
            verify(Probe.act(slider, "Decrease"))
            verify(Probe.act(slider, "Decrease"))
            compare(SheetState.cell_size, 159)
            compare(tc.calls, ["cell_size_changed 161", "cell_size_changed 160",
                               "cell_size_changed 159"])
        }

        function test_loupe_and_delete_buttons() {
            const loupe = part("loupe"), del = part("delete")
            compare(Probe.name(loupe), "Loupe")
            mouseClick(loupe, 16, 16)
            compare(tc.calls, ["open_loupe -1"])
            verify(!del.enabled)
            mouseClick(del, 16, 16)
            compare(tc.calls, ["open_loupe -1"], "a disabled delete button does nothing")
            compare(Probe.name(del), "Delete…")
            SheetState.selected_count = 1
            SheetState.delete_caption = "Move to Trash"
            verify(del.enabled)
            compare(Probe.name(del), "Move to Trash")
            mouseClick(del, 16, 16)
            compare(tc.calls, ["open_loupe -1", "delete_selected"])
        }

        function test_layout() {
            // Long counts widen the media-type segments beyond their minimum.
            SheetState.type_counts = [123456, 98765, 12345, 23456]
            const seg = part("type_filter")
            tryVerify(() => seg.implicitWidth > seg.Layout.minimumWidth + 10, 5000,
                      "the preferred width is above the minimum")
            const b = bar()
            const tw = part("reverse").width
            const seg_min = seg.Layout.minimumWidth
            const seg_pref = Math.max(seg_min, seg.implicitWidth)
            const fixed = 140 + tw + 8 + 8 + 120 + 120 + 140 + 16 + 68
            compare(b.minimum_width, fixed + seg_min + 104)
            compare(sheet.Layout.minimumWidth, b.narrow_minimum_width)
            for (const width of [1280, fixed + seg_pref + 104 + 1,
                                 Math.round(fixed + (seg_pref + seg_min) / 2 + 104),
                                 b.minimum_width]) {
                sheet.width = width
                const seg_w = Math.max(seg_min, Math.min(seg_pref, width - 104 - fixed))
                const flex = Math.max(0, width - 104 - fixed - seg_w)
                compare(b.width, Math.max(width, b.minimum_width))
                compare(seg.width, seg_w, "segmented at " + width)
                const xs = [part("sort").x, part("reverse").x, seg.x, part("rating_filter").x,
                            part("label_filter").x, part("size_group").x, part("loupe").x,
                            part("delete").x]
                const want = [12, 160, 160 + tw + 24, 160 + tw + 24 + seg_w + 24,
                              160 + tw + 24 + seg_w + 24 + 128]
                want.push(want[4] + 128 + flex + 8)
                want.push(want[5] + 140 + 32)
                want.push(want[6] + 36)
                compare(xs, want, "x positions at " + width)
                compare(part("delete").x + 32 + 12, b.width, "right-aligned at " + width)
                compare(b.height, 48, "one row at " + width)
                for (const name of ["sort", "reverse", "type_filter", "rating_filter",
                                    "label_filter", "loupe", "delete"])
                    compare([part(name).y, part(name).height], [8, 32], name)
            }
            const small = find(part("size_group"), "small_picture")
            const large = find(part("size_group"), "large_picture")
            compare([small.x, small.y, small.width, small.height], [0, 17, 14, 14])
            compare([large.x, large.y, large.width, large.height], [120, 14, 20, 20])
            const slider = part("size_slider")
            compare([slider.x, slider.y, slider.width, slider.height], [22, 0, 90, 48])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(b.color, Theme.window))
                verify(Qt.colorEqual(part("divider").color, Theme.border))
                compare([part("divider").y, part("divider").height], [47, 1])
                verify(Qt.colorEqual(small.color, Theme.text_secondary))
            }
        }

        // Narrower than one row (down to the sheet of the main window at its 800 px minimum),
        // the toolbar wraps to two rows so that every control stays inside the sheet.
        function test_wraps_to_two_rows_when_narrow_data() {
            return [
                { tag: "one px short of a row", short_by: 1 },
                { tag: "the main window at 800", width: 560 },
                { tag: "the narrowest two rows", narrowest: true },
            ]
        }
        function test_wraps_to_two_rows_when_narrow(data) {
            const b = bar()
            const seg = part("type_filter")
            const tw = part("reverse").width
            const width = data.short_by ? Math.floor(b.minimum_width - data.short_by)
                        : data.narrowest ? Math.ceil(b.narrow_minimum_width) : data.width
            verify(width >= b.narrow_minimum_width, "two rows fit at " + width)
            sheet.width = width
            compare(b.width, width)
            compare(b.height, 88)
            compare([part("divider").y, part("divider").height], [87, 1])
            compare(find(sheet, "grid").y, 88, "the grid starts below both rows")
            const seg_w = Math.max(seg.Layout.minimumWidth,
                                   Math.min(seg.implicitWidth, width - 12 - 140 - 8 - tw - 8 - 12))
            compare(seg.width, seg_w)
            const want = { sort: [12, 8], reverse: [160, 8], type_filter: [160 + tw + 8, 8],
                           rating_filter: [12, 48], label_filter: [140, 48],
                           size_group: [width - 12 - 68 - 32 - 140, 40],
                           loupe: [width - 12 - 68, 48], delete: [width - 12 - 32, 48] }
            for (const name in want) {
                const p = part(name)
                compare([p.x, p.y], want[name], name + " at " + width)
                verify(p.x >= 0 && p.x + p.width <= width && p.y + p.height <= 88,
                       name + " inside the toolbar at " + width)
            }
            verify(seg.x + seg.width <= width - 12, "the media-type filter keeps the margin")
            // The wrapped controls still work where they now stand.
            tc.calls = []
            mouseClick(part("loupe"), 16, 16)
            compare(tc.calls, ["open_loupe -1"])
        }
    }
}
