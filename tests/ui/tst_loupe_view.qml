import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's View tab driven as the controller drives it: which sections a kind shows with
// which open flags, the panel's size and positions, what each control writes and which callback
// it raises (once per user action, with the value already written), and the shared settings of
// the transport bar and the stage's zoom control.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeView"

        readonly property var view_callbacks: [
            "zoom_changed", "clip_mode_changed", "histogram_rgb_changed", "video_speed_changed",
            "video_loop_changed", "video_audio_changed", "wave_changed", "track_on",
            "track_mute", "track_solo", "side_tab_changed"]
        readonly property var elements: [
            "playback_header", "playback_section", "waveform_header", "waveform_section",
            "tracks_header", "tracks_section", "zoom_header", "zoom_section",
            "histogram_section", "clip_header", "clip_section"]

        function view(kind, flags) {
            const a = make(1440, 1400)
            for (const k in flags) a[k] = flags[k]
            a.kind = kind
            win.show_tab(2)
            wait_for("view_panel")
            return a
        }
        function click(name) {
            const it = n(name)
            verify(it !== null, name + " exists")
            mouseClick(it, it.width / 2, it.height / 2)
        }
        // Positioners place their items before the next frame.
        function settle() { waitForRendering(win.contentItem) }
        function present() { return elements.filter((e) => n(e) !== null) }
        function y_in_panel(name) { return rect(n(name))[1] - rect(n("view_panel"))[1] }
        function spies() {
            const out = {}
            for (const c of view_callbacks) out[c] = spy(c)
            return out
        }
        function counts(s) {
            const out = {}
            for (const c in s) if (s[c].count > 0) out[c] = s[c].count
            return out
        }
        // Clicks the step `i` of a StepSlider.
        function step(name, i) {
            const s = n(name)
            mouseClick(s, Math.min(i * s.step, s.width - 1), 10)
        }

        function test_presence_data() {
            const all = { playback_open: true, waveform_open: true, tracks_open: true,
                          zoom_open: true, clip_open: true }
            const shut = { playback_open: false, waveform_open: false, tracks_open: false,
                           zoom_open: false, clip_open: false }
            return [
                { tag: "photo", kind: 0, flags: all,
                  shown: ["zoom_header", "zoom_section", "histogram_section", "clip_header",
                          "clip_section"] },
                { tag: "clip", kind: 1, flags: all,
                  shown: ["playback_header", "playback_section", "zoom_header", "zoom_section",
                          "histogram_section", "clip_header", "clip_section"] },
                { tag: "recording", kind: 2, flags: all,
                  shown: ["playback_header", "playback_section", "waveform_header",
                          "waveform_section", "tracks_header", "tracks_section"] },
                { tag: "another kind counts as a clip", kind: 7, flags: all,
                  shown: ["playback_header", "playback_section", "zoom_header", "zoom_section",
                          "histogram_section", "clip_header", "clip_section"] },
                { tag: "photo, all closed", kind: 0, flags: shut,
                  shown: ["zoom_header", "histogram_section", "clip_header"] },
                { tag: "clip, playback and zoom closed", kind: 1,
                  flags: { playback_open: false, zoom_open: false },
                  shown: ["playback_header", "zoom_header", "histogram_section", "clip_header",
                          "clip_section"] },
                { tag: "recording, all closed", kind: 2, flags: shut,
                  shown: ["playback_header", "waveform_header", "tracks_header"] },
                { tag: "recording, tracks closed", kind: 2, flags: { tracks_open: false },
                  shown: ["playback_header", "playback_section", "waveform_header",
                          "waveform_section", "tracks_header"] },
            ]
        }
        function test_presence(d) {
            view(d.kind, d.flags)
            compare(present(), d.shown)
            settle()
            // Stacked from 12 px down, 8 px apart, each at x 12 and 376 wide.
            let y = 12
            for (const e of d.shown) {
                compare(y_in_panel(e), y, e + " y")
                compare(rect(n(e))[0] - rect(n("view_panel"))[0], 12, e + " x")
                compare(n(e).width, 376, e + " width")
                y += n(e).height + 8
            }
            compare(n("view_panel").implicitHeight, y - 8 + 12)
        }

        function test_heights_data() {
            return [
                { tag: "recording, all closed", kind: 2,
                  flags: { playback_open: false, waveform_open: false, tracks_open: false },
                  name: "view_panel", h: 124 },
                { tag: "Playback body", kind: 1, name: "playback_section", h: 112 },
                { tag: "Tracks with two rows", kind: 2, lanes: 2, name: "tracks_section", h: 64 },
                { tag: "Tracks without a track", kind: 2, lanes: 0, name: "tracks_section", h: 8 },
                { tag: "Waveform body", kind: 2, name: "waveform_section", h: 32 + 12 + 36 + 8 },
                { tag: "Zoom body", kind: 0, name: "zoom_section", h: 36 + 8 + 28 + 8 },
                { tag: "Histogram with its plot and caption", kind: 0, name: "histogram_section",
                  h: 28 + 8 + 223.625 + 8 + 13 },
                { tag: "Highlights and shadows body", kind: 0, name: "clip_section", h: 100 },
            ]
        }
        function test_heights(d) {
            const a = view(d.kind, d.flags || {})
            if (d.lanes !== undefined) {
                const l = []
                for (let i = 0; i < d.lanes; ++i) l.push(lane(i, "Track " + (i + 1)))
                LoupeStandIn.set_all_lanes(a, l)
            }
            settle()
            const it = n(d.name)
            if (d.name === "view_panel") compare(it.implicitHeight, d.h)
            else compare(it.height, d.h)
        }

        function test_playback_rows() {
            view(1)
            const s = n("playback_section")
            const top = rect(s)[1]
            compare(rect(n("speed_row")).slice(1), [top, 368, 32])
            compare(rect(n("speed_row"))[0] - rect(s)[0], 8)
            compare(rect(n("view_speed"))[0] - rect(n("speed_row"))[0], 92)
            compare(n("view_speed").width, 110)
            compare(rect(n("view_loop"))[1] - top, 40)
            compare(rect(n("view_audio"))[1] - top, 76)
            compare(n("view_loop").width, 368)
            // A fresh window: "1×", no loop, sound on.
            compare(n("view_speed").current_value, "1×")
            compare(n("view_loop").checked, false)
            compare(n("view_audio").checked, true)
        }

        function test_toggles_raise_nothing() {
            const a = view(1)
            const s = spies()
            click("playback_header")
            compare(a.playback_open, false)
            wait_for("playback_section", true)
            click("zoom_header")
            click("clip_header")
            compare([a.zoom_open, a.clip_open], [false, false])
            settle()
            compare(y_in_panel("histogram_section"), 12 + 28 + 8 + 28 + 8, "moved up")
            click("playback_header")
            wait_for("playback_section")
            compare(counts(s), {})
            // The flags live in the window: a change made elsewhere shows in the header.
            a.zoom_open = true
            compare(n("zoom_header").expanded, true)
            wait_for("zoom_section")
            // The headers carry their open state to assistive technology.
            compare(Probe.role(n("zoom_header")), 0x2B)
            compare(Probe.name(n("zoom_header")), "Zoom")
            verify(Probe.expandable(n("zoom_header")))
            compare(Probe.expanded(n("zoom_header")), true)
            compare(Probe.expanded(n("clip_header")), false)
            verify(Probe.press(n("clip_header")))
            compare(a.clip_open, true)
            // Leaving the tab and coming back keeps the flags.
            win.show_tab(0)
            wait_for("view_panel", true)
            a.kind = 2
            win.show_tab(2)
            wait_for("view_panel")
            compare(present(), ["playback_header", "playback_section", "waveform_header",
                                "waveform_section", "tracks_header", "tracks_section"])
            compare(counts(s), { side_tab_changed: 2 })
        }

        function test_kind_change_rebuilds_at_once() {
            const a = view(0)
            a.zoom_open = false
            a.kind = 2
            compare(present(), ["playback_header", "playback_section", "waveform_header",
                                "waveform_section", "tracks_header", "tracks_section"])
            a.kind = 1
            compare(present(), ["playback_header", "playback_section", "zoom_header",
                                "histogram_section", "clip_header", "clip_section"])
        }

        // Each control: the property it writes and its value after, the callback and its
        // arguments (read back from the window when raised, to see the write came first).
        function test_controls_data() {
            return [
                { tag: "Loop", kind: 1, name: "view_loop", prop: "loop_on", value: true,
                  callback: "video_loop_changed", args: [true] },
                { tag: "Play audio", kind: 1, name: "view_audio", prop: "audio_on", value: false,
                  callback: "video_audio_changed", args: [false] },
                { tag: "Zoom", kind: 0, name: "view_zoom", prop: "zoomed", value: true,
                  callback: "zoom_changed", args: [] },
                { tag: "Lock scrolling while zoomed", kind: 0, zoomed: true, name: "lock_scroll",
                  prop: "lock_scroll", value: true, callback: null },
                { tag: "Lock scrolling while not zoomed", kind: 0, name: "lock_scroll",
                  prop: "lock_scroll", value: false, callback: null },
                { tag: "Show blown highlights", kind: 0, name: "clip_choice_1", prop: "clip_mode",
                  value: 1, callback: "clip_mode_changed", args: [1] },
                { tag: "Show lost shadow detail", kind: 1, name: "clip_choice_2",
                  prop: "clip_mode", value: 2, callback: "clip_mode_changed", args: [2] },
                { tag: "Off, already checked", kind: 0, name: "clip_choice_0", prop: "clip_mode",
                  value: 0, callback: "clip_mode_changed", args: [0] },
            ]
        }
        function test_controls(d) {
            const a = view(d.kind, d.zoomed ? { zoomed: true } : {})
            const s = spies()
            let seen = null
            if (d.callback) a[d.callback].connect(() => { seen = a[d.prop] })
            click(d.name)
            compare(a[d.prop], d.value)
            const expected = {}
            if (d.callback) expected[d.callback] = 1
            compare(counts(s), expected)
            if (d.callback) {
                compare(Array.from(s[d.callback].signalArguments[0]), d.args)
                compare(seen, d.value, "written before the callback")
            }
        }

        function test_playback_and_transport_in_step() {
            const a = view(1)
            wait_for("transport_bar")
            const s = spies()
            click("view_loop")
            compare(n("loop").checked, true, "the transport bar shows it")
            click("loop")
            compare(n("view_loop").checked, false, "and the reverse")
            click("view_audio")
            compare(n("sound").label, "Play audio")
            click("sound")
            compare(n("view_audio").checked, true)
            compare(counts(s), { video_loop_changed: 2, video_audio_changed: 2 })
            compare(Array.from(s.video_loop_changed.signalArguments.map((x) => x[0])),
                    [true, false])
            // Speed: a pick here shows in the bar; the same entry again still reports.
            const dd = n("view_speed")
            dd.open_popup()
            tryVerify(() => dd.popup_open)
            dd.pick(2)
            compare(a.speed_index, 2)
            compare(n("speed").current_value, "2×")
            dd.pick(2)
            compare(s.video_speed_changed.count, 2)
            n("speed").pick(0)
            compare(dd.current_value, "½×")
            compare(s.video_speed_changed.count, 3, "one callback per action")
            // Collapsing and expanding keeps every setting.
            click("playback_header")
            click("playback_header")
            wait_for("view_speed")
            compare([n("view_speed").current_value, n("view_loop").checked,
                     n("view_audio").checked], ["½×", false, true])
        }

        function test_waveform() {
            const a = view(2)
            const s = spies()
            const seg = n("wave_scale")
            compare(rect(seg)[0] - rect(n("scale_row"))[0], 92)
            compare(rect(n("wave_zoom"))[0] - rect(n("scale_row"))[0], 92)
            compare(n("wave_zoom").width, 264)
            compare(rect(n("wave_zoom_row"))[1] - rect(n("scale_row"))[1], 32 + 12)
            let db = null
            a.wave_changed.connect(() => { db = a.wave_db })
            mouseClick(seg, seg.width * 0.75, 16)
            compare([a.wave_db, db, s.wave_changed.count], [true, true, 1])
            mouseClick(seg, seg.width * 0.75, 16)
            compare([a.wave_db, s.wave_changed.count], [true, 2], "dB twice raises twice")
            step("wave_zoom", 0)
            compare(s.wave_changed.count, 2, "the same step raises nothing")
            let z = null
            a.wave_changed.connect(() => { z = a.wave_zoom })
            step("wave_zoom", 3)
            compare([a.wave_zoom, z, s.wave_changed.count], [3, 3, 3], "1× to 8× at once")
            a.wave_db = false
            a.wave_zoom = 1
            compare([seg.current_index, n("wave_zoom").value], [0, 1], "changes made elsewhere")
            compare(counts(s), { wave_changed: 3 })
        }

        function test_tracks() {
            const a = view(2)
            // The model's order is not the tracks': every callback carries the lane's track.
            LoupeStandIn.set_all_lanes(a, [lane(3, "Boom", { on: true, muted: true }),
                                           lane(0, "Lav", { on: false, solo: true })])
            settle()
            const r0 = n("track_row_0"), r1 = n("track_row_1")
            compare(rect(r1)[1] - rect(r0)[1], 30)
            compare(rect(r0)[0] - rect(n("tracks_section"))[0], 8)
            const kid = (row, name) => Array.from(row.children)
                                             .filter((c) => c.objectName === name)[0]
            const x = (name) => rect(kid(r0, name))[0] - rect(r0)[0]
            compare([x("track_check"), x("track_number"), x("track_name"), x("track_mute"),
                     x("track_solo")], [0, 24, 50, 316, 346])
            compare(kid(r0, "track_number").text, "4")
            compare(kid(r1, "track_number").text, "1")
            compare(kid(r0, "track_name").width, 258)
            compare(Probe.name(kid(r0, "track_check")), "Show and play Boom")
            compare(Probe.name(kid(r0, "track_mute")), "Mute Boom")
            compare(Probe.name(kid(r1, "track_solo")), "Solo Lav")
            compare([Probe.checked(kid(r0, "track_check")), Probe.checked(kid(r1, "track_check"))],
                    [true, false])
            compare(kid(r0, "track_mute").color, Theme.danger)
            compare(kid(r1, "track_solo").color, Theme.success)
            const s = spies()
            const c = kid(r0, "track_check")
            mouseClick(c, 8, 13)
            compare(Array.from(s.track_on.signalArguments[0]), [3, false])
            verify(Probe.press(kid(r1, "track_check")))
            compare(Array.from(s.track_on.signalArguments[1]), [0, true])
            compare(Probe.checked(kid(r0, "track_check")), true, "the row changes nothing itself")
            click_in(kid(r0, "track_mute"))
            click_in(kid(r1, "track_solo"))
            compare(Array.from(s.track_mute.signalArguments[0]), [3])
            compare(Array.from(s.track_solo.signalArguments[0]), [0])
            mouseClick(kid(r0, "track_name"), 20, 13)
            compare(counts(s), { track_on: 2, track_mute: 1, track_solo: 1 })
            // A new model shows at once.
            LoupeStandIn.set_all_lanes(a, [lane(3, "Boom", { on: false })])
            compare(Probe.checked(kid(n("track_row_0"), "track_check")), false)
            compare(n("track_row_1"), null)
        }
        function click_in(it) { mouseClick(it, it.width / 2, it.height / 2) }

        function test_zoom() {
            const a = view(0)
            const s = spies()
            compare([n("view_zoom").checked, n("zoom_slider").value, n("lock_scroll").enabled],
                    [false, 3, false])
            compare(rect(n("zoom_slider"))[0] - rect(n("zoom_row"))[0], n("view_zoom").width + 12)
            compare(n("zoom_slider").width, 368 - 12 - n("view_zoom").width)
            step("zoom_slider", 3)
            compare([a.zoomed, s.zoom_changed.count], [false, 0], "the same step does nothing")
            let seen = null
            a.zoom_changed.connect(() => { seen = [a.zoom_step, a.zoomed] })
            step("zoom_slider", 4)
            compare([a.zoom_step, a.zoomed, a.zoom], [4, true, 2])
            compare(seen, [4, true], "both written before the callback")
            compare(n("view_zoom").checked, true)
            compare(n("lock_scroll").enabled, true)
            compare(n("zoom_control").percent, 200, "the stage's zoom control follows")
            click("view_zoom")
            compare([a.zoomed, a.zoom_step], [false, 4], "unchecking keeps the step")
            compare(s.zoom_changed.count, 2)
            // The stage's control writes the same settings: the section follows, silently.
            a.zoomed = true
            a.zoom_step = 6
            compare([n("view_zoom").checked, n("zoom_slider").value], [true, 6])
            compare(s.zoom_changed.count, 2)
        }

        function test_zoom_notice_data() {
            return [
                { tag: "zoomed on a preview", zoomed: true, preview: true, w: 960, shown: true },
                { tag: "no frame size yet", zoomed: true, preview: true, w: 0, shown: true },
                { tag: "not zoomed", zoomed: false, preview: true, w: 960, shown: false },
                { tag: "a full-size picture", zoomed: true, preview: false, w: 960, shown: false },
            ]
        }
        function test_zoom_notice(d) {
            const a = view(0, { zoomed: d.zoomed })
            a.frame_w = d.w
            a.zoom_from_preview = d.preview
            settle()
            const notice = n("zoom_notice")
            compare(notice !== null, d.shown)
            if (!d.shown) {
                compare(n("zoom_section").height, 80)
                return
            }
            compare(notice.text, "No full-size JPEG: zoom enlarges the " + d.w + " px preview.")
            compare(notice.color, Theme.warning)
            compare(notice.width, 368)
            compare(n("zoom_section").height, 80 + notice.height + 8)
            compare(rect(notice)[1] - rect(n("lock_scroll"))[1], 28 + 8)
        }

        function test_histogram() {
            const a = view(0)
            const s = spies()
            const sec = n("histogram_section")
            compare(rect(n("histogram_toggle")).slice(2), [80, 20])
            compare(rect(n("histogram_toggle"))[0] - rect(sec)[0], 292)
            compare(rect(n("histogram_plot")), [rect(sec)[0], rect(sec)[1] + 36, 376, 223.625])
            compare(n("histogram_hint").text, "The histogram appears once the image has loaded.")
            compare(n("histogram_curve_0"), null, "nothing drawn without a histogram")
            // RGB with an empty luminosity curve: the choice is stored, nothing drawn.
            a.histogram_red = "M0 150L128 0L255 150Z"
            const toggle = n("histogram_toggle")
            mouseClick(toggle, 60, 10)
            compare([a.histogram_rgb, s.histogram_rgb_changed.count], [true, 1])
            compare(n("histogram_curve_0"), null)
            mouseClick(toggle, 60, 10)
            compare(s.histogram_rgb_changed.count, 2, "the mode already shown reports again")
            compare(s.histogram_rgb_changed.signalArguments[1][0], true)
            a.histogram_luma = "M0 150L128 0L255 150Z"
            a.histogram_green = "M0 150L64 20L255 150Z"
            a.histogram_blue = "M0 150L200 40L255 150Z"
            wait_for("histogram_hint", true)
            settle()
            compare(sec.height, 28 + 8 + 223.625)
            const red = n("histogram_curve_0")
            compare([red.fill, n("histogram_curve_2").fill], [Qt.color("#ff453a"),
                                                               Qt.color("#0a84ff")])
            compare(rect(n("histogram_area")).slice(2), [368, 215.625])
            compare(rect(n("histogram_area"))[0] - rect(n("histogram_plot"))[0], 4)
            // The 256 × 150 path box fills the drawing area, scaled by 1.4375 both ways.
            const corner = red.mapToItem(n("histogram_area"), 256, 150)
            compare([corner.x, corner.y], [368, 215.625])
            const origin = red.mapToItem(n("histogram_area"), 0, 0)
            compare([origin.x, origin.y], [0, 0])
            mouseClick(toggle, 20, 10)
            compare([a.histogram_rgb, s.histogram_rgb_changed.signalArguments[2][0]],
                    [false, false])
            compare(n("histogram_curve_1"), null, "one luminosity curve")
            compare(n("histogram_curve_0").fill, Theme.text_secondary)
            // The header's open state is the section's own, and lost with it.
            click("histogram_header")
            wait_for("histogram_plot", true)
            settle()
            compare(sec.height, 28)
            compare(a.zoom_open && a.clip_open, true)
            compare(counts(s), { histogram_rgb_changed: 3 })
            a.kind = 2
            wait_for("histogram_section", true)
            a.kind = 0
            wait_for("histogram_plot")
            compare(Probe.name(n("histogram_header")), "Histogram")
        }

        function test_clip_modes_follow_the_window() {
            const a = view(0)
            compare([0, 1, 2].map((i) => n("clip_choice_" + i).checked), [true, false, false])
            a.clip_mode = 2
            compare([0, 1, 2].map((i) => n("clip_choice_" + i).checked), [false, false, true])
            compare(y_in_panel("clip_choice_1") - y_in_panel("clip_choice_0"), 36)
            compare(n("clip_choice_0").width, 368)
            compare(Probe.role(n("clip_choice_2")), 0x2D)
            verify(Probe.press(n("clip_choice_1")))
            compare(a.clip_mode, 1)
        }

        // Pictures of the tab for looking at them (written only with KORVEL_UI_SHOTS).
        function test_shots() {
            const luma = "M0 150L0 120L40 60L90 20L140 70L200 40L255 90L255 150Z"
            for (const dark of [true, false]) {
                Theme.dark = dark
                const mode = dark ? "dark" : "light"
                for (const [kind, what] of [[0, "photo"], [1, "clip"], [2, "recording"]]) {
                    const a = view(kind)
                    a.frame_w = 960
                    a.histogram_luma = luma
                    a.histogram_red = "M0 150L0 130L60 50L120 90L255 60L255 150Z"
                    a.histogram_green = "M0 150L0 110L80 30L160 80L255 100L255 150Z"
                    a.histogram_blue = "M0 150L0 140L100 70L180 20L255 120L255 150Z"
                    a.histogram_rgb = kind === 1
                    a.clip_mode = kind === 1 ? 1 : 0
                    if (kind === 0) {
                        a.zoomed = true
                        a.zoom_step = 5
                        a.zoom_from_preview = true
                    }
                    LoupeStandIn.set_all_lanes(a, [lane(0, "Boom", { muted: true }),
                                                   lane(1, "Lav 1", { solo: true }),
                                                   lane(2, "Lav 2", { on: false })])
                    settle()
                    Probe.shot(n("side_column"), "loupe_view_" + what + "_" + mode)
                    LoupeStandIn.release_all()
                }
            }
            Theme.dark = false
        }
    }
}
