import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's image stage driven as the controller drives it: which elements exist for each
// kind and zoom state, the zoom view's sizes, its clamped placement, the centre it stores after
// a pan and keeps across unzooming, what another file does to it, and the badge's place.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeStage"

        // A photo of 6000 × 4000 px with a 1500 × 1000 preview on a 1440 × 900 window, whose
        // stage is 1039 × 649.
        function photo(scale) {
            const a = make(1440, 900)
            win.scale_factor = scale
            a.preview = Probe.image(1500, 1000, "#5a78a0")
            a.frame_w = 1500
            a.frame_h = 1000
            a.media_w = 6000
            a.media_h = 4000
            a.file_count = 3
            return a
        }
        function viewport() { return wait_for("zoom_viewport") }

        // A notice about the shown item stands in the header's status line, in the warning
        // colour, until the controller clears it.
        function test_header_notice() {
            const a = photo(1)
            const subtitle = wait_for("subtitle")
            compare(subtitle.text, "6000 × 4000 · 15% · 1 of 3")
            a.notice = "IMG_0001.JPG is no longer on disk"
            compare(subtitle.text, "IMG_0001.JPG is no longer on disk")
            compare(subtitle.color, Theme.warning)
            a.notice = ""
            compare(subtitle.text, "6000 × 4000 · 15% · 1 of 3")
            compare(subtitle.color, Theme.text_secondary)
        }

        // Why the stage has no picture: centred on a photo's stage, below a clip's icon, and gone
        // with the text.
        function test_stage_text() {
            const a = make(1440, 900)
            a.stage_text = "Can't show this photo: cannot decode image: Empty input file"
            const t = wait_for("stage_text")
            compare(t.text, a.stage_text)
            compare(t.horizontalAlignment, Text.AlignHCenter)
            compare(Probe.name(t), a.stage_text)
            const stage = n("stage")
            const r = rect(t)
            fuzzyCompare(r[1] + r[3] / 2 - rect(stage)[1], stage.height / 2, 1)
            a.kind = 1
            a.stage_text = "Can't play this clip: the recording was not finalized (no index)"
            const icon = wait_for("kind_icon")
            verify(rect(t)[1] >= rect(icon)[1] + rect(icon)[3], "below the clip's icon")
            a.stage_text = ""
            wait_for("stage_text", true)
        }

        function test_elements_data() {
            return [
                { tag: "photo fitted", kind: 0, zoomed: false, clip: 0, preview: true,
                  fitted: true, overlay: false, zoom: false, icon: false, take: false,
                  badge: true, control: true },
                { tag: "photo fitted, highlights", kind: 0, zoomed: false, clip: 1,
                  preview: true, fitted: true, overlay: true, zoom: false, icon: false,
                  take: false, badge: true, control: true },
                { tag: "photo zoomed, highlights", kind: 0, zoomed: true, clip: 1, preview: true,
                  fitted: false, overlay: false, zoom: true, icon: false, take: false,
                  badge: true, control: true },
                { tag: "clip without preview", kind: 1, zoomed: false, clip: 0, preview: false,
                  fitted: true, overlay: false, zoom: false, icon: true, take: false,
                  badge: true, control: false },
                { tag: "recording, zoomed and clipping", kind: 2, zoomed: true, clip: 2,
                  preview: true, fitted: true, overlay: false, zoom: false, icon: false,
                  take: true, badge: false, control: false },
            ]
        }
        function test_elements(d) {
            const a = make(1440, 900)
            a.badge_text = "ARW+JPG"
            a.kind = d.kind
            a.zoomed = d.zoomed
            a.clip_mode = d.clip
            a.media_w = 6000
            a.media_h = 4000
            if (d.preview) {
                a.preview = Probe.image(600, 400, "#808080")
                a.frame_w = 600
                a.frame_h = 400
            }
            wait()
            compare(n("fitted_picture").visible, d.fitted, "fitted picture")
            compare(n("stage_overlay") !== null, d.overlay, "overlay of the fitted picture")
            compare(n("zoom_viewport") !== null, d.zoom, "zoom view")
            if (d.zoom) compare(n("zoom_overlay") !== null, d.clip > 0, "overlay of the zoom view")
            compare(n("kind_icon") !== null, d.icon, "kind icon")
            compare(n("take_view") !== null, d.take, "take view")
            compare(n("stage_badge") !== null, d.badge, "badge")
            compare(n("zoom_control") !== null, d.control, "zoom control")
            if (d.icon) {
                compare(rect(n("kind_icon")), [(1039 - 64) / 2, 44 + (565 - 64) / 2, 64, 64])
                a.preview = Probe.image(600, 400, "#808080")
                wait_for("kind_icon", true)
            }
        }

        function test_zoomed_sizes_data() {
            return [
                { tag: "100 % at scale 2", step: 3, scale: 2, w: 3000, h: 2000, vx: -980.5 },
                { tag: "100 % at scale 1", step: 3, scale: 1, w: 6000, h: 4000, vx: -2480.5 },
                { tag: "25 % at scale 2: narrower than the stage", step: 0, scale: 2, w: 750,
                  h: 500, vx: 0 },
            ]
        }
        function test_zoomed_sizes(d) {
            const a = photo(d.scale)
            a.zoom_step = d.step
            a.zoomed = true
            const v = viewport()
            compare(v.content_w, d.w)
            compare(v.content_h, d.h)
            compare(v.vw, Math.max(1039, d.w))
            compare(v.vh, Math.max(649, d.h))
            // The toolkit's scroll view keeps whole-pixel offsets.
            fuzzyCompare(v.vx, d.vx, 0.5)
            const pic = n("zoomed_picture")
            compare([pic.x, pic.y, pic.width, pic.height],
                    [(v.vw - d.w) / 2, (v.vh - d.h) / 2, d.w, d.h], "centred in the content")
            compare(rect(v), [0, 44, 1039, 649])
            if (d.w < 1039) {
                // Nothing to pan across: a drag leaves the offset at 0.
                mouseDrag(v, 500, 300, -200, 0)
                tryVerify(() => !v.moving)
                compare(v.vx, 0)
            }
        }

        // Content 3000 × 2000 on the 1039 × 649 stage.
        function test_place_clamps_data() {
            return [
                { tag: "middle", cx: 0.5, cy: 0.5, vx: -980.5, vy: -675.5 },
                { tag: "top left corner", cx: 0, cy: 0, vx: 0, vy: 0 },
                { tag: "bottom right corner", cx: 1, cy: 1, vx: 1039 - 3000, vy: 649 - 2000 },
                { tag: "beyond the ends", cx: -3, cy: 7, vx: 0, vy: 649 - 2000 },
                { tag: "near the left edge", cx: 0.1, cy: 0.9, vx: 0, vy: 649 - 2000 },
                { tag: "a quarter in", cx: 0.25, cy: 0.25, vx: 519.5 - 750, vy: 324.5 - 500 },
            ]
        }
        function test_place_clamps(d) {
            const a = photo(2)
            a.zoom_cx = d.cx
            a.zoom_cy = d.cy
            a.zoomed = true
            const v = viewport()
            fuzzyCompare(v.vx, d.vx, 0.5)
            fuzzyCompare(v.vy, d.vy, 0.5)
            compare([a.zoom_cx, a.zoom_cy], [d.cx, d.cy], "the stored centre is left as it is")
        }

        function test_pan_stores_the_centre_and_unzooming_keeps_it() {
            const a = photo(2)
            a.zoomed = true
            let v = viewport()
            mouseDrag(v, 500, 300, -300, -150)
            tryVerify(() => !v.moving)
            verify(v.vx < -980.5, "the drag moved the picture left")
            const vx = v.vx
            const vy = v.vy
            compare(a.zoom_cx, (1039 / 2 - vx) / 3000)
            compare(a.zoom_cy, (649 / 2 - vy) / 2000)
            // Scrolling stores it too.
            mouseWheel(v, 500, 300, 0, 120)
            tryVerify(() => !v.moving)
            verify(v.vy !== vy, "the wheel scrolled")
            fuzzyCompare(a.zoom_cy, (649 / 2 - v.vy) / 2000, 1e-9)
            const stored = [a.zoom_cx, a.zoom_cy]
            const at = [v.vx, v.vy]
            a.zoomed = false
            wait_for("zoom_viewport", true)
            verify(n("fitted_picture").visible)
            a.zoomed = true
            v = viewport()
            compare([v.vx, v.vy], at, "the same part of the picture")
            compare([a.zoom_cx, a.zoom_cy], stored)
        }

        function test_zoom_change_replaces() {
            const a = photo(2)
            a.zoom_cx = 0.25
            a.zoom_cy = 0.25
            a.zoomed = true
            const v = viewport()
            a.zoom_step = 4  // 200 %: content 6000 × 4000
            compare(v.vw, 6000)
            wait(0)
            fuzzyCompare(v.vx, 519.5 - 1500, 0.5)
            fuzzyCompare(v.vy, 324.5 - 1000, 0.5)
        }

        function test_another_file_data() {
            return [
                { tag: "recentres", lock: false, cx: 0.5, cy: 0.5 },
                { tag: "locked: keeps the centre", lock: true, cx: 0.25, cy: 0.75 },
            ]
        }
        function test_another_file(d) {
            const a = photo(2)
            a.lock_scroll = d.lock
            a.zoom_cx = 0.25
            a.zoom_cy = 0.75
            a.zoomed = true
            const v = viewport()
            a.current_index = 1
            a.media_w = 3000
            a.media_h = 2000
            compare([a.zoom_cx, a.zoom_cy], [d.cx, d.cy])
            compare(v.content_w, 1500)
            wait(0)
            fuzzyCompare(v.vx, Math.max(1039 - 1500, Math.min(519.5 - d.cx * 1500, 0)), 0.5)
            fuzzyCompare(v.vy, Math.max(649 - 1000, Math.min(324.5 - d.cy * 1000, 0)), 0.5)
        }

        function test_zoomed_without_a_size() {
            const a = make(1440, 900)
            a.zoomed = true
            a.preview = Probe.image(300, 200, "#808080")
            wait()
            verify(!n("fitted_picture").visible)
            compare(n("zoom_viewport"), null, "no viewport before a pixel size is known")
            a.frame_w = 300
            a.frame_h = 200
            viewport()
        }

        function test_picture_aspect_data() {
            return [
                { tag: "decoded size", frame_w: 1600, frame_h: 900, image: [300, 100],
                  aspect: 1600 / 900 },
                { tag: "a thumbnail only: its own shape", frame_w: 0, frame_h: 0,
                  image: [300, 100], aspect: 3 },
                { tag: "nothing yet", frame_w: 0, frame_h: 0, image: [0, 0], aspect: 1.5 },
            ]
        }
        function test_picture_aspect(d) {
            const a = make(1440, 900)
            a.frame_w = d.frame_w
            a.frame_h = d.frame_h
            a.preview = Probe.image(d.image[0], d.image[1], "#808080")
            compare(win.picture_aspect, d.aspect)
            const f = n("fitted_picture")
            fuzzyCompare(f.width / f.height, d.aspect, 1e-9)
        }

        function test_badge_place() {
            const a = photo(1)
            a.badge_text = "ARW+JPG"
            const b = wait_for("stage_badge")
            // Fitted: 925.5 × 617 picture centred in the 1007 × 617 box.
            const fit_w = (649 - 32) * 1.5
            compare(b.x, 16 + (1007 - fit_w) / 2 + 8)
            compare(b.y, 16 + (617 + fit_w / 1.5) / 2 - 28)
            compare(b.icon, "kind_photos")
            compare(b.height, 20)
            a.zoomed = true
            tryCompare(b, "x", 16)
            compare(b.y, 649 - 36)
            a.kind = 1
            compare(b.icon, "kind_video")
            a.badge_text = ""
            wait_for("stage_badge", true)
        }

        function test_shots() {
            for (const dark of [true, false]) {
                Theme.dark = dark
                const a = photo(1)
                // Two halves, so that the zoom view's centre shows.
                a.preview = Probe.two_part_image(1500, 1000, 750, "#5a78a0", "#c08040")
                a.file_name = "A001_C002.ARW"
                a.badge_text = "ARW+JPG"
                LoupeStandIn.set_strip_cells(a, [cell(0), cell(1), cell(2)])
                wait()
                Probe.shot(win.contentItem, "loupe_photo_fitted_" + (dark ? "dark" : "light"))
                a.zoom_step = 4
                a.zoomed = true
                a.clip_mode = 1
                a.clip_overlay = Probe.image(1500, 1000, "#40ff0000")
                viewport()
                wait()
                Probe.shot(win.contentItem, "loupe_photo_zoomed_" + (dark ? "dark" : "light"))
                a.zoomed = false
                a.clip_mode = 0
                a.kind = 1
                a.frame_w = 0
                a.frame_h = 0
                a.preview = Probe.image(0, 0, "#000000")
                a.badge_text = "MOV"
                wait_for("kind_icon")
                wait()
                Probe.shot(win.contentItem, "loupe_clip_waiting_" + (dark ? "dark" : "light"))
                LoupeStandIn.release_all()
            }
        }
    }
}
