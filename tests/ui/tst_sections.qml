import QtQuick
import QtTest
import KorvelTest
import Korvel

// Section titles, dividers, Section and SectionHeader.
Item {
    id: tc
    width: 400
    height: 300

TestCase {
    name: "Sections"
    when: windowShown

    Component { id: dividerC; Divider {} }
    Component { id: prefsDividerC; PrefsDivider {} }
    Component { id: sectionC; Section {} }
    Component { id: headerC; SectionHeader {} }
    Component { id: bodyC; BodyText {} }
    Component { id: headlineC; HeadlineText {} }

    // A user of SectionHeader that binds `expanded` both ways to its own state.
    Component {
        id: boundC
        Item {
            property bool open: true
            property alias header: h
            SectionHeader { id: h; width: 200; height: 28; title: "Playback"
                onExpandedChanged: parent.open = expanded }
            Binding { target: h; property: "expanded"; value: open }
        }
    }

    function cleanup() { Theme.dark = false }

    function test_dividers_data() { return [ { tag: "Divider", c: dividerC }, { tag: "PrefsDivider", c: prefsDividerC } ] }
    function test_dividers(data) {
        const d = createTemporaryObject(data.c, tc, { width: 480 })
        compare(d.height, 1)
        compare(d.border.width, 0)
        compare(d.radius, 0)
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(d.color, Theme.border))
        }
        compare(Probe.role(d), 0)
    }

    function test_section_lines() {
        const s = createTemporaryObject(sectionC, tc, { title: "Sources", subtitle: "One card, drive or folder per ingest" })
        const t = s.children[0], sub = s.children[1]
        compare(t.text, "Sources")
        compare(t.font.weight, 600)
        verify(Qt.colorEqual(sub.color, Theme.text_secondary))
        fuzzyCompare(s.implicitHeight, t.implicitHeight + sub.implicitHeight + 4, 1)
        fuzzyCompare(s.implicitWidth, Math.max(t.implicitWidth, sub.implicitWidth), 1)
        Theme.dark = true
        verify(Qt.colorEqual(sub.color, "#b5b5ba"))
        verify(Qt.colorEqual(t.color, "#f2f2f7"))
    }

    function test_section_keeps_empty_subtitle() {
        const s = createTemporaryObject(sectionC, tc, { title: "Volumes" })
        const t = s.children[0], sub = s.children[1]
        verify(sub.implicitHeight > 0)
        fuzzyCompare(s.implicitHeight, t.implicitHeight + sub.implicitHeight + 4, 1)
    }

    function test_section_narrow_elides() {
        const s = createTemporaryObject(sectionC, tc, { title: "Destinations and more words", subtitle: "Primary, plus an optional backup copy", width: 50 })
        waitForRendering(s)
        verify(s.children[0].truncated)
        verify(s.children[1].truncated)
    }

    function test_header_size_and_looks() {
        const h = createTemporaryObject(headerC, tc, { title: "Playback", width: 200, height: 28 })
        const title = h.children[1]
        compare(h.implicitHeight, 28)
        compare(h.implicitWidth, title.implicitWidth + 36)
        compare(h.radius, 4)
        compare(h.border.width, 1)
        compare(title.x, 28)
        compare(title.font.pixelSize, 13)
        compare(title.font.weight, 600)
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(h.border.color, Theme.border))
            mouseMove(tc, 390, 290)
            verify(Qt.colorEqual(h.color, Theme.control))
            mouseMove(h, 100, 14)
            verify(Qt.colorEqual(h.color, Theme.control_hover))
        }
        mouseMove(tc, 390, 290)
    }

    function test_header_toggle_and_binding() {
        const o = createTemporaryObject(boundC, tc)
        const h = o.header
        const wrapper = h.children[0].children[0]
        compare(wrapper.rotation, 0)
        mouseClick(h, 100, 14)
        compare(h.expanded, false)
        compare(o.open, false, "the user's bound state follows")
        compare(wrapper.rotation, -90)
        mouseClick(h, 100, 14)
        compare(h.expanded, true)
        compare(o.open, true)
        // From outside: the chevron and the accessible state follow without a click.
        o.open = false
        compare(h.expanded, false)
        compare(wrapper.rotation, -90)
        verify(!Probe.expanded(h))
        o.open = true
        verify(Probe.expanded(h))
    }

    function test_header_press_release_outside() {
        const h = createTemporaryObject(headerC, tc, { title: "Waveform", width: 200, height: 28 })
        mousePress(h, 100, 14)
        mouseMove(h, 100, 80)
        mouseRelease(h, 100, 80)
        compare(h.expanded, true)
    }

    function test_header_accessibility() {
        const h = createTemporaryObject(headerC, tc, { title: "Playback", width: 200, height: 28 })
        compare(Probe.role(h), 0x2B)
        compare(Probe.name(h), "Playback")
        verify(Probe.expandable(h))
        verify(!Probe.checked(h), "an expandable button, not a toggle")
        verify(Probe.press(h))
        compare(h.expanded, false)
        verify(Probe.press(h))
        compare(h.expanded, true)
        compare(Probe.role(h.children[1]), 0x29)
        compare(Probe.role(h.children[0].children[0].children[0]), 0x28)
    }

    function test_header_title_clips_without_ellipsis() {
        const h = createTemporaryObject(headerC, tc, { title: "A very long group title indeed", width: 80, height: 28 })
        const title = h.children[1]
        compare(title.elide, Text.ElideNone)
        compare(title.truncated, false)
        verify(title.clip)
        verify(title.width <= 80 - 36)
    }
}
}
