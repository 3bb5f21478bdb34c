import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's Info tab over the sections the controller writes: the block and row layout, the
// colon added to labels, values on one line elided, scroll bars only on overflow, and the
// panel made anew (scrolled to the top) each time the tab opens.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeInfo"

        // ScrollBar.AlwaysOff; AsNeeded is 0.
        readonly property int off: 1
        function settle() { waitForRendering(win.contentItem) }
        function info(sections, h) {
            const a = make(1440, h || 900)
            LoupeStandIn.set_info_sections(a, sections)
            wait_for("info_panel")
            settle()
            return a
        }
        function items(name) {
            const out = []
            const stack = [win.contentItem]
            while (stack.length > 0) {
                const it = stack.shift()
                if (it.objectName === name) out.push(it)
                for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
            }
            return out.sort((p, q) => rect(p)[1] - rect(q)[1])
        }
        readonly property var photo: [
            { title: "Capture", rows: [{ label: "Date", value: "2026-05-01 10:12:03" },
                                       { label: "Start timecode", value: "01:00:00:00" }] },
            { title: "File", rows: [] },
            { title: "Audio", rows: [{ label: "", value: "" },
                                     { label: "Sample rate", value: "48 kHz" }] },
        ]

        function test_layout() {
            info(photo)
            const p = rect(n("info_panel"))
            compare(p.slice(0, 3), [1040, 89, 400])
            compare(rect(n("info_scroll")), [1042, 91, 396, p[3] - 4])
            const titles = items("info_title")
            compare(titles.map((x) => x.text), ["Capture", "File", "Audio"])
            compare(rect(titles[0]).slice(0, 3), [1042 + 16, 91 + 16, 364])
            const rows = items("info_row")
            compare(rows.length, 4)
            compare(rect(rows[0])[1], rect(titles[0])[1] + titles[0].height + 4)
            // An empty section shows its title alone; the next follows 16 px below.
            compare(rect(titles[2])[1], rect(titles[1])[1] + titles[1].height + 16)
            const labels = items("info_label"), values = items("info_value")
            compare(labels.map((x) => x.text), ["Date:", "Start timecode:", ":", "Sample rate:"])
            compare(values.map((x) => x.text), ["2026-05-01 10:12:03", "01:00:00:00", "",
                                                "48 kHz"])
            compare(labels[0].width, 130)
            compare(rect(values[0])[0] - rect(labels[0])[0], 138)
            compare(values[0].width, 364 - 138)
            compare(labels[0].color, Theme.text_secondary)
            compare(rows[2].height, rows[1].height, "an empty row keeps its height")
            compare(Probe.name(labels[1]), "Start timecode:")
            compare(n("info_vertical_bar").policy, off, "no bar when it fits")
            compare(n("info_horizontal_bar").policy, off)
        }

        function test_long_texts_are_elided() {
            info([{ title: "File", rows: [
                { label: "A label far longer than the column it stands in",
                  value: "/Volumes/CARD/DCIM/100CANON/an extremely long file name that never "
                         + "fits.CR3" }] }])
            const label = items("info_label")[0], value = items("info_value")[0]
            compare([label.width, label.elide, value.elide],
                    [130, Text.ElideRight, Text.ElideRight])
            verify(label.truncated && value.truncated)
            compare(value.wrapMode, Text.NoWrap)
            compare(items("info_row")[0].height,
                    Math.max(label.implicitHeight, value.implicitHeight))
        }

        function test_scrolls_on_overflow() {
            const many = []
            for (let i = 0; i < 12; ++i)
                many.push({ title: "Section " + i, rows: [{ label: "Row", value: "" + i },
                                                          { label: "Row", value: "" + i }] })
            const a = info(many, 600)
            const view = n("info_scroll")
            verify(view.contentHeight > view.availableHeight)
            compare(n("info_vertical_bar").policy, 0, "as needed")
            compare(n("info_horizontal_bar").policy, off)
            view.contentItem.contentY = 200
            // Showing the next file keeps the place; reopening the tab starts at the top.
            LoupeStandIn.set_info_sections(a, many.slice().reverse())
            compare(n("info_scroll").contentItem.contentY, 200)
            win.show_tab(2)
            wait_for("info_panel", true)
            win.show_tab(0)
            wait_for("info_panel")
            compare(n("info_scroll").contentItem.contentY, 0)
        }

        function test_empty() {
            info([])
            compare(items("info_title").length, 0)
            compare(n("info_vertical_bar").policy, off)
        }

        // Pictures of the tab for looking at them (written only with KORVEL_UI_SHOTS).
        function test_shots() {
            for (const dark of [true, false]) {
                Theme.dark = dark
                info(photo.concat([{ title: "File", rows: [
                    { label: "Path",
                      value: "/media/card/DCIM/100CANON/IMG_0001 with a long name.CR3" },
                    { label: "A label longer than its column", value: "12.4 MB" }] }]))
                Probe.shot(n("side_column"), "loupe_info_" + (dark ? "dark" : "light"))
                LoupeStandIn.release_all()
            }
            Theme.dark = false
        }
    }
}
