import QtQuick
import QtTest
import KorvelTest
import Korvel

Item {
    id: tc
    width: 300
    height: 200

TestCase {
    name: "IconLink"
    when: windowShown

    Component { id: iconC; Icon {} }
    Component { id: linkC; Link {} }
    Component { id: spyC; SignalSpy { signalName: "clicked" } }

    function cleanup() { Theme.dark = false }

    // The colour of the pixel that differs most from the backdrop (the top-left corner), i.e.
    // the middle of the icon's stroke.
    function strokeColour(item) {
        const img = grabImage(item)
        const bg = img.pixel(0, 0)
        let best = bg, dist = -1
        for (let y = 0; y < img.height; ++y)
            for (let x = 0; x < img.width; ++x) {
                const c = img.pixel(x, y)
                const d = Math.abs(c.r - bg.r) + Math.abs(c.g - bg.g) + Math.abs(c.b - bg.b)
                if (d > dist) { dist = d; best = c }
            }
        return best
    }
    function strokeIs(item, colour) {
        const c = strokeColour(item)
        return Qt.colorEqual(Qt.rgba(c.r, c.g, c.b, 1), colour)
    }

    function test_icon_default_size_and_role() {
        const i = createTemporaryObject(iconC, tc, { source: "chevron" })
        compare(i.width, 16)
        compare(i.height, 16)
        compare(Probe.role(i), 0x28 /* QAccessible::Graphic */)
    }

    function test_icon_empty_source_keeps_size() {
        const i = createTemporaryObject(iconC, tc, { width: 24, height: 24 })
        compare(i.source, "")
        compare(i.width, 24)
        waitForRendering(i)
        const img = grabImage(i)
        compare(img.width, 24)
    }

    function test_icon_recolours() {
        const i = createTemporaryObject(iconC, tc, { source: "chevron", width: 32, height: 32 })
        waitForRendering(i)
        Probe.shot(i, "icon_light")
        tryVerify(() => strokeIs(i, "#1d1d1f"))
        Theme.dark = true
        tryVerify(() => strokeIs(i, "#f2f2f7"))
        i.color = "#ff0000"
        tryVerify(() => strokeIs(i, "#ff0000"))
    }

    function test_link_hover_and_click() {
        const l = createTemporaryObject(linkC, tc, { text: "Preferences › Metadata", width: 200, height: 24 })
        const spy = createTemporaryObject(spyC, tc, { target: l })
        const text = l.children[0]
        for (const dark of [false, true]) {
            Theme.dark = dark
            mouseMove(tc, 250, 150)
            verify(Qt.colorEqual(text.color, Theme.accent))
            mouseMove(l, 10, 10)
            verify(Qt.colorEqual(text.color, Theme.accent_hover))
            mouseMove(tc, 250, 150)
            verify(Qt.colorEqual(text.color, Theme.accent))
        }
        compare(text.font.underline, false)
        mouseClick(l, 5, 5)
        compare(spy.count, 1)
        mousePress(l, 5, 5)
        mouseMove(l, 250, 150)
        mouseRelease(l, 250, 150)
        compare(spy.count, 1, "a press that ends outside does nothing")
    }

    function test_narrow_link_elides_and_stays_clickable() {
        const l = createTemporaryObject(linkC, tc, { text: "A link text far too long to fit", width: 60, height: 24 })
        const spy = createTemporaryObject(spyC, tc, { target: l })
        verify(l.children[0].truncated)
        mouseClick(l, 58, 22)
        mouseClick(l, 1, 1)
        compare(spy.count, 2)
        compare(l.implicitWidth, l.children[0].implicitWidth)
    }

    function test_link_accessibility() {
        const l = createTemporaryObject(linkC, tc, { text: "exiftool.org", width: 100, height: 20 })
        const spy = createTemporaryObject(spyC, tc, { target: l })
        compare(Probe.role(l), 0x2B /* QAccessible::Button */)
        compare(Probe.name(l), "exiftool.org")
        verify(Probe.press(l))
        compare(spy.count, 1)
    }
}
}
