import QtQuick
import QtTest
import KorvelTest
import Korvel

// PresetBar, on an owner that stores what the bar hands back, with the in-memory presets of the
// test handlers.
Item {
    id: tc
    width: 800
    height: 400

    Component {
        id: ownerC
        Item {
            id: owner
            property mediaTemplateData tpl
            property alias bar: b
            PresetBar {
                id: b
                x: 20
                y: 20
                width: 700
                kind: 1
                template: owner.tpl
                onStore: (t) => owner.tpl = t
            }
        }
    }
    Component { id: spyC; SignalSpy { signalName: "edited" } }

    TestCase {
        name: "PresetBar"
        when: windowShown

        function init() { TemplateHandlers.install() }
        function cleanup() { Theme.dark = false; tc.forceActiveFocus() }

        function make(t, y) {
            const o = createTemporaryObject(ownerC, tc, { tpl: t === undefined ? TemplateHandlers.factory(1) : t, y: y || 0 })
            return { o: o, b: o.bar, edited: createTemporaryObject(spyC, tc, { target: o.bar }) }
        }
        function part(p, name) { return findChild(p.b, name) }
        function shown(p, name) { return part(p, name).visible }
        function folder(t, text) { return TemplateRecord.replaced(t, "folder", text) }
        // Save the current template under `name` as a user would.
        function save_as(p, name) {
            mouseClick(part(p, "save"))
            const field = part(p, "name").item
            verify(field.has_focus, "the name field takes the focus")
            compare(field.text, "", "created empty")
            for (const ch of name) keyClick(ch)
            keyClick(Qt.Key_Return)
        }

        function test_default_custom_and_saved_states() {
            // The factory template with another counter value is still "Default".
            const p = make(TemplateRecord.replaced(TemplateHandlers.factory(1), "counter", "042"))
            compare(part(p, "presets").options, ["Default"])
            compare(part(p, "presets").current_value, "Default")
            verify(!shown(p, "delete"))
            verify(shown(p, "save"))

            p.o.tpl = folder(p.o.tpl, "Elsewhere")
            compare(part(p, "presets").options, ["Default", "Custom"])
            compare(part(p, "presets").current_value, "Custom")
            verify(!shown(p, "delete"))

            save_as(p, "Trip")
            compare(TemplateHandlers.saved_names(1), ["Trip"])
            compare(part(p, "presets").options, ["Default", "Trip"])
            compare(part(p, "presets").current_value, "Trip")
            verify(shown(p, "delete"))
            verify(shown(p, "presets"))
            verify(!p.b.naming)
            compare(p.edited.count, 0, "saving is no edit of the template")

            const revision = TemplateLogic.revision
            mouseClick(part(p, "delete"))
            compare(TemplateLogic.revision, revision + 1)
            compare(TemplateHandlers.saved_names(1), [])
            compare(p.o.tpl.folder, "Elsewhere", "deleting leaves the template as it was")
            compare(part(p, "presets").current_value, "Custom")
            verify(!shown(p, "delete"))
        }

        function test_pick_loads_the_preset_and_keeps_the_counter() {
            const p = make(folder(TemplateHandlers.factory(1), "Trip"))
            save_as(p, "Trip")
            p.o.tpl = TemplateRecord.replaced(folder(p.o.tpl, "Other"), "counter", "0042")
            const drop = part(p, "presets")
            compare(drop.options, ["Default", "Trip", "Custom"])
            mouseClick(drop)
            drop.pick(1)
            compare(p.edited.count, 1)
            compare(p.o.tpl.folder, "Trip")
            compare(p.o.tpl.counter, "042", "the running counter, with the preset's digits")
            compare(drop.current_index, 1, "the selection follows the template")
            drop.pick(0)
            compare(p.o.tpl.folder, TemplateHandlers.factory(1).folder)
            compare(drop.current_value, "Default")
            compare(p.edited.count, 2)
        }

        function test_picking_custom_keeps_the_template() {
            const p = make(folder(TemplateHandlers.factory(1), "Mine"))
            const before = JSON.stringify(p.o.tpl)
            part(p, "presets").pick(1)
            compare(JSON.stringify(p.o.tpl), before)
            compare(p.edited.count, 1, "still an edit notice")
        }

        function test_saving_a_name_again_replaces_in_place() {
            const p = make(folder(TemplateHandlers.factory(1), "First"))
            const revision = TemplateLogic.revision
            save_as(p, "trip")
            p.o.tpl = folder(p.o.tpl, "Between")
            save_as(p, "Other")
            p.o.tpl = folder(p.o.tpl, "Second")
            save_as(p, "Trip")
            compare(TemplateLogic.revision, revision + 3, "one per save")
            compare(TemplateHandlers.saved_names(1), ["Trip", "Other"])
            compare(TemplateHandlers.saved(1, 0).folder, "Second")
            compare(part(p, "presets").options, ["Default", "Trip", "Other"])
            compare(part(p, "presets").current_value, "Trip")
        }

        function test_empty_and_blank_names() {
            const p = make(folder(TemplateHandlers.factory(1), "X"))
            const revision = TemplateLogic.revision
            mouseClick(part(p, "save"))
            keyClick(Qt.Key_Return)
            verify(p.b.naming, "an empty name keeps the field open")
            compare(TemplateLogic.revision, revision)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            verify(p.b.naming, "blanks keep the field open too")
            compare(TemplateLogic.revision, revision)
            compare(TemplateHandlers.saved_names(1), [], "and save nothing")
        }

        function test_cancel_keeps_the_presets() {
            const p = make(folder(TemplateHandlers.factory(1), "X"))
            const revision = TemplateLogic.revision
            mouseClick(part(p, "save"))
            verify(!shown(p, "presets"))
            verify(!shown(p, "save"))
            verify(!shown(p, "delete"))
            verify(shown(p, "cancel"))
            keyClick("a")
            mouseClick(part(p, "cancel"))
            verify(!p.b.naming)
            compare(part(p, "name").item, null, "the field and its text are dropped")
            compare(TemplateHandlers.saved_names(1), [])
            compare(TemplateLogic.revision, revision)
            mouseClick(part(p, "save"))
            compare(part(p, "name").item.text, "", "the next field is empty again")
        }

        function test_layout() {
            const p = make()
            compare(p.b.implicitHeight, 32)
            const drop = part(p, "presets"), save = part(p, "save")
            compare(drop.width, 200)
            compare(save.text, "Save as preset\u2026")
            compare(save.x, drop.x + 200 + 8)
            tryVerify(() => save.mapToItem(p.b, save.width, 0).x === 700, 1000, "aligned to the right edge")
            compare(drop.y, 0)
            compare(drop.height, 32)
            mouseClick(save)
            const field = part(p, "name")
            compare(field.width, 220)
            compare(field.item.placeholder, "Preset name")
            const cancel = part(p, "cancel")
            tryVerify(() => cancel.mapToItem(p.b, cancel.width, 0).x === 700)
            compare(cancel.x, field.x + 220 + 8)
        }

        function test_bars_share_the_presets_through_the_revision() {
            const a = make(folder(TemplateHandlers.factory(1), "Shared"))
            const b = make(folder(TemplateHandlers.factory(1), "Shared"), 100)
            save_as(a, "Both")
            compare(part(b, "presets").options, ["Default", "Both"], "the other bar re-reads the list")
            compare(part(b, "presets").current_value, "Both")
            verify(shown(b, "delete"))
        }
    }
}
