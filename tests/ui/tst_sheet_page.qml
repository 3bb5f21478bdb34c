import QtQuick
import QtTest
import KorvelTest
import Korvel

// One rendered contact-sheet page to look at (saved with KORVEL_UI_SHOTS) in both appearances:
// photos landscape and portrait, clips with and without thumbnails, one hovered and one playing,
// recordings with peaks, a selected and a circled item, the open colour-label filter menu, and
// filmstrip cells in both forms. Checks what must hold on the page whatever it looks like.
Item {
    id: tc
    width: 1400
    height: 1000

    ContactSheet { id: sheet; x: 0; y: 0; width: 1280; height: 780 }

    // The filmstrip's backdrop in the loupe.
    Rectangle { x: 0; y: 780; width: 1400; height: 220; color: Theme.canvas }
    Row {
        id: strip
        x: 12
        y: 800
        spacing: 8
        Repeater {
            id: strip_cells
            model: 8
            StripCell {
                required property int index
                width: 150
                height: index < 5 ? 168 : 70
                compact: index >= 5
                current: index === 1 || index === 6
            }
        }
    }

    TestCase {
        name: "SheetPage"
        when: windowShown

        function record(fields) {
            return Probe.record("korvel::bridge::CellData", fields)
        }
        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function peaks(n, seed) {
            const out = []
            for (let i = 0; i < n; ++i)
                out.push(Math.abs(Math.sin(i * 0.37 + seed)) * (0.35 + 0.65 * Math.abs(Math.sin(i * 0.07))))
            return out
        }
        function cells() {
            const c = [
                { kind: 0, thumbnail: Probe.image(300, 200, "#7a8c6e"), has_thumbnail: true,
                  badge: "CR3+JPG", line1: "IMG_0412.CR3", line2: "2026-03-14  09:41:07",
                  line3: "ƒ/2.8 · 1/250 · ISO 400", rating: 4, label: 3, selected: true },
                { kind: 0, thumbnail: Probe.image(200, 300, "#a0705a"), has_thumbnail: true,
                  badge: "JPG", line1: "IMG_0413.JPG", line2: "2026-03-14  09:41:12",
                  line3: "ƒ/4 · 1/125 · ISO 200", rating: 2 },
                { kind: 0, badge: "ARW", line1: "DSC09921.ARW", line2: "2026-03-14  09:43:55",
                  line3: "", rating: 0, label: 1 },
                { kind: 1, thumbnail: Probe.image(320, 180, "#3d5a80"), has_thumbnail: true,
                  badge: "MP4", duration: "00:01:05", line1: "A001_C002.MP4",
                  line2: "25 fps · 3840×2160", line3: "TC 10:04:11:02", circled: true,
                  rating: 5, label: 4 },
                { kind: 1, thumbnail: Probe.image(320, 180, "#5c4d7d"), has_thumbnail: true,
                  badge: "MOV", duration: "00:00:42", line1: "A001_C003.MOV",
                  line2: "25 fps · 1920×1080", line3: "TC 10:06:30:00", rating: 1 },
                { kind: 1, badge: "BRAW", duration: "00:03:12", line1: "B002_C011.braw",
                  line2: "24 fps", line3: "", label: 5 },
                { kind: 2, has_peaks: true, peaks: peaks(64, 0.2), badge: "WAV",
                  duration: "00:02:18", line1: "ZOOM0004_Tr1.WAV", line2: "48 kHz · 24-bit",
                  line3: "2 channels", rating: 3, selected: true },
                { kind: 2, badge: "WAV", duration: "00:00:08", line1: "ROOMTONE.WAV",
                  line2: "48 kHz · 24-bit", line3: "1 channel" },
                { kind: 2, has_peaks: true, peaks: peaks(64, 1.3), badge: "WAV",
                  duration: "01:02:05", line1: "F6_T012.WAV", line2: "96 kHz · 32-bit",
                  line3: "8 channels", label: 2 },
                { kind: 0, thumbnail: Probe.image(400, 300, "#8a8f99"), has_thumbnail: true,
                  badge: "NEF", line1: "DSC_1201.NEF", line2: "2026-03-14  11:02:40",
                  line3: "ƒ/8 · 1/500 · ISO 100", rating: 0 },
                { kind: 0, thumbnail: Probe.image(300, 200, "#b59a5b"), has_thumbnail: true,
                  badge: "JPG", line1: "a very long file name that does not fit the cell.jpg",
                  line2: "2026-03-14  11:05:00", line3: "", rating: 5, label: 1 },
            ]
            return c.map((f, i) => record(Object.assign({ index: i }, f)))
        }

        function test_page() {
            const all = cells()
            const per_row = sheet.columns
            compare(per_row, 7)
            const rows = []
            for (let i = 0; i < all.length; i += per_row) rows.push(all.slice(i, i + per_row))
            SheetDriver.set_rows(rows)
            SheetState.type_counts = [11, 5, 3, 3]
            SheetState.sort_options = ["Capture time", "Filename", "File size", "Rating"]
            SheetState.label_filter_on = true
            SheetState.label_mask = [false, true, false, true, true, false]
            SheetState.label_caption = "Label · 3"
            SheetState.selected_count = 2
            for (let i = 0; i < 8; ++i) {
                const strip_cell = strip_cells.itemAt(i)
                strip_cell.cell = record(Object.assign({}, all[[0, 3, 6, 7, 10, 1, 6, 5][i]],
                                                       { index: i }))
            }
            // The clip in the fifth cell plays inline; the pointer is over the fourth.
            PlayState.index = 4
            PlayState.playing = true
            PlayState.has_frame = true
            PlayState.frame = Probe.image(320, 240, "#c9733a")
            PlayState.position = 0.4
            PlayState.time_text = "00:00:17"
            const rows_view = find(sheet, "rows")
            tryVerify(() => find(find(rows_view, "row_1"), "cell_3") !== null)
            const hovered = find(find(rows_view, "row_0"), "cell_3")
            const playing = find(find(rows_view, "row_0"), "cell_4")
            verify(playing.active)
            const menu = find(sheet, "label_filter")
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(hovered, 80, 80)
                verify(hovered.hovered)
                waitForRendering(sheet)
                Probe.shot(tc, "sheet_page_" + (dark ? "dark" : "light"))
                mouseClick(menu, 60, 16)
                tryVerify(() => menu.popup_open)
                waitForRendering(sheet)
                Probe.shot(tc, "sheet_filter_menu_" + (dark ? "dark" : "light"))
                // A press outside closes the menu.
                mouseClick(tc, 1390, 990)
                tryVerify(() => !menu.popup_open)
            }
            Theme.dark = false
            PlayState.index = -1
            PlayState.playing = false
            PlayState.has_frame = false
            SheetDriver.set_rows([])
        }
    }
}
