import QtQuick
import QtTest
import KorvelTest
import Korvel

// Badge.
Item {
    id: tc
    width: 400
    height: 200

    Component { id: badgeC; Badge {} }

    TestCase {
        name: "Badge"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function icon(b) { return b.children[0] }
        function caption(b) { return b.children[1] }
        function mono(b) { return b.children[2] }
        function shown(b) { return b.mono ? mono(b) : caption(b) }

        function test_widths_data() {
            return [
                { tag: "defaults", text: "", show_icon: true, mono: false, extra: 28 },
                { tag: "caption with icon", text: "RAW", icon: "photo", show_icon: true, mono: false, extra: 28 },
                { tag: "icon slot without an image", text: "RAW", show_icon: true, mono: false, extra: 28 },
                { tag: "caption alone", text: "Circled", show_icon: false, mono: false, extra: 12 },
                { tag: "mono time", text: "00:01:23", show_icon: false, mono: true, extra: 12 },
                { tag: "mono with icon", text: "00:01:23", icon: "video", show_icon: true, mono: true, extra: 28 },
                { tag: "long text", text: "A long label that is never cut", show_icon: true, mono: false, extra: 28 },
            ]
        }
        function test_widths(data) {
            const b = createTemporaryObject(badgeC, tc, { text: data.text, icon: data.icon || "",
                                                          show_icon: data.show_icon, mono: data.mono })
            const t = shown(b)
            compare(b.height, 20)
            fuzzyCompare(b.width, t.implicitWidth + data.extra, 0.01)
            compare(caption(b).visible, !data.mono)
            compare(mono(b).visible, data.mono)
            compare(icon(b).visible, data.show_icon)
            fuzzyCompare(t.mapToItem(b, 0, 0).x, data.show_icon ? 22 : 6, 0.01)
            compare(t.height, 20)
            compare(t.verticalAlignment, Text.AlignVCenter)
            verify(!t.truncated)
            if (data.show_icon) {
                const i = icon(b)
                fuzzyCompare(i.mapToItem(b, 0, 0).x, 6, 0.01)
                compare([i.y, i.width, i.height], [4, 12, 12])
            }
        }

        function test_faces_and_colours() {
            const b = createTemporaryObject(badgeC, tc, { text: "00:12", icon: "video" })
            compare(caption(b).font.pixelSize, 11)
            compare(caption(b).font.weight, 600)
            b.mono = true
            compare(mono(b).text, "00:12")
            compare(mono(b).font.pixelSize, 11)
            compare(mono(b).font.weight, 400)
            compare(mono(b).font.family, Theme.font_family("Menlo"))
            fuzzyCompare(b.width, mono(b).implicitWidth + 28, 0.01)
            b.mono = false
            fuzzyCompare(b.width, caption(b).implicitWidth + 28, 0.01)
            compare(b.radius, 4)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(b.color, "#a3000000"), "the same in both appearances")
                verify(Qt.colorEqual(caption(b).color, "#ffffff"))
                verify(Qt.colorEqual(mono(b).color, "#ffffff"))
                verify(Qt.colorEqual(icon(b).color, "#ffffff"))
            }
            compare(Probe.role(b), -1, "no role of its own")
            compare(Probe.role(caption(b)), 0x29)
            compare(Probe.name(caption(b)), "00:12")
            compare(Probe.role(icon(b)), 0x28)
        }

        function test_stretched_content_is_centred() {
            const b = createTemporaryObject(badgeC, tc, { text: "RAW", show_icon: false })
            const natural = b.width
            b.width = natural + 40
            fuzzyCompare(caption(b).mapToItem(b, 0, 0).x, 26, 0.01)
        }
    }
}
