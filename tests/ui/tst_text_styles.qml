import QtQuick
import QtTest
import KorvelTest
import Korvel

// The nine text styles and the two section-title styles.
Item {
    id: tc
    width: 400
    height: 300

TestCase {
    name: "TextStyles"
    when: windowShown

    Component { id: body; BodyText {} }
    Component { id: caption; CaptionText {} }
    Component { id: headline; HeadlineText {} }
    Component { id: title; TitleText {} }
    Component { id: mono; MonoText {} }
    Component { id: field; FieldTitle {} }
    Component { id: hint; Hint {} }
    Component { id: label; Label {} }
    Component { id: prefs; PrefsLabel {} }
    Component { id: section; SectionTitle {} }
    Component { id: prefsSection; PrefsSectionTitle {} }

    readonly property string longText: "A rather long line of text that cannot fit in sixty pixels"

    function cleanup() { Theme.dark = false }

    function test_style_data() {
        return [
            { tag: "BodyText", c: body, size: 13, weight: 400, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
            { tag: "CaptionText", c: caption, size: 11, weight: 400, role: "text_secondary", valign: Text.AlignTop, halign: Text.AlignHCenter, elides: true },
            { tag: "HeadlineText", c: headline, size: 13, weight: 600, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
            { tag: "TitleText", c: title, size: 22, weight: 600, role: "text", valign: Text.AlignTop, halign: Text.AlignLeft, elides: false },
            { tag: "MonoText", c: mono, size: 12, weight: 400, role: "text", valign: Text.AlignTop, halign: Text.AlignLeft, elides: false },
            { tag: "FieldTitle", c: field, size: 13, weight: 600, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
            { tag: "Hint", c: hint, size: 12, weight: 400, role: "text_secondary", valign: Text.AlignTop, halign: Text.AlignLeft, elides: false },
            { tag: "Label", c: label, size: 13, weight: 400, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: false },
            { tag: "PrefsLabel", c: prefs, size: 13, weight: 400, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
            { tag: "SectionTitle", c: section, size: 13, weight: 600, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
            { tag: "PrefsSectionTitle", c: prefsSection, size: 13, weight: 600, role: "text", valign: Text.AlignVCenter, halign: Text.AlignLeft, elides: true },
        ]
    }

    function test_style(data) {
        const t = createTemporaryObject(data.c, tc, { text: "Sample" })
        compare(t.font.pixelSize, data.size)
        compare(t.font.weight, data.weight)
        compare(t.verticalAlignment, data.valign)
        compare(t.horizontalAlignment, data.halign)
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(t.color, Theme[data.role]), data.tag + (dark ? " dark" : " light"))
        }
        compare(Probe.role(t), 0x29 /* QAccessible::StaticText */)
        compare(Probe.name(t), "Sample")
        // Preferred size from the text on one line.
        verify(t.implicitWidth > 0)
        verify(t.implicitHeight >= data.size)
    }

    function test_overflow_data() { return test_style_data() }
    function test_overflow(data) {
        const t = createTemporaryObject(data.c, tc, { text: longText, width: 60 })
        if (data.elides) {
            verify(t.truncated, "ends in an ellipsis")
            compare(t.clip, false)
        } else {
            compare(t.truncated, false)
            compare(t.elide, Text.ElideNone)
            verify(t.clip, "cut off at the edge")
        }
        if (data.tag === "Hint") verify(t.lineCount > 1, "a hint wraps at word boundaries first")
        else compare(t.lineCount, 1)
    }

    function test_user_colour_survives_switch() {
        const t = createTemporaryObject(body, tc, { text: "x", color: "#123456" })
        Theme.dark = true
        verify(Qt.colorEqual(t.color, "#123456"))
    }

    function test_disabled_changes_colour_only_data() {
        return [ { tag: "Hint", c: hint, on: "text_secondary" }, { tag: "PrefsLabel", c: prefs, on: "text" } ]
    }
    function test_disabled_changes_colour_only(data) {
        const t = createTemporaryObject(data.c, tc, { text: "Some words here" })
        const w = t.implicitWidth, h = t.implicitHeight
        for (const dark of [false, true]) {
            Theme.dark = dark
            t.enabled = true
            verify(Qt.colorEqual(t.color, Theme[data.on]))
            t.enabled = false
            verify(Qt.colorEqual(t.color, Theme.text_disabled))
            verify(t.visible)
            compare(t.implicitWidth, w)
            compare(t.implicitHeight, h)
        }
    }

    function test_mono_family() {
        const t = createTemporaryObject(mono, tc, { text: "0123" })
        compare(t.font_family, "Menlo")
        compare(t.font.family, Theme.font_family("Menlo"))
        verify(t.font.family !== "")
        const b = createTemporaryObject(body, tc, { text: "x" })
        compare(b.font.family, Theme.font_family(""))
    }

    function test_accessible_role_of_body_text() {
        const t = createTemporaryObject(body, tc, { text: "Inner", accessible_role: Accessible.NoRole })
        compare(Probe.role(t), 0 /* QAccessible::NoRole */)
    }
}
}
