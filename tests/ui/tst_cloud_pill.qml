import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// CloudPill: reads and calls CloudState.
Item {
    id: tc
    width: 600
    height: 200

    Component { id: pillC; CloudPill {} }
    Component { id: spyC; SignalSpy { target: CloudState; signalName: "toggle_panel" } }
    Component {
        id: squeezedC
        RowLayout {
            width: 120
            property alias pill: p
            CloudPill { id: p }
            Item { Layout.fillWidth: true }
        }
    }

    TestCase {
        name: "CloudPill"
        when: windowShown

        function init() {
            CloudState.notice_tone = Tone.Accent
            CloudState.notice_title = "Backing up to cloud"
            CloudState.notice_text = "42%"
        }
        function cleanup() { Theme.dark = false; mouseMove(tc, 590, 190) }

        function glyph(p) { return p.children[0].item }
        function title(p) { return p.children[1] }
        function detail(p) { return p.children[2] }

        function test_tones_data() {
            return [
                { tag: "sending", tone: Tone.Accent, spinner: true, border: "border_hover" },
                { tag: "failed", tone: Tone.Danger, spinner: false, border: "danger" },
                { tag: "waiting", tone: Tone.Warning, spinner: false, border: "warning" },
                { tag: "done", tone: Tone.Success, spinner: false, border: "success" },
            ]
        }
        function test_tones(data) {
            CloudState.notice_tone = data.tone
            const p = createTemporaryObject(pillC, tc)
            const g = glyph(p)
            compare(g.source === undefined, data.spinner)
            compare(g.mapToItem(p, 0, 0).x, 12)
            compare(g.mapToItem(p, 0, 0).y, 8)
            compare([g.width, g.height], [16, 16])
            for (const dark of [false, true]) {
                Theme.dark = dark
                mouseMove(tc, 590, 190)
                verify(Qt.colorEqual(p.color, Theme.control))
                compare(p.border.width, 1)
                verify(Qt.colorEqual(p.border.color, Theme[data.border]), "border " + (dark ? "dark" : "light"))
                if (!data.spinner) {
                    compare(g.source, "cloud")
                    verify(Qt.colorEqual(g.color, Theme[data.border]), "the cloud and the border share the tint")
                }
                mouseMove(p, 20, 16)
                verify(Qt.colorEqual(p.color, Theme.control_hover))
                verify(Qt.colorEqual(p.border.color, Theme[data.border]), "hover changes the background only")
                verify(Qt.colorEqual(title(p).color, Theme.text))
                verify(Qt.colorEqual(detail(p).color, Theme.text_secondary))
            }
        }

        function test_spinner_replaced_at_once() {
            const p = createTemporaryObject(pillC, tc)
            verify(glyph(p).source === undefined)
            CloudState.notice_tone = Tone.Danger
            compare(glyph(p).source, "cloud")
            const cloud = glyph(p)
            CloudState.notice_tone = Tone.Warning
            compare(glyph(p), cloud, "only recoloured between two reached tones")
            verify(Qt.colorEqual(cloud.color, Theme.warning))
        }

        function test_width_data() {
            return [
                { tag: "both texts", title: "Cloud backup failed", text: "3 files" },
                { tag: "empty detail", title: "Cloud backup waiting", text: "" },
                { tag: "long", title: "Backing up to cloud with a title that is far too long", text: "1,234,567 files" },
            ]
        }
        function test_width(data) {
            CloudState.notice_title = data.title
            CloudState.notice_text = data.text
            const p = createTemporaryObject(pillC, tc)
            compare(p.height, 32)
            compare(p.radius, 16)
            const natural = 84 + title(p).implicitWidth + detail(p).implicitWidth
            fuzzyCompare(p.implicitWidth, natural, 0.01)
            fuzzyCompare(p.Layout.minimumWidth, natural, 0.01)
            verify(!title(p).truncated)
            verify(!detail(p).truncated)
            compare(title(p).x, 36)
            fuzzyCompare(detail(p).x, 36 + title(p).implicitWidth + 32, 0.01)
            fuzzyCompare(detail(p).x + detail(p).width, p.width - 16, 0.01)
            compare(title(p).font.weight, 600)
            compare(detail(p).font.weight, 400)
            compare(Probe.name(p), data.title + " " + data.text)
            const s = createTemporaryObject(squeezedC, tc)
            verify(s.pill.width >= natural - 0.01, "never squeezed by its parent")
        }

        function test_clicks_and_accessibility() {
            const p = createTemporaryObject(pillC, tc)
            const spy = createTemporaryObject(spyC, tc)
            mouseClick(p, 20, 16)
            mouseClick(p, p.width - 5, 16)
            compare(spy.count, 2, "two clicks, two toggles")
            compare(p.children[3].cursorShape, Qt.PointingHandCursor)
            compare(Probe.role(p), 0x2B)
            compare(Probe.name(p), "Backing up to cloud 42%")
            compare(Probe.actions(p), ["Press"])
            verify(Probe.press(p))
            compare(spy.count, 3)
            compare(Probe.role(title(p)), 0x29)
            compare(Probe.name(title(p)), "Backing up to cloud")
            compare(Probe.name(detail(p)), "42%")
        }
    }
}
