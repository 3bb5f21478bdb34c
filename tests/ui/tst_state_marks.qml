import QtQuick
import QtTest
import KorvelTest
import Korvel

// StateIcon and StateLabel.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: iconC; StateIcon {} }
    Component { id: labelC; StateLabel { width: 240; height: 28 } }

    TestCase {
        name: "StateMarks"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function glyph(w) {
            const slot = w.children[0]
            return slot.item !== undefined ? slot.item : slot.children[0].item
        }
        function caption(l) { return l.children[1] }
        function spinning(g) { return g.running !== undefined && g.source === undefined }

        function test_icon_tones_data() {
            return [
                { tag: "accent", tone: Tone.Accent, spinner: true },
                { tag: "success", tone: Tone.Success, source: "check_circle", role: "success" },
                { tag: "warning", tone: Tone.Warning, source: "pause", role: "warning" },
                { tag: "danger", tone: Tone.Danger, source: "cross_circle", role: "danger" },
                { tag: "muted", tone: Tone.Muted, source: "clock", role: "text_secondary" },
                { tag: "unknown", tone: 9, spinner: true },
            ]
        }
        function test_icon_tones(data) {
            const s = createTemporaryObject(iconC, tc, { tone: data.tone })
            compare([s.width, s.height], [16, 16])
            const g = glyph(s)
            compare([g.x, g.y, g.width, g.height], [0, 0, 16, 16])
            compare(spinning(g), !!data.spinner)
            if (data.spinner) return
            compare(g.source, data.source)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(g.color, Theme[data.role]), dark ? "dark" : "light")
            }
        }

        function test_icon_spinner_replaced() {
            const s = createTemporaryObject(iconC, tc)
            verify(spinning(glyph(s)))
            verify(glyph(s).running)
            s.tone = Tone.Success
            const g = glyph(s)
            verify(!spinning(g), "the spinner is gone")
            compare(g.source, "check_circle")
            compare([g.x, g.y, g.width, g.height], [0, 0, 16, 16])
            verify(Qt.colorEqual(g.color, Theme.success))
            Theme.dark = true
            verify(Qt.colorEqual(g.color, "#3fb950"))
            s.tone = Tone.Danger
            compare(glyph(s), g, "between two reached states only source and colour change")
            compare(g.source, "cross_circle")
            s.tone = Tone.Accent
            verify(spinning(glyph(s)))
        }

        function test_label_glyphs_data() {
            return [
                { tag: "accent", tone: Tone.Accent, spinner: true, role: "accent" },
                { tag: "success", tone: Tone.Success, source: "check_circle", role: "success" },
                { tag: "warning is a triangle", tone: Tone.Warning, source: "warning", role: "warning" },
                { tag: "danger", tone: Tone.Danger, source: "cross_circle", role: "danger" },
                { tag: "muted", tone: Tone.Muted, source: "clock", role: "text_secondary" },
            ]
        }
        function test_label_glyphs(data) {
            const l = createTemporaryObject(labelC, tc, { tone: data.tone, text: "Copying" })
            const g = glyph(l)
            compare(spinning(g), !!data.spinner)
            if (!data.spinner) compare(g.source, data.source)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(caption(l).color, Theme[data.role]))
                if (!data.spinner) verify(Qt.colorEqual(g.color, Theme[data.role]))
            }
            compare(Probe.role(caption(l)), 0x29)
            compare(Probe.name(caption(l)), "Copying")
        }

        function test_label_layout() {
            const l = createTemporaryObject(labelC, tc, { tone: Tone.Success, text: "Verified", height: 56 })
            const g = l.children[0], t = caption(l)
            compare([g.x, g.y, g.width, g.height], [0, 20, 16, 16])
            compare(t.x, 24)
            compare(t.height, 56)
            compare(t.verticalAlignment, Text.AlignVCenter)
            compare(t.font.pixelSize, 13)
            compare(l.implicitWidth, 24 + Math.ceil(t.implicitWidth))
            l.alignment = Qt.AlignRight
            fuzzyCompare(t.x + t.width, 240, 0.01)
            fuzzyCompare(g.x, 240 - 24 - t.implicitWidth, 0.01)
            l.width = 50
            compare(g.x, 0, "too narrow: the glyph stays at the edge")
            compare(g.width, 16)
            compare(t.width, 26)
            verify(t.truncated, "the text elides")
            l.alignment = Qt.AlignLeft
            l.width = 240
            compare(g.x, 0)
            verify(!t.truncated)
        }
    }
}
