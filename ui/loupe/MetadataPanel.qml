// The loupe's Metadata tab: the metadata form of the file on the stage, a divider, and the
// action area: the read-only caption or the unsaved-changes line, then Copy, Paste, Revert and
// the split Save whose chevron opens the save menu ("Save", "Save to all selected"). The form's
// eight callbacks go to the window's unchanged, with the row index as the form gives it; the
// answers of `meta_keep` and `meta_chip_typing` come back to the form unchanged. The panel keeps
// nothing but the handle of its one open save menu, closed with the panel.
import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    required property LoupeWindow api

    readonly property bool can_save: api.meta_unsaved > 0 && !api.meta_read_only
    readonly property string unsaved_text: api.meta_unsaved === 1 ? "1 unsaved change"
                                           : api.meta_unsaved + " unsaved changes"
    // The open save menu; null when none is open.
    property var menu: null

    width: 400
    implicitHeight: 51 + actions.implicitHeight

    function open_menu() {
        close_menu()
        menu = menuC.createObject(root)
        menu.open()
    }
    function close_menu() {
        if (!menu) return
        const m = menu
        menu = null
        m.close()
        m.destroy()
    }
    // A click on a row closes the menu, then saves; the row's accessible action saves alone and
    // leaves the menu open.
    function choose(i) {
        close_menu()
        save(i)
    }
    function save(i) {
        if (i === 0) api.meta_save()
        else api.meta_save_all()
    }
    Component.onDestruction: close_menu()

    MetadataForm {
        id: form
        objectName: "meta_form"
        x: 0
        y: 0
        width: 400
        height: Math.max(root.height - 1 - actions.height, 50)
        rows: root.api.meta_rows
        suggestions: root.api.meta_suggestions
        read_only: root.api.meta_read_only
        keep: (row, text) => root.api.meta_keep(row, text)
        chip_typing: (row, text) => root.api.meta_chip_typing(row, text)
        onEdited: (row, text) => root.api.meta_edited(row, text)
        onPicked: (row, value) => root.api.meta_picked(row, value)
        onChip_add: (row, text) => root.api.meta_chip_add(row, text)
        onChip_pick: (row, i) => root.api.meta_chip_pick(row, i)
        onChip_remove: (row, i) => root.api.meta_chip_remove(row, i)
        onToggle_section: (row) => root.api.meta_toggle_section(row)
    }

    Rectangle {
        objectName: "meta_divider"
        x: 0
        y: form.height
        width: 400
        height: 1
        color: Theme.border
    }

    Column {
        id: actions
        objectName: "meta_actions"
        x: 0
        y: form.height + 1
        width: 400
        padding: 12
        spacing: 8

        Loader {
            active: root.api.meta_read_only
            visible: active
            width: 376
            sourceComponent: CaptionText {
                objectName: "read_only_caption"
                width: 376
                height: implicitHeight
                color: Theme.warning
                text: "Read-only: this sidecar can't be written."
            }
        }
        Loader {
            active: !root.api.meta_read_only && root.api.meta_unsaved > 0
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            width: 376
            sourceComponent: Item {
                objectName: "unsaved_line"
                width: 376
                height: Math.max(14, unsaved.implicitHeight)
                Icon {
                    x: 0
                    y: 0
                    width: 14
                    height: 14
                    source: "warning"
                    color: Theme.warning
                    Accessible.name: ""
                }
                CaptionText {
                    id: unsaved
                    objectName: "unsaved_text"
                    x: 18
                    width: 358
                    height: parent.height
                    color: Theme.warning
                    text: root.unsaved_text
                }
            }
        }
        Item {
            objectName: "meta_buttons"
            width: 376
            height: 32
            Row {
                spacing: 8
                Button {
                    objectName: "meta_copy"
                    text: "Copy"
                    width: implicitWidth
                    onClicked: root.api.meta_copy()
                }
                Button {
                    objectName: "meta_paste"
                    text: "Paste"
                    width: implicitWidth
                    enabled: root.api.meta_can_paste && !root.api.meta_read_only
                    onClicked: root.api.meta_paste()
                }
                Button {
                    objectName: "meta_revert"
                    text: "Revert"
                    width: implicitWidth
                    enabled: root.api.meta_unsaved > 0
                    onClicked: root.api.meta_revert()
                }
            }
            Button {
                objectName: "meta_save"
                x: 376 - 32 - 1 - width
                text: "Save"
                kind: "primary"
                width: implicitWidth
                enabled: root.can_save
                onClicked: root.api.meta_save()
            }
            Button {
                objectName: "meta_more"
                x: 376 - 32
                width: 32
                text: "More save options"
                icon: "chevron"
                kind: "primary"
                enabled: root.can_save
                onClicked: root.open_menu()
            }
        }
    }

    Component {
        id: menuC
        T.Popup {
            id: popup
            objectName: "save_menu"
            x: 168
            y: root.height - 120
            width: 220
            height: 8 + 28 * 2
            padding: 0
            margins: 0
            closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
            // Closed from outside: forget it.
            onClosed: if (root.menu === popup) root.close_menu()

            background: Item {
                DropShadow {
                    anchors.fill: panel
                    source: panel
                    radius: Theme.shadow_small.blur
                    samples: 2 * Theme.shadow_small.blur + 1
                    color: Theme.shadow_small.color
                    horizontalOffset: Theme.shadow_small.offset_x
                    verticalOffset: Theme.shadow_small.offset_y
                }
                Rectangle {
                    id: panel
                    anchors.fill: parent
                    color: Theme.popup
                    border.width: 1
                    border.color: Theme.border
                    radius: 6
                }
            }
            contentItem: Item {
                Repeater {
                    model: ["Save", "Save to all selected"]
                    delegate: PressableItem {
                        id: entry
                        readonly property alias color: entry_face.color
                        required property string modelData
                        required property int index
                        objectName: "save_entry_" + index
                        x: 4
                        y: 4 + 28 * index
                        width: 212
                        height: 28
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        onAccess_pressed: root.save(entry.index)
                        BodyText {
                            x: 8
                            width: implicitWidth
                            height: 28
                            text: entry.modelData
                        }
                        MouseArea {
                            id: entry_area
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: root.choose(entry.index)
                        }
                        Rectangle {
                            id: entry_face
                            z: -1
                            anchors.fill: parent
                            radius: 4
                            color: entry_area.containsMouse ? Theme.control_hover : "transparent"
                        }
                    }
                }
            }
        }
    }
}
