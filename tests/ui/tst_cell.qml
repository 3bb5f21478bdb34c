import QtQuick
import QtTest
import KorvelTest
import Korvel

// Cell: the picture box, placeholders and waveform, badges by hover and playback, the callbacks
// with their arguments, scrubbing and leaving, and what assistive technology sees.
Item {
    id: tc
    width: 600
    height: 400

    Component { id: cellC; Cell { x: 20; y: 20; width: 160 } }
    Component { id: spyC; SignalSpy {} }

    // PlayState's callbacks are watched by one spy each for the whole run (a spy on a global
    // object outlives its own destruction in its connection); tests clear them.
    SignalSpy { id: toggles; target: PlayState; signalName: "toggle" }
    SignalSpy { id: scrubs_spy; target: PlayState; signalName: "scrub" }
    SignalSpy { id: leaves_spy; target: PlayState; signalName: "leave" }

    TestCase {
        name: "Cell"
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
        // The shown element of a conditional part (its loader's item), or null while it is absent.
        function part(cell, name) {
            const slot = find(cell, name)
            return slot && slot.item !== undefined ? slot.item : slot
        }
        function args(s, i) { return Array.prototype.slice.call(s.signalArguments[i]) }
        function spy(target, signal) {
            if (target === PlayState) {
                const s = signal === "toggle" ? toggles : signal === "scrub" ? scrubs_spy
                                                                           : leaves_spy
                s.clear()
                return s
            }
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }

        function cleanup() {
            Theme.dark = false
            PlayState.index = -1
            PlayState.playing = false
            PlayState.has_frame = false
            PlayState.position = 0
            PlayState.time_text = ""
            mouseMove(tc, 590, 390)
        }

        function test_picture_box_data() {
            return [
                { tag: "3:2 photo", f: { has_thumbnail: true, kind: 0 }, w: 300, h: 200,
                  box: [8, 32, 144, 96], shown: "thumbnail" },
                { tag: "2:3 photo", f: { has_thumbnail: true, kind: 0 }, w: 200, h: 300,
                  box: [32, 8, 96, 144], shown: "thumbnail" },
                { tag: "square clip", f: { has_thumbnail: true, kind: 1 }, w: 50, h: 50,
                  box: [8, 8, 144, 144], shown: "thumbnail" },
                { tag: "photo without thumbnail", f: { has_thumbnail: false, kind: 0 }, w: 0,
                  h: 0, box: [8, 32, 144, 96], shown: "placeholder" },
                { tag: "clip without thumbnail", f: { has_thumbnail: false, kind: 1 }, w: 0,
                  h: 0, box: [8, 39.5, 144, 81], shown: "placeholder" },
                { tag: "audio without thumbnail", f: { has_thumbnail: false, kind: 2 }, w: 0,
                  h: 0, box: [8, 39.5, 144, 81], shown: "placeholder" },
                { tag: "thumbnail of height 0", f: { has_thumbnail: true, kind: 0 }, w: 0, h: 0,
                  box: [8, 32, 144, 96], shown: "thumbnail" },
                { tag: "clip thumbnail of height 0", f: { has_thumbnail: true, kind: 1 }, w: 0,
                  h: 0, box: [8, 39.5, 144, 81], shown: "thumbnail" },
            ]
        }
        function test_picture_box(d) {
            const f = Object.assign({ index: 2, thumbnail: Probe.image(d.w, d.h, "#884400") }, d.f)
            const c = createTemporaryObject(cellC, tc, { data: record(f) })
            compare(c.width, 160)
            compare(c.height, 230)
            compare([c.thumb_x, c.thumb_y, c.thumb_width, c.thumb_height], d.box)
            const other = d.shown === "thumbnail" ? "placeholder" : "thumbnail"
            const slot = find(c, d.shown)
            verify(slot.item !== null, d.shown + " exists")
            compare([slot.x, slot.y, slot.width, slot.height], d.box)
            compare(find(c, other).item, null, other + " does not")
        }

        function test_placeholders() {
            for (const dark of [false, true]) {
                Theme.dark = dark
                const photo = createTemporaryObject(cellC, tc, { data: record({ kind: 0 }) })
                const p = part(photo, "placeholder")
                verify(Qt.colorEqual(p.color, Theme.border))
                compare(p.border.width, 0)
                compare(part(photo, "glyph"), null, "a photo placeholder has no glyph")
                const audio = createTemporaryObject(cellC, tc, { data: record({ kind: 2 }) })
                const a = part(audio, "placeholder")
                verify(Qt.colorEqual(a.color, Theme.popup))
                compare(a.border.width, 1)
                verify(Qt.colorEqual(a.border.color, Theme.border))
                const glyph = part(audio, "glyph")
                compare(glyph.source, "kind_audio")
                verify(Qt.colorEqual(glyph.color, Theme.text_secondary))
                const slot = find(audio, "glyph")
                compare([slot.x, slot.y, slot.width, slot.height], [56, 24.5, 32, 32])
            }
        }

        function test_waveform_data() {
            return [
                { tag: "three peaks, low box", peaks: [0, 0.5, 1], kind: 2, thumb: false,
                  area: [8, 8, 128, 65], bars: [[0, 28.444, 1], [42.667, 28.444, 32.5],
                                                [85.333, 28.444, 65]] },
                { tag: "no peaks", peaks: [], kind: 2, thumb: false, area: [8, 8, 128, 65],
                  bars: [] },
            ]
        }
        function test_waveform(d) {
            const c = createTemporaryObject(cellC, tc, {
                data: record({ kind: d.kind, has_peaks: true, peaks: d.peaks }) })
            compare(part(c, "glyph"), null, "the waveform replaces the glyph")
            const slot = find(c, "waveform")
            compare([slot.x, slot.y, slot.width, slot.height], d.area)
            const wave = slot.item
            const centre = find(wave, "centre")
            compare([centre.y, centre.width, centre.height], [32, 128, 1])
            verify(Qt.colorEqual(centre.color, Theme.waveform_back))
            const bars = []
            for (let i = 0; i < wave.children.length; ++i)
                if (wave.children[i].index !== undefined) bars.push(wave.children[i])
            compare(bars.length, d.bars.length)
            for (let i = 0; i < bars.length; ++i) {
                fuzzyCompare(bars[i].x, d.bars[i][0], 0.001)
                fuzzyCompare(bars[i].width, d.bars[i][1], 0.001)
                fuzzyCompare(bars[i].height, d.bars[i][2], 0.001)
                fuzzyCompare(bars[i].y, (65 - d.bars[i][2]) / 2, 0.001)
                compare(bars[i].radius, 1)
                verify(Qt.colorEqual(bars[i].color, Theme.waveform))
            }
            // A placeholder of 90 px and more keeps 34 px below the waveform for the badges.
            c.width = 256
            compare(c.thumb_height, 135)
            compare(find(c, "waveform").height, 93)
        }

        function test_badges_by_hover_and_playing() {
            const c = createTemporaryObject(cellC, tc, { data: record({
                index: 4, kind: 1, has_thumbnail: true, thumbnail: Probe.image(160, 90, "#335577"),
                badge: "MP4", duration: "00:01:05", circled: true }) })
            const tx = c.thumb_x, ty = c.thumb_y, tw = c.thumb_width, th = c.thumb_height
            compare([tx, ty, tw, th], [8, 39.5, 144, 81])
            const type = find(c, "type_badge")
            compare([type.x, type.y], [tx + 6, ty + th - 26])
            compare(type.item.text, "MP4")
            compare(type.item.icon, "kind_video")
            const circled = find(c, "circled_badge")
            compare([circled.x, circled.y], [tx + 6, ty + 6])
            compare(circled.item.text, "Circled")
            compare(circled.item.icon, "check_circle")
            const dur = find(c, "duration_badge")
            compare(dur.item.text, "00:01:05")
            compare(dur.item.mono, true)
            compare(dur.item.show_icon, false)
            compare(dur.x, tx + tw - dur.item.implicitWidth - 6)
            compare(dur.y, ty + th - 26)
            for (const name of ["info_button", "loupe_button", "play_button", "scrub"])
                compare(part(c, name), null, name + " only on hover")

            mouseMove(c, 80, 200)
            verify(c.hovered)
            for (const name of ["type_badge", "circled_badge", "duration_badge"])
                compare(part(c, name), null, name + " hidden on hover")
            const info = find(c, "info_button")
            compare([info.x, info.y, info.width], [tx + 6, ty + 6, 32])
            const loupe = find(c, "loupe_button")
            compare([loupe.x, loupe.y], [tx + tw - 38, ty + 6])
            const play = find(c, "play_button")
            compare([play.x, play.y, play.item.size], [tx + 50, ty + 18.5, 44])
            compare(play.item.label, "Play")
            compare(play.item.icon, "play")
            const scrub = find(c, "scrub")
            compare([scrub.x, scrub.y, scrub.width, scrub.height], [tx, ty + th - 12, tw, 12])
            compare(find(scrub.item, "progress").width, 0, "no progress while not playing")

            // Playing, with the pointer away: the strip stays, the badge shows the playing time
            // raised above it.
            PlayState.index = 4
            PlayState.playing = true
            PlayState.position = 0.25
            PlayState.time_text = "00:00:16"
            verify(c.active)
            compare(part(c, "play_button").label, "Pause")
            compare(part(c, "play_button").icon, "pause")
            mouseMove(tc, 590, 390)
            compare(part(c, "type_badge").text, "MP4")
            const playing_badge = find(c, "duration_badge")
            compare(playing_badge.item.text, "00:00:16")
            compare(playing_badge.y, ty + th - 34)
            const strip = part(c, "scrub")
            verify(strip !== null)
            compare(find(strip, "progress").width, 36)
            compare(find(strip, "playhead").x, 35)
            verify(Qt.colorEqual(find(strip, "progress").color, Theme.accent))
            verify(Qt.colorEqual(find(strip, "track").color, Theme.overlay))
            // The frames are fitted into the thumbnail's box, which keeps its shape.
            const image = find(part(c, "thumbnail"), "image")
            compare([image.x, image.width, image.height], [0, 144, 81], "the thumbnail until a frame")
            PlayState.frame = Probe.image(320, 240, "#c9733a")
            PlayState.has_frame = true
            compare([c.thumb_width, c.thumb_height], [144, 81])
            compare([image.x, image.y, image.width, image.height], [18, 0, 108, 81])
            // Playback moves on: back to the thumbnail's duration at its lower place.
            PlayState.index = 7
            verify(!c.active)
            compare([image.x, image.width, image.height], [0, 144, 81], "the thumbnail again")
            compare(part(c, "duration_badge").text, "00:01:05")
            compare(find(c, "duration_badge").y, ty + th - 26)
            compare(part(c, "scrub"), null)
        }

        function test_photo_and_audio_never_play() {
            for (const kind of [0, 2]) {
                const c = createTemporaryObject(cellC, tc, {
                    data: record({ index: 3, kind: kind, duration: kind === 2 ? "00:00:09" : "" }) })
                PlayState.index = 3
                verify(!c.active)
                mouseMove(c, 80, 60)
                compare(part(c, "play_button"), null)
                compare(part(c, "scrub"), null)
                verify(part(c, "info_button") !== null)
                compare(part(c, "duration_badge"), null)
                mouseMove(tc, 590, 390)
                compare(part(c, "duration_badge") !== null, kind === 2)
            }
            const none = createTemporaryObject(cellC, tc, { data: record({ kind: 1 }) })
            PlayState.index = 0
            verify(none.active)
            compare(part(none, "duration_badge"), null, "an empty duration never shows")
        }

        function test_leave_only_for_the_active_cell() {
            const leaves = spy(PlayState, "leave")
            const c = createTemporaryObject(cellC, tc, { data: record({ index: 5, kind: 1 }) })
            mouseMove(c, 80, 80)
            mouseMove(tc, 590, 390)
            compare(leaves.count, 0, "leaving an idle cell sends nothing")
            PlayState.index = 5
            mouseMove(c, 80, 80)
            mouseMove(c, 100, 90)
            compare(leaves.count, 0, "entering and moving send nothing")
            mouseMove(tc, 590, 390)
            compare(leaves.count, 1)
            compare(leaves.signalArguments[0][0], 5)
        }

        function test_clicks() {
            const c = createTemporaryObject(cellC, tc, { data: record({ index: 9, kind: 1,
                                                                        rating: 2, label: 3 }) })
            const activate = spy(c, "activate")
            const loupe = spy(c, "open_loupe")
            const info = spy(c, "open_info")
            const label = spy(c, "cycle_label")
            const rating = spy(c, "set_rating")
            const toggle = spy(PlayState, "toggle")
            mouseClick(c, 80, 200, Qt.LeftButton, Qt.ShiftModifier)
            mouseClick(c, 80, 200, Qt.LeftButton, Qt.ControlModifier)
            mouseClick(c, 80, 200)
            compare(activate.count, 3)
            compare(args(activate, 0), [9, true, false])
            compare(args(activate, 1), [9, false, true])
            compare(args(activate, 2), [9, false, false])
            mouseDoubleClickSequence(c, 80, 200)
            compare(loupe.count, 1)
            compare(loupe.signalArguments[0][0], 9)
            mouseMove(c, 80, 100)
            mouseClick(part(c, "info_button"), 16, 16)
            compare(info.signalArguments[0][0], 9)
            mouseClick(part(c, "loupe_button"), 16, 16)
            compare(loupe.count, 2)
            mouseClick(part(c, "play_button"), 22, 22)
            compare(toggle.count, 1)
            compare(toggle.signalArguments[0][0], 9)
            mouseClick(find(c, "swatch"), 12, 6)
            compare(label.count, 1)
            compare(label.signalArguments[0][0], 9)
            const stars = find(c, "stars")
            compare([stars.x, stars.y, stars.width, stars.height], [0, 1, 72, 12])
            compare([find(c, "swatch").x, find(c, "swatch").y], [120, 1])
            mouseClick(stars, 4 * 15 - 9, 6)   // the fourth star
            compare(rating.count, 1)
            compare(args(rating, 0), [9, 4])
            compare(activate.count, 4, "the buttons, swatch and stars do not click the cell")
        }

        function test_scrub_is_clamped() {
            const scrubs = spy(PlayState, "scrub")
            const c = createTemporaryObject(cellC, tc, { data: record({ index: 6, kind: 1 }) })
            mouseMove(c, 80, 80)
            const strip = part(c, "scrub")
            mousePress(strip, 36, 6)
            mouseMove(strip, -40, 6)
            mouseMove(strip, 200, 6)
            mouseMove(strip, 72, 6)
            mouseRelease(strip, 72, 6)
            compare(scrubs.count, 4)
            const got = []
            for (const a of scrubs.signalArguments) {
                compare(a[0], 6)
                got.push(a[1])
            }
            compare(got, [0.25, 0, 1, 0.5])
            compare(PlayState.index, -1, "a clip that is not playing still scrubs")
        }

        function test_captions_selection_and_ring() {
            const c = createTemporaryObject(cellC, tc, { data: record({
                line1: "A001_C002.MP4", line2: "14:05:32", line3: "25 fps", selected: true }) })
            const block = find(c, "captions")
            compare([block.x, block.y, block.width, block.height], [8, 160, 144, 46])
            verify(Qt.colorEqual(block.color, Theme.accent_soft))
            const l1 = find(c, "line1"), l2 = find(c, "line2")
            compare(l1.mapToItem(block, 0, 0).y, 2)
            compare(l2.mapToItem(block, 0, 0).y, l1.height + 2)
            const lines = find(c, "lines")
            compare([lines.line1, lines.line2, lines.line3], ["A001_C002.MP4", "14:05:32", "25 fps"])
            compare(lines.mapToItem(block, 0, 0).y, 2)
            compare(l1.height, lines.line_height)
            verify(Qt.colorEqual(lines.first_color, Theme.text))
            verify(Qt.colorEqual(lines.color, Theme.text_secondary))
            const ring = find(c, "ring")
            compare([ring.width, ring.height], [160, 230])
            compare(ring.item.border.width, 3)
            verify(Qt.colorEqual(ring.item.border.color, Theme.accent))
            c.data = record({ line1: "A001_C002.MP4" })
            compare(block.color.a, 0)
            compare(find(c, "ring").item, null)
        }

        // The lines, stars and swatch drawn by the cell's one picture look as they look when each
        // draws itself, and the picture follows their changes.
        function test_lower_part_as_one_picture_data() {
            return [
                { tag: "unrated", rating: 0, label: 0, selected: false },
                { tag: "rated, labelled, selected", rating: 4, label: 2, selected: true },
                { tag: "five stars, purple", rating: 5, label: 5, selected: false },
            ]
        }
        function test_lower_part_as_one_picture(data) {
            const fields = { line1: "IMG_0001.JPG", line2: "14:05:32", line3: "6000 × 4000",
                             rating: data.rating, label: data.label, selected: data.selected }
            const c = createTemporaryObject(cellC, tc, { data: record(fields) })
            const group = find(c, "lower_picture")
            compare(group.sources, [find(c, "lines"), find(c, "stars"), find(c, "swatch").picture])
            for (const dark of [false, true]) {
                Theme.dark = dark
                waitForRendering(tc)
                const grouped = grabImage(c)
                group.sources = []
                waitForRendering(tc)
                verify(grabImage(c).equals(grouped), data.tag + (dark ? " dark" : " light"))
                group.sources = [find(c, "lines"), find(c, "stars"), find(c, "swatch").picture]
            }
            // A change of the record reaches the picture.
            waitForRendering(tc)
            const before = grabImage(c)
            fields.rating = (data.rating + 1) % 6
            c.data = record(fields)
            waitForRendering(tc)
            const after = grabImage(c)
            verify(!after.equals(before), "the new rating is drawn")
            group.sources = []
            waitForRendering(tc)
            verify(grabImage(c).equals(after))
        }

        function test_accessibility() {
            const c = createTemporaryObject(cellC, tc, { data: record({ index: 1, kind: 1,
                line1: "Clip", rating: 3 }) })
            const info = spy(c, "open_info")
            const loupe = spy(c, "open_loupe")
            const toggle = spy(PlayState, "toggle")
            compare(Probe.role(find(c, "line1")), 0x29 /* StaticText */)
            compare(Probe.name(find(c, "line1")), "Clip")
            const stars = find(c, "stars")
            compare(Probe.role(stars), 0x33 /* Slider */)
            compare(Probe.name(stars), "Rating")
            compare(Probe.value_text(stars), "3")
            mouseMove(c, 80, 80)
            const buttons = [["info_button", "Info", info], ["loupe_button", "Loupe", loupe],
                             ["play_button", "Play", toggle]]
            for (const [name, text, hits] of buttons) {
                const b = part(c, name)
                compare(Probe.role(b), 0x2B /* Button */)
                compare(Probe.name(b), text)
                verify(Probe.press(b))
                compare(hits.count, 1, name + " acts by its default action")
                compare(hits.signalArguments[0][0], 1)
            }
        }
    }
}
