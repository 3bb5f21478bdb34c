import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's take view and its lane rows driven as the controller drives them: the lane aspect
// it reports (once at creation and once per change of its value), seeking over the ruler and the
// waveforms of a zoomed waveform, the playhead, the ruler labels, the lanes' sizes, numbers,
// switches and opacity.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeTake"

        // A recording on a 1440 × 900 window: the take view is the 1039 × 565 stage.
        function recording() {
            const a = make(1440, 900)
            a.kind = 2
            a.file_count = 2
            wait_for("take_view")
            wait(0)
            return a
        }
        function three_lanes(a) {
            LoupeStandIn.set_lanes(a, [lane(0, "Mix L"), lane(1, "Boom", { muted: true,
                                        audible: false }), lane(2, "Lav 1")])
        }

        function test_geometry() {
            const a = recording()
            const v = n("take_view")
            compare(rect(v), [0, 44, 1039, 565])
            compare(rect(n("seek_area")), [184, 44, 1039 - 200, 565 - 24])
            verify(n("no_lanes_icon").visible)
            compare(rect(n("no_lanes_icon")), [(1039 - 64) / 2, 44 + (565 - 64) / 2, 64, 64])
            three_lanes(a)
            verify(!n("no_lanes_icon").visible)
            const share = ((565 - 52) - 2 * 8) / 3
            for (let i = 0; i < 3; ++i) {
                compare(rect(n("lane_" + i)), [16, 44 + 28 + i * (share + 8), 1039 - 32, share])
            }
            const box = n("lane_0").children[1]
            compare(box.objectName, "wave_box")
            compare([box.x, box.width], [168, 1039 - 200])
            LoupeStandIn.set_ruler(a, [tick("0:00", 0), tick("0:05", 0.5)])
            const labels = []
            const all = n("take_view").children
            for (let i = 0; i < all.length; ++i)
                if (all[i].objectName === "ruler_label") labels.push(all[i])
            compare(labels.length, 2)
            compare([labels[1].x, labels[1].y, labels[1].height], [183 + 839 * 0.5, 8, 20])
            compare(labels[1].text, "|0:05")
            compare([Probe.role(labels[1]), Probe.name(labels[1])], [0x29, "|0:05"])
        }

        function test_one_lane_fills_the_band() {
            const a = recording()
            LoupeStandIn.set_lanes(a, [lane(0, "Mix")])
            compare(rect(n("lane_0")), [16, 44 + 28, 1039 - 32, 565 - 52])
        }

        function test_many_lanes_keep_their_header() {
            const a = make(1440, 560)
            a.kind = 2
            wait_for("take_view")
            const rows = []
            for (let i = 0; i < 8; ++i) rows.push(lane(i, "Track " + (i + 1)))
            LoupeStandIn.set_lanes(a, rows)
            const l = n("lane_0")
            verify(l.height >= l.minimum_height)
            compare(l.height, l.minimum_height)
        }

        function test_aspect_reported_once_per_change() {
            const a = make(1440, 900)
            const s = spy("wave_resized")
            a.kind = 2
            wait_for("take_view")
            wait(0)
            compare(s.count, 1, "once at creation")
            compare(a.wave_aspect, (1039 - 216) / (565 - 60))
            three_lanes(a)
            compare(s.count, 2)
            compare(a.wave_aspect, (1039 - 216) / (((565 - 52) - 16) / 3 - 8))
            three_lanes(a)
            LoupeStandIn.set_lanes(a, [lane(0, "A"), lane(1, "B"), lane(3, "D")])
            compare(s.count, 2, "the same number of lanes: the same shape")
            resize(1500, 900)
            compare(n("take_view").width, 1099)
            compare(s.count, 3)
            compare(a.wave_aspect, (1099 - 216) / (((565 - 52) - 16) / 3 - 8))
            // Another kind and back: a new take view reports again, though the value is the same.
            const before = a.wave_aspect
            a.kind = 1
            wait_for("take_view", true)
            a.kind = 2
            wait_for("take_view")
            wait(0)
            compare(s.count, 4)
            compare(a.wave_aspect, before)
        }

        function test_seek_data() {
            // x in take-view coordinates.
            return [
                { tag: "left end of the waveforms", start: 0.5, span: 0.25, x: 184, f: 0.5 },
                { tag: "middle", start: 0.5, span: 0.25, x: 184 + 839 / 2, f: 0.625 },
                { tag: "right end", start: 0.5, span: 0.25, x: 1039 - 16 - 1, f: 0.75 },
                { tag: "whole recording", start: 0, span: 1, x: 184 + 839 / 4, f: 0.25 },
                { tag: "past the end of the recording", start: 0.9, span: 0.25, x: 1000,
                  f: 1 },
                { tag: "on the ruler band", start: 0, span: 1, x: 184 + 839 / 2, y: 10,
                  f: 0.5 },
            ]
        }
        function test_seek(d) {
            const a = recording()
            three_lanes(a)
            a.wave_start = d.start
            a.wave_span = d.span
            const s = spy("video_seek")
            unfocus_keys()
            const v = n("take_view")
            mousePress(v, d.x, d.y === undefined ? 200 : d.y)
            mouseRelease(v, d.x, d.y === undefined ? 200 : d.y)
            compare(s.count, 1, "a press seeks, a release does not")
            // The pointer stands on whole pixels: one pixel is span / 839 of the recording.
            fuzzyCompare(s.signalArguments[0][0], d.f, d.span / 839 + 1e-6)
            verify(key_focused(), "focus back to the key handler")
        }

        function test_drag_and_headers() {
            const a = recording()
            three_lanes(a)
            a.wave_start = 0.5
            a.wave_span = 0.25
            const s = spy("video_seek")
            const v = n("take_view")
            mousePress(v, 300, 200)
            mouseMove(v, 1200, 200)
            mouseMove(v, 20, 200)
            mouseRelease(v, 20, 200)
            compare(s.count, 3)
            compare([s.signalArguments[1][0], s.signalArguments[2][0]], [0.75, 0.5])
            mouseClick(v, 100, 200)
            compare(s.count, 3, "a click on a lane header does not seek")
        }

        function test_playhead_data() {
            return [
                { tag: "inside", start: 0.5, span: 0.25, pos: 0.625, shown: true, u: 0.5 },
                { tag: "at the start", start: 0.5, span: 0.25, pos: 0.5, shown: true, u: 0 },
                { tag: "before", start: 0.5, span: 0.25, pos: 0.4, shown: false },
                { tag: "after", start: 0.5, span: 0.25, pos: 0.8, shown: false },
                { tag: "no span, at the start", start: 0.3, span: 0, pos: 0.3, shown: true,
                  u: 0 },
                { tag: "no span, elsewhere", start: 0.3, span: 0, pos: 0.31, shown: false },
                { tag: "not a number", start: 0, span: 1, pos: NaN, shown: false },
            ]
        }
        function test_playhead(d) {
            const a = recording()
            a.wave_start = d.start
            a.wave_span = d.span
            a.position = d.pos
            const p = n("playhead")
            compare(p.visible, d.shown)
            if (d.shown) compare(rect(p), [183 + 839 * d.u, 44 + 20, 2, 565 - 44])
        }

        function test_lane_rows() {
            const a = recording()
            // Track 2 switched off: the rows show tracks 1 and 3 and report their own tracks.
            LoupeStandIn.set_lanes(a, [lane(0, "Mix L"),
                                       lane(2, "Lav 1 with a very long name that cannot fit",
                                            { audible: false, solo: false,
                                              take: "48 kHz · 24 bit · 8 tracks · poly WAV" })])
            const l1 = n("lane_1")
            const number = l1.children[0].children[0].children[0].children[0]
            compare(number.objectName, "lane_number")
            compare(number.text, "3")
            const mutes = spy("track_mute")
            const solos = spy("track_solo")
            const m = l1.children[0].children[0].children[2].children[0]
            const so = l1.children[0].children[0].children[2].children[1]
            compare([m.objectName, so.objectName], ["mute", "solo"])
            compare([Probe.role(m), Probe.role(so)], [0x2C, 0x2C], "check boxes")
            compare(Probe.role(number), 0x29, "the texts are text")
            compare(Probe.role(n("no_lanes_icon")), 0x28, "an image")
            mouseClick(m, 11, 10)
            mouseClick(so, 11, 10)
            compare(mutes.signalArguments[0][0], 2)
            compare(solos.signalArguments[0][0], 2)
            compare(m.on, false, "the switch waits for the controller")
            compare(m.label, "Mute Lav 1 with a very long name that cannot fit")
            compare(so.label, "Solo Lav 1 with a very long name that cannot fit")
            const wave = l1.children[1].children[1]
            compare(wave.objectName, "waveform")
            compare(wave.opacity, 0.3)
            compare(n("lane_0").children[1].children[1].opacity, 1)
            compare([wave.x, wave.y, wave.width, wave.height],
                    [8, 4, 1039 - 216, l1.height - 8])
            const name = l1.children[0].children[0].children[0].children[1]
            compare(name.objectName, "lane_name")
            verify(name.truncated, "a long name is elided")
            compare(name.width, 136 - number.width - 8)
            const format = l1.children[0].children[0].children[1]
            compare(format.width, 136)
            LoupeStandIn.set_lanes(a, [lane(0, "Mix L"), lane(2, "Lav 1", { muted: true })])
            compare(m.on, true)
            compare(m.color, Theme.danger)
        }

        function test_shots() {
            for (const dark of [true, false]) {
                Theme.dark = dark
                const a = recording()
                a.file_name = "ZOOM0004_Tr1.WAV"
                a.clip_info = "48 kHz · 24 bit · 3 tracks · 00:04:10"
                a.time_text = "00:01:02 / 00:04:10"
                LoupeStandIn.set_strip_cells(a, [cell(0), cell(1)])
                const w = a.wave_width
                const path = "M0 50L" + w * 0.1 + " 20L" + w * 0.3 + " 8L" + w * 0.5 + " 30L"
                    + w * 0.7 + " 12L" + w + " 50L" + w * 0.7 + " 88L" + w * 0.5 + " 70L"
                    + w * 0.3 + " 92L" + w * 0.1 + " 80Z"
                LoupeStandIn.set_lanes(a, [lane(0, "Mix L", { wave_path: path }),
                                           lane(1, "Boom", { wave_path: path, muted: true,
                                                             audible: false }),
                                           lane(2, "Lav 1", { wave_path: path, solo: true })])
                LoupeStandIn.set_ruler(a, [tick("0:00", 0), tick("1:00", 0.24),
                                           tick("2:00", 0.48), tick("3:00", 0.72),
                                           tick("4:00", 0.96)])
                a.position = 0.25
                wait()
                Probe.shot(win.contentItem, "loupe_recording_" + (dark ? "dark" : "light"))
                LoupeStandIn.release_all()
            }
        }
    }
}
