// The preset row of a naming template, its elements at the right edge, 8 px apart: the preset
// drop-down (200 px) with "Save as preset…" and, while the template equals a saved preset,
// "Delete"; or, while a name is being typed, the name field (220 px) with "Cancel".
//
// All preset knowledge is TemplateLogic's. Picking an entry hands the loaded preset to the owner
// through `store` and then raises `edited`; the drop-down's index always follows the preset the
// template equals. A save or a delete adds 1 to TemplateLogic.revision, which the preset
// bindings read, so every bar of the engine shows the new list.
import QtQuick
import Korvel

Item {
    id: root
    property mediaTemplateData template
    property int kind: 0
    signal store(var template)
    signal edited()

    // TemplateLogic.handlers is never negative: reading it makes these bindings run again when
    // the window installs or replaces the logic. TemplateLogic.revision makes them run again
    // after a save or a delete.
    readonly property var names: TemplateLogic.handlers >= 0
        ? TemplateLogic.preset_names(root.template, root.kind, TemplateLogic.revision) : []
    readonly property int current_index: TemplateLogic.handlers >= 0
        ? TemplateLogic.preset_index(root.template, root.kind, TemplateLogic.revision) : 0
    readonly property bool deletable: TemplateLogic.handlers >= 0
        && TemplateLogic.preset_saved(root.kind, root.current_index, TemplateLogic.revision)
    // True while the user types a name for a new preset.
    property bool naming: false

    function pick(index) {
        root.store(TemplateLogic.load_preset(root.template, root.kind, index))
        root.edited()
    }
    // A blank name saves nothing and the logic says that a name is needed: the field stays open.
    // A name that differs from a saved one only in case is asked about first, and the list
    // follows once it is answered.
    function save(name) {
        TemplateLogic.save_preset(root.template, root.kind, name)
        if (name.trim() === "") return
        TemplateLogic.revision = TemplateLogic.revision + 1
        root.naming = false
    }
    function remove() {
        TemplateLogic.delete_preset(root.kind, root.current_index)
        TemplateLogic.revision = TemplateLogic.revision + 1
    }

    implicitWidth: row.implicitWidth
    implicitHeight: 32

    Row {
        id: row
        x: root.width - width
        y: 0
        height: 32
        spacing: 8

        Dropdown {
            objectName: "presets"
            visible: !root.naming
            width: 200
            options: root.names
            manual_index: true
            current_index: root.current_index
            onSelected: (index) => root.pick(index)
        }
        Button {
            objectName: "save"
            visible: !root.naming
            width: implicitWidth
            text: "Save as preset\u2026"
            onClicked: root.naming = true
        }
        Button {
            objectName: "delete"
            visible: !root.naming && root.deletable
            width: implicitWidth
            text: "Delete"
            onClicked: root.remove()
        }
        Loader {
            objectName: "name"
            active: root.naming
            visible: active
            width: 220
            height: 32
            sourceComponent: TextField {
                placeholder: "Preset name"
                onAccepted: (text) => root.save(text)
            }
            onLoaded: item.set_cursor(0)
        }
        Button {
            objectName: "cancel"
            visible: root.naming
            width: implicitWidth
            text: "Cancel"
            onClicked: root.naming = false
        }
    }
}
