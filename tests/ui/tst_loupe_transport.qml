import QtQuick
import QtTest
import KorvelTest
import Korvel

// The loupe's transport bar driven as the controller drives it: its presence, its layout at the
// window's and at its own minimum width, what each control writes, which callback it raises
// with which value, and which controls hand the focus back to the key handler.
Item {
    id: root
    width: 100
    height: 100

    LoupeTestCase {
        id: t
        name: "LoupeTransport"

        function clip(w) {
            const a = make(w, 900)
            a.kind = 1
            a.file_count = 4
            a.time_text = "00:01:05 / 00:12:30"
            wait_for("transport_bar")
            return a
        }
        function click(name) {
            const it = n(name)
            mouseClick(it, it.width / 2, it.height / 2)
        }
        function x_in_bar(name) { return rect(n(name))[0] - rect(n("transport_bar"))[0] }

        function test_present_for_clips_and_recordings() {
            const a = make(1440, 900)
            compare(n("transport_bar"), null)
            a.loop_on = true
            a.kind = 2
            const bar = wait_for("transport_bar")
            compare(rect(bar), [0, 44 + 565, 1039, 84])
            compare(n("loop").checked, true, "the bar shows the settings as they stand")
            a.kind = 1
            compare(n("transport_bar"), bar, "the same bar from clip to clip")
            a.kind = 0
            wait_for("transport_bar", true)
        }

        function test_layout_data() {
            return [
                { tag: "one line at its narrowest", w: 702 + 401, bar: 702, tail: 0 },
                { tag: "wide", w: 1440, bar: 1039, tail: 0 },
                { tag: "two lines at the window's minimum", w: 900, bar: 499, tail: 48 },
            ]
        }
        function test_layout(d) {
            clip(d.w)
            const W = d.bar
            const bar = n("transport_bar")
            compare(bar.width, W)
            compare(bar.height, 84 + d.tail)
            compare(rect(n("position_bar")).slice(2), [W - 32, 16])
            compare(x_in_bar("position_bar"), 16)
            compare(x_in_bar("time_display"), 16)
            compare(x_in_bar("volume") + 110, W - 16)
            compare(x_in_bar("sound"), W - 166)
            compare(x_in_bar("loop"), W - 206)
            compare(x_in_bar("speed"), W - 298)
            // The cluster sits centred between the time display and the speed selector, or the
            // right margin on two lines.
            const left = x_in_bar("start") - (16 + 220)
            const right = (d.tail ? W - 16 : W - 298) - (x_in_bar("next_file") + 28)
            compare(left, right)
            verify(left >= 12)
            compare(x_in_bar("play") - x_in_bar("start"), 40)
            const top = rect(bar)[1]
            compare(rect(n("play"))[1] - top, 24)
            compare(rect(n("start"))[1] - top, 30)
            compare(rect(n("speed"))[1] - top, 28 + d.tail)
            compare(rect(n("loop"))[1] - top, 30 + d.tail)
            compare(rect(n("volume"))[1] - top, 36 + d.tail)
            // The stage gives the bar its height; the filmstrip stays under it.
            compare(rect(n("strip_rule"))[1], top + bar.height)
            // Every control lies inside the window and its main column.
            for (const name of ["time_display", "start", "play", "next_file", "speed", "loop", "sound", "volume"]) {
                const r = rect(n(name))
                verify(r[0] >= 0 && r[0] + r[2] <= d.w - 401 && r[1] >= 0 && r[1] + r[3] <= 900,
                       name + " inside the main column: " + JSON.stringify(r))
            }
        }

        // Each click: the property written (and its value after), the callback, its argument,
        // whether the focus comes back to the key handler.
        function test_controls_data() {
            return [
                { tag: "Start", name: "start", callback: "video_start", args: [], focus: true },
                { tag: "Play", name: "play", callback: "video_toggle", args: [], focus: true },
                { tag: "Next file", name: "next_file", callback: "video_next", args: [],
                  focus: true },
                { tag: "Loop", name: "loop", prop: "loop_on", value: true,
                  callback: "video_loop_changed", args: [true], focus: true },
                { tag: "Sound", name: "sound", prop: "audio_on", value: false,
                  callback: "video_audio_changed", args: [false], focus: true },
                { tag: "Time display", name: "time_display", prop: "tc_mode", value: true,
                  callback: "tc_mode_changed", args: [true], focus: false },
            ]
        }
        function test_controls(d) {
            const a = clip(1440)
            const s = spy(d.callback)
            let seen = null
            if (d.prop) a[d.callback].connect(() => { seen = a[d.prop] })
            unfocus_keys()
            click(d.name)
            compare(s.count, 1)
            compare(s.signalArguments[0].length, d.args.length)
            for (let i = 0; i < d.args.length; ++i) compare(s.signalArguments[0][i], d.args[i])
            if (d.prop) {
                compare(a[d.prop], d.value)
                compare(seen, d.value, "written before the callback")
            }
            compare(key_focused(), d.focus, "focus back to the key handler")
        }

        function test_loop_twice_and_sound_labels() {
            const a = clip(1440)
            const loops = spy("video_loop_changed")
            click("loop")
            verify(n("loop").checked)
            click("loop")
            compare([loops.signalArguments[0][0], loops.signalArguments[1][0]], [true, false])
            verify(!n("loop").checked)
            compare(n("sound").label, "Mute")
            compare(n("sound").icon, "speaker")
            click("sound")
            compare(n("sound").label, "Play audio")
            compare(n("sound").icon, "speaker_muted")
            // A change made elsewhere (the View tab) shows at once and raises nothing.
            const sounds = spy("video_audio_changed")
            a.audio_on = true
            compare(n("sound").label, "Mute")
            compare(sounds.count, 0)
        }

        function test_play_follows_playing() {
            const a = clip(1440)
            compare(Probe.name(n("play")), "Play")
            a.playing = true
            compare(Probe.name(n("play")), "Pause")
            const s = spy("video_toggle")
            verify(Probe.press(n("play")))
            compare(s.count, 1)
            compare(a.playing, true, "the bar leaves playing to the controller")
        }

        // A clip that does not open: Play is disabled, in both themes, and raises nothing.
        function test_play_disabled_for_a_clip_that_cannot_play() {
            const a = clip(1440)
            a.can_play = false
            const s = spy("video_toggle")
            verify(!n("play").enabled)
            click("play")
            compare(s.count, 0)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(n("play").color, Theme.control))
                verify(Qt.colorEqual(n("play").children[0].color, Theme.text_disabled))
            }
            Theme.dark = false
            a.can_play = true
            verify(n("play").enabled)
            click("play")
            compare(s.count, 1)
        }

        function test_bars_data() {
            return [
                { tag: "position, far left", name: "position_bar", at: 0, callback: "video_seek",
                  value: 0, focus: true },
                { tag: "position, middle", name: "position_bar", at: 0.5,
                  callback: "video_seek", value: 0.5, focus: true },
                { tag: "volume, far left", name: "volume", at: 0, prop: "volume",
                  callback: "video_volume_changed", value: 0, focus: false },
                { tag: "volume, a quarter", name: "volume", at: 0.25, prop: "volume",
                  callback: "video_volume_changed", value: 0.25, focus: false },
            ]
        }
        function test_bars(d) {
            const a = clip(1440)
            const s = spy(d.callback)
            unfocus_keys()
            const bar = n(d.name)
            mousePress(bar, bar.width * d.at, 8)
            mouseRelease(bar, bar.width * d.at, 8)
            compare(s.count, 1)
            // The pointer stands on whole pixels.
            fuzzyCompare(s.signalArguments[0][0], d.value, 1 / bar.width)
            if (d.prop) compare(a[d.prop], s.signalArguments[0][0])
            else compare(a.position, 0, "the position bar leaves position to the controller")
            compare(key_focused(), d.focus)
        }

        function test_drag_beyond_the_bar_ends() {
            const a = clip(1440)
            const s = spy("video_seek")
            const bar = n("position_bar")
            mousePress(bar, bar.width / 2, 8)
            mouseMove(bar, bar.width + 80, 8)
            mouseMove(bar, -50, 30)
            mouseRelease(bar, -50, 30)
            compare(s.count, 3)
            compare([s.signalArguments[1][0], s.signalArguments[2][0]], [1, 0])
            const v = spy("video_volume_changed")
            const vol = n("volume")
            mousePress(vol, 50, 8)
            mouseMove(vol, 400, 8)
            mouseRelease(vol, 400, 8)
            compare(v.signalArguments[v.count - 1][0], 1)
            compare(a.volume, 1)
            compare(a.audio_on, true, "the volume leaves the sound switch alone")
        }

        function test_speed() {
            const a = clip(1440)
            const s = spy("video_speed_changed")
            const dd = n("speed")
            compare(dd.current_value, "1×")
            unfocus_keys()
            dd.open_popup()
            tryVerify(() => dd.popup_open)
            dd.pick(3)
            compare(a.speed_index, 3)
            compare(s.signalArguments[0][0], 3)
            verify(key_focused())
            dd.pick(3)
            compare(s.count, 2, "the entry already selected still reports")
            a.speed_index = 0
            compare(dd.current_value, "½×", "a change made elsewhere shows")
            compare(s.count, 2)
        }

        function test_accessibility_data() {
            return [
                { tag: "position", name: "position_bar", role: 0x33, label: "Position" },
                { tag: "time display", name: "time_display", role: 0x2B, label: "Time display" },
                { tag: "time text", name: "time_text", role: 0x29,
                  label: "00:01:05 / 00:12:30" },
                { tag: "start", name: "start", role: 0x2B, label: "Start" },
                { tag: "play", name: "play", role: 0x2B, label: "Play" },
                { tag: "next file", name: "next_file", role: 0x2B, label: "Next file" },
                { tag: "speed", name: "speed", role: 0x2E },
                { tag: "loop", name: "loop", role: 0x2B, label: "Loop" },
                { tag: "sound", name: "sound", role: 0x2B, label: "Mute" },
                { tag: "volume", name: "volume", role: 0x33, label: "Volume" },
            ]
        }
        function test_accessibility(d) {
            const a = clip(1440)
            a.position = 0.25
            const it = n(d.name)
            compare(Probe.role(it), d.role)
            if (d.label !== undefined) compare(Probe.name(it), d.label)
            if (d.role === 0x33) {
                compare([Probe.minimum(it), Probe.maximum(it)], [0, 1])
                compare(Probe.value(it), d.name === "volume" ? a.volume : 0.25)
            }
        }

        function test_play_icon_is_an_unlabelled_image() {
            clip(1440)
            compare(Probe.child_roles(n("play")), [0x28])
            compare(Probe.child_roles(n("start")), [0x28])
        }

        function test_time_display_without_a_clip() {
            const a = clip(1440)
            a.time_text = ""
            const s = spy("tc_mode_changed")
            click("time_display")
            click("time_display")
            compare([s.signalArguments[0][0], s.signalArguments[1][0]], [true, false])
            compare(n("time_text").color, Theme.text_secondary)
        }

        function test_shots() {
            for (const dark of [true, false]) {
                Theme.dark = dark
                const a = clip(1440)
                a.file_name = "A001_C003.MOV"
                a.clip_info = "1920 × 1080 · 25 fps · 00:12:30"
                a.badge_text = "MOV"
                a.preview = Probe.image(1920, 1080, "#3c6e50")
                a.frame_w = 1920
                a.frame_h = 1080
                a.position = 0.3
                a.loop_on = true
                a.strip_list = true
                LoupeStandIn.set_strip_cells(a, [cell(0), cell(1), cell(2), cell(3)])
                wait()
                Probe.shot(win.contentItem, "loupe_clip_list_" + (dark ? "dark" : "light"))
                resize(900, 560)
                a.strip_list = false
                wait()
                Probe.shot(win.contentItem, "loupe_clip_narrow_" + (dark ? "dark" : "light"))
                LoupeStandIn.release_all()
            }
        }
    }
}
