import QtQuick
import QtTest
import KorvelTest
import Korvel

// StripCell: which content the picture box shows, the waveform bars, the two forms, the current
// and selected looks, the clicks, and what assistive technology sees.
Item {
    id: tc
    width: 400
    height: 300

    Component { id: stripC; StripCell { x: 20; y: 20; width: 150; height: 168 } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "StripCell"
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
        function part(cell, name) {
            const slot = find(cell, name)
            return slot && slot.item !== undefined ? slot.item : slot
        }
        function bars(cell) {
            const wave = part(cell, "waveform")
            const out = []
            for (let i = 0; wave && i < wave.children.length; ++i)
                if (wave.children[i].index !== undefined) out.push(wave.children[i])
            return out
        }

        function cleanup() { Theme.dark = false }

        function test_picture_box_content_data() {
            return [
                { tag: "thumbnail and peaks", f: { has_thumbnail: true, has_peaks: true,
                  peaks: [0.5], kind: 2 }, shown: "thumbnail" },
                { tag: "peaks only", f: { has_peaks: true, peaks: [0.5], kind: 2 },
                  shown: "waveform" },
                { tag: "neither", f: { kind: 1 }, shown: "kind_icon", icon: "kind_video",
                  mark: "Video" },
                { tag: "audio", f: { kind: 2 }, shown: "kind_icon", icon: "kind_audio",
                  mark: "Audio" },
                { tag: "unknown kind", f: { kind: 7 }, shown: "kind_icon", icon: "kind_photos",
                  mark: "Photo" },
            ]
        }
        function test_picture_box_content(d) {
            const f = Object.assign({ thumbnail: Probe.image(160, 90, "#446688"), badge: "WAV" },
                                    d.f)
            const c = createTemporaryObject(stripC, tc, { cell: record(f) })
            const box = part(c, "picture_box")
            const at = find(c, "picture_box")
            compare([at.x, at.y, at.width, at.height], [8, 8, 134, 80])
            for (const name of ["thumbnail", "waveform", "kind_icon"])
                compare(part(c, name) !== null, name === d.shown, name)
            for (const dark of [false, true]) {
                Theme.dark = dark
                if (d.shown === "thumbnail") compare(box.color.a, 0)
                else verify(Qt.colorEqual(box.color, Theme.canvas))
            }
            if (d.shown === "kind_icon") {
                const slot = find(c, "kind_icon")
                compare([slot.x, slot.y, slot.width, slot.height], [55, 28, 24, 24])
                compare(slot.item.source, d.icon)
                verify(Qt.colorEqual(slot.item.color, Theme.text_secondary))
                compare(find(c, "kind_mark").text, d.mark)
                compare(find(c, "badge").icon, d.icon)
            }
            if (d.shown === "thumbnail") {
                const img = find(part(c, "thumbnail"), "image")
                compare([img.width, img.height], [134, 75.375], "fitted, aspect kept")
                compare(img.y, (80 - 75.375) / 2)
            }
            const badge = find(c, "badge")
            compare([badge.x, badge.y, badge.height, badge.width], [4, 56, 20, badge.implicitWidth])
            compare(badge.text, "WAV")
        }

        function test_waveform_bars() {
            const c = createTemporaryObject(stripC, tc, { cell: record({
                kind: 2, has_peaks: true, peaks: [0, 0.5, 1, 2] }) })
            const slot = find(c, "waveform")
            compare([slot.x, slot.y, slot.width, slot.height], [4, 4, 126, 56])
            const b = bars(c)
            compare(b.length, 4)
            const got = b.map(r => [r.x, r.width, r.height, r.y])
            compare(got, [[0, 21, 1, 27], [32, 21, 28, 14], [63, 21, 56, 0],
                          [95, 21, 112, -28]])
            verify(Qt.colorEqual(b[0].color, Theme.waveform))
            verify(find(part(c, "picture_box"), "thumbnail").parent.clip,
                   "taller bars are cut at the box")
            // A steady tone of the cache's 64 peaks: 1-px bars on whole pixels, 2 px apart, so
            // none merge into a block.
            const steady = []
            for (let i = 0; i < 64; ++i) steady.push(0.5)
            c.cell = record({ kind: 2, has_peaks: true, peaks: steady })
            const even = bars(c)
            compare(even.length, 63)
            for (let i = 0; i < even.length; ++i) {
                compare([even[i].x, even[i].width, even[i].height, even[i].y], [2 * i, 1, 28, 14], "bar " + i)
            }
            c.cell = record({ kind: 2, has_peaks: true, peaks: [] })
            compare(bars(c).length, 0, "no peaks, no bars")
            verify(part(c, "waveform") !== null)
            compare(part(c, "kind_icon"), null)
        }

        function test_forms_and_rows() {
            const c = createTemporaryObject(stripC, tc, { cell: record({
                line1: "A very long file name for a strip cell.MOV", rating: 3, label: 2,
                kind: 1 }) })
            const info = find(c, "info")
            compare([info.x, info.y, info.width, info.height], [8, 92, 134, 72])
            const name = find(c, "name")
            compare(name.mapToItem(c, 0, 0).x, 10)
            compare(name.width, 130)
            compare(name.mapToItem(c, 0, 0).y, 92 + (16 - name.height) / 2)
            verify(name.truncated, "a long name is elided")
            verify(Qt.colorEqual(name.color, Theme.text))
            const stars = find(c, "stars")
            compare(stars.mapToItem(c, 0, 0).y, 110 + 1)
            compare(stars.rating, 3)
            const swatch = find(c, "swatch")
            const sw = swatch.mapToItem(c, 0, 0)
            compare([sw.x, sw.y, swatch.label], [8 + 134 - 24, 111, 2])
            compare(find(c, "kind_mark").mapToItem(c, 0, 0).y, 126)
            compare(find(c, "kind_mark").width, 134)

            c.compact = true
            c.height = 70
            compare(part(c, "picture_box"), null, "no picture box, badge or icon in the list")
            compare(find(c, "badge"), null)
            compare([info.y, info.height], [4, 62])
            compare(name.mapToItem(c, 0, 0).y, 4 + (16 - name.height) / 2)
            compare(stars.mapToItem(c, 0, 0).y, 23)
        }

        function test_current_and_selected() {
            const c = createTemporaryObject(stripC, tc, { cell: record({ selected: true }) })
            const card = find(c, "card")
            const info = find(c, "info")
            for (const dark of [false, true]) {
                Theme.dark = dark
                const hover = Theme.control_hover
                verify(Qt.colorEqual(card.color, Qt.rgba(hover.r, hover.g, hover.b, 0.5)),
                       "a selected cell tints only its info block")
                verify(Qt.colorEqual(info.color, Qt.darker(Theme.accent_soft, 1.06)))
                compare(part(c, "current_ring"), null)
                c.current = true
                verify(Qt.colorEqual(card.color, Theme.accent_soft))
                const ring = find(c, "current_ring")
                compare([ring.width, ring.height], [150, 168])
                compare([ring.item.border.width, ring.item.radius], [3, 4])
                verify(Qt.colorEqual(ring.item.border.color, Theme.accent))
                compare(ring.item.color.a, 0)
                c.current = false
            }
            c.cell = record({ selected: false })
            compare(info.color.a, 0)
        }

        function test_clicks_and_accessibility() {
            const c = createTemporaryObject(stripC, tc, { cell: record({ line1: "IMG_1.JPG",
                                                                          rating: 1, label: 4 }) })
            const clicked = createTemporaryObject(spyC, tc, { target: c, signalName: "clicked" })
            const labelled = createTemporaryObject(spyC, tc, { target: c,
                                                              signalName: "label_clicked" })
            const rated = createTemporaryObject(spyC, tc, { target: c, signalName: "rated" })
            mouseClick(c, 70, 40)
            mouseClick(c, 70, 150)
            compare(clicked.count, 2)
            mouseClick(find(c, "swatch"), 12, 6)
            compare(labelled.count, 1)
            mouseClick(find(c, "stars"), 2 * 15 - 9, 6)
            compare(rated.count, 1)
            compare(rated.signalArguments[0][0], 2)
            compare(clicked.count, 2, "the stars and the swatch do not click the cell")
            compare(Probe.role(find(c, "name")), 0x29)
            compare(Probe.name(find(c, "name")), "IMG_1.JPG")
            compare(Probe.role(find(c, "kind_mark")), 0x29)
            compare(Probe.name(find(c, "kind_mark")), "Photo")
            compare(Probe.role(find(c, "stars")), 0x33)
            compare(Probe.name(find(c, "stars")), "Rating")
            compare(Probe.role(find(c, "swatch")), 0x2B)
            compare(Probe.name(find(c, "swatch")), "Color label 4")
            compare(Probe.role(c), -1, "the cell itself has no role")
        }
    }
}
