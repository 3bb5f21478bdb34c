// The source pane's option menu: "Transfer options…", "Shift times…", the "Media types" and
// "Source folder" submenus, "Remove from sources", "Eject '<volume>'" (only for a volume source,
// greyed while the window is busy) and the reveal entry. Each entry raises one callback with a
// fixed argument; the check marks show the window's properties.
import QtQuick
import Korvel

OptionMenu {
    id: menu
    required property IngestDialog api

    OptionMenuItem {
        objectName: "options"
        text: "Transfer options…"
        onTriggered: menu.api.open_options()
    }
    OptionMenuItem {
        objectName: "shift"
        text: "Shift times…"
        onTriggered: menu.api.open_shift()
    }
    OptionMenu {
        objectName: "types_menu"
        title: "Media types"

        OptionMenuItem {
            objectName: "photos"
            text: menu.api.photos_label
            icon_name: "kind_photos"
            checkable: true
            marked: menu.api.photos_on
            onTriggered: menu.api.toggle_type(0)
        }
        OptionMenuItem {
            objectName: "video"
            text: menu.api.video_label
            icon_name: "kind_video"
            checkable: true
            marked: menu.api.video_on
            onTriggered: menu.api.toggle_type(1)
        }
        OptionMenuItem {
            objectName: "audio"
            text: menu.api.audio_label
            icon_name: "kind_audio"
            checkable: true
            marked: menu.api.audio_on
            onTriggered: menu.api.toggle_type(2)
        }
        OptionMenuSeparator {}
        OptionMenuItem {
            objectName: "all"
            text: "Select all"
            onTriggered: menu.api.set_types("all")
        }
        OptionMenuItem {
            objectName: "photos_only"
            text: "Photos only"
            onTriggered: menu.api.set_types("photos")
        }
    }
    OptionMenu {
        id: folders
        objectName: "folder_menu"
        title: "Source folder"

        OptionMenuItem {
            objectName: "whole"
            text: menu.api.whole_label
            checkable: true
            marked: menu.api.source_subfolder === ""
            onTriggered: menu.api.choose_subfolder("")
        }
        OptionMenuSeparator {
            shown: menu.api.subfolders.length > 0
        }
        // One entry per sub-folder, after the whole-source entry and the separator.
        Instantiator {
            model: menu.api.subfolders
            delegate: OptionMenuItem {
                required property string modelData
                objectName: "subfolder"
                text: modelData
                checkable: true
                marked: menu.api.source_subfolder === modelData
                onTriggered: menu.api.choose_subfolder(modelData)
            }
            onObjectAdded: (index, object) => folders.insertItem(2 + index, object)
            onObjectRemoved: (index, object) => folders.removeItem(object)
        }
    }
    OptionMenuSeparator {}
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from sources"
        onTriggered: menu.api.source_action("remove")
    }
    OptionMenuSeparator {}
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + menu.api.source_volume + "'"
        shown: menu.api.source_on_volume
        available: !menu.api.busy
        onTriggered: menu.api.source_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: menu.api.reveal_label
        onTriggered: menu.api.source_action("reveal")
    }
}
