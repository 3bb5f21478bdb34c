import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// Theme switching, the tone helpers, and a popup seeing its window's global state.
Item {
    id: tc
    width: 300
    height: 200

TestCase {
    name: "Theme"
    when: windowShown

    BodyText { id: body; text: "Body" }
    Rectangle { id: tinted; width: 10; height: 10; property int tone: 0; color: Tint.of(tone) }

    Popup {
        id: popup
        width: 100
        height: 60
        Rectangle { id: inPopup; anchors.fill: parent; color: Theme.popup
            property string caption: SheetState.delete_caption }
    }

    function cleanup() { Theme.dark = false; popup.close() }

    function test_tones_data() {
        return [
            { tag: "accent", tone: 0, role: "accent" },
            { tag: "success", tone: 1, role: "success" },
            { tag: "warning", tone: 2, role: "warning" },
            { tag: "danger", tone: 3, role: "danger" },
            { tag: "muted", tone: 4, role: "text_secondary" },
            { tag: "above 4", tone: 9, role: "accent" },
            { tag: "negative", tone: -1, role: "accent" },
        ]
    }
    function test_tones(data) {
        for (const dark of [false, true]) {
            Theme.dark = dark
            verify(Qt.colorEqual(Tint.of(data.tone), Theme[data.role]), data.tag)
            verify(Qt.colorEqual(Tones.color(data.tone), Tint.of(data.tone)))
        }
    }

    function test_switch_recolours_without_recreating() {
        const before = body
        verify(Qt.colorEqual(body.color, "#1d1d1f"))
        tinted.tone = 3
        verify(Qt.colorEqual(tinted.color, "#c62828"))
        Theme.dark = true
        compare(body, before)
        verify(Qt.colorEqual(body.color, "#f2f2f7"))
        verify(Qt.colorEqual(tinted.color, "#ff6b5e"), "a binding through Tint.of follows the scheme")
    }

    function test_tab_tints() {
        verify(Qt.colorEqual(Theme.tab_color_3, "#244d876b"))
        Theme.dark = true
        verify(Qt.colorEqual(Theme.tab_color_3, "#384d876b"))
    }

    function test_popup_shares_the_window_state() {
        popup.open()
        tryCompare(popup, "opened", true)
        verify(Qt.colorEqual(inPopup.color, Theme.popup))
        Theme.dark = true
        verify(Qt.colorEqual(inPopup.color, "#2c2c2e"))
        SheetState.delete_caption = "Move to Trash"
        compare(inPopup.caption, "Move to Trash")
        SheetState.delete_caption = "Delete…"
    }

    function test_globals_defaults() {
        compare(PlayState.index, -1)
        compare(SheetState.key("a", false, false), false)
        compare(TemplateLogic.skip_error(TemplateLogic.load_preset(undefined, 0, 0)), "")
        compare(TemplateLogic.skip_error({ name: "x" }), "")
        compare(TemplateLogic.preset_names(undefined, 7, 0).length, 0)
        compare(TemplateLogic.first_counter("007"), "")
        compare(CloudState.status_tone, Tone.Muted)
        compare(SheetState.rows.count, 0)
    }
}
}
