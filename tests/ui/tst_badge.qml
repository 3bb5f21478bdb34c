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
    // What a badge stands for: a face, an icon and a caption or monospaced text.
    Component {
        id: referenceC
        Rectangle {
            id: ref
            property string text: ""
            property string icon: ""
            property bool show_icon: true
            property bool mono: false
            readonly property real text_width: mono ? ref_mono.implicitWidth : ref_caption.implicitWidth
            width: (show_icon ? 16 : 0) + text_width + 12
            height: 20
            radius: 4
            color: Theme.overlay
            Icon { visible: ref.show_icon; x: 6; y: 4; width: 12; height: 12; source: ref.icon; color: Theme.white }
            CaptionText {
                id: ref_caption
                visible: !ref.mono
                x: 6 + (ref.show_icon ? 16 : 0)
                text: ref.text
                color: Theme.white
                font_weight: 600
                vertical_alignment: Text.AlignVCenter
                width: implicitWidth
                height: 20
            }
            MonoText {
                id: ref_mono
                visible: ref.mono
                x: 6 + (ref.show_icon ? 16 : 0)
                text: ref.text
                color: Theme.white
                font_size: 11
                vertical_alignment: Text.AlignVCenter
                width: implicitWidth
                height: 20
            }
        }
    }

    TestCase {
        name: "Badge"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function icon(b) { return b.children[0] }
        function caption(b) { return b.children[1] }
        // The largest difference of a colour channel between two grabbed images, in 1/255.
        function largest_difference(a, b, w, h) {
            let most = 0
            for (let y = 0; y < h; ++y) {
                for (let x = 0; x < w; ++x) {
                    const p = a.pixel(x, y), q = b.pixel(x, y)
                    most = Math.max(most, Math.round(255 * Math.max(Math.abs(p.r - q.r),
                        Math.abs(p.g - q.g), Math.abs(p.b - q.b), Math.abs(p.a - q.a))))
                }
            }
            return most
        }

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
            const r = createTemporaryObject(referenceC, tc, { text: data.text, show_icon: data.show_icon,
                                                              mono: data.mono, y: 100 })
            compare(b.height, 20)
            fuzzyCompare(b.text_width, r.text_width, 0.001, "as wide as the text item")
            fuzzyCompare(b.width, r.text_width + data.extra, 0.01)
            const t = caption(b)
            compare(icon(b).visible, data.show_icon)
            fuzzyCompare(t.mapToItem(b, 0, 0).x, data.show_icon ? 22 : 6, 0.01)
            compare([t.width, t.height], [b.text_width, 20])
            if (data.show_icon) {
                const i = icon(b)
                fuzzyCompare(i.mapToItem(b, 0, 0).x, 6, 0.01)
                compare([i.y, i.width, i.height], [4, 12, 12])
            }
        }

        // The one picture draws what the face, icon and text items drew: the same pixels but
        // for the text's edges over the translucent face, blended once instead of twice.
        function test_looks_as_its_items_data() {
            return [
                { tag: "type", text: "RAW", icon: "kind_photos", show_icon: true, mono: false },
                { tag: "circled", text: "Circled", icon: "check_circle", show_icon: true, mono: false },
                { tag: "duration", text: "00:01:23", show_icon: false, mono: true },
                { tag: "empty icon slot", text: "WAV", show_icon: true, mono: false },
            ]
        }
        function test_looks_as_its_items(data) {
            const props = { text: data.text, icon: data.icon || "", show_icon: data.show_icon,
                            mono: data.mono, x: 10, y: 10 }
            const b = createTemporaryObject(badgeC, tc, props)
            props.y = 40
            const r = createTemporaryObject(referenceC, tc, props)
            for (const dark of [false, true]) {
                Theme.dark = dark
                waitForRendering(tc)
                const most = largest_difference(grabImage(b), grabImage(r), Math.ceil(b.width), 20)
                verify(most <= 1, data.tag + (dark ? " dark" : " light") + ": " + most)
            }
        }

        function test_faces_and_colours() {
            const b = createTemporaryObject(badgeC, tc, { text: "00:12", icon: "video" })
            const r = createTemporaryObject(referenceC, tc, { text: "00:12", y: 100 })
            compare(b.font.pixelSize, 11)
            compare(b.font.weight, 600)
            compare(b.font.family, Theme.font_family(""))
            b.mono = true
            r.mono = true
            compare(b.font.pixelSize, 11)
            compare(b.font.weight, 400)
            compare(b.font.family, Theme.font_family("Menlo"))
            fuzzyCompare(b.width, r.text_width + 28, 0.01)
            b.mono = false
            r.mono = false
            fuzzyCompare(b.width, r.text_width + 28, 0.01)
            compare(b.radius, 4)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(b.color, "#a3000000"), "the same in both appearances")
                verify(Qt.colorEqual(b.ink, "#ffffff"))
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
