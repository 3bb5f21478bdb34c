// The source pane's option menu: "Transfer options…", "Shift times…", the "Media types" and
// "Source folder" submenus, "Remove from sources", "Eject '<volume>'" (only for a volume source
// with a name, greyed while the window is busy) and the reveal entry. Each entry raises one callback with a
// fixed argument; the check marks show the window's properties.
import QtQuick
import Korvel

OptionMenu {
    id: root
    required property IngestDialog api

    OptionMenuItem {
        objectName: "options"
        text: "Transfer options…"
        onTriggered: root.api.open_options()
    }
    OptionMenuItem {
        objectName: "shift"
        text: "Shift times…"
        onTriggered: root.api.open_shift()
    }
    OptionMenu {
        objectName: "types_menu"
        title: "Media types"

        OptionMenuItem {
            objectName: "photos"
            text: root.api.photos_label
            icon_name: "kind_photos"
            checkable: true
            marked: root.api.photos_on
            onTriggered: root.api.toggle_type(0)
        }
        OptionMenuItem {
            objectName: "video"
            text: root.api.video_label
            icon_name: "kind_video"
            checkable: true
            marked: root.api.video_on
            onTriggered: root.api.toggle_type(1)
        }
        OptionMenuItem {
            objectName: "audio"
            text: root.api.audio_label
            icon_name: "kind_audio"
            checkable: true
            marked: root.api.audio_on
            onTriggered: root.api.toggle_type(2)
        }
        OptionMenuSeparator {}
        OptionMenuItem {
            objectName: "all"
            text: "Select all"
            onTriggered: root.api.set_types("all")
        }
        OptionMenuItem {
            objectName: "photos_only"
            text: "Photos only"
            onTriggered: root.api.set_types("photos")
        }
    }
    OptionMenu {
        id: folders
        objectName: "folder_menu"
        title: "Source folder"

        OptionMenuItem {
            objectName: "whole"
            text: root.api.whole_label
            checkable: true
            marked: root.api.source_subfolder === ""
            onTriggered: root.api.choose_subfolder("")
        }
        OptionMenuSeparator {
            shown: root.api.subfolders.length > 0
        }
        // One entry per sub-folder, after the whole-source entry and the separator.
        Instantiator {
            model: root.api.subfolders
            delegate: OptionMenuItem {
                required property string modelData
                objectName: "subfolder"
                text: modelData
                checkable: true
                marked: root.api.source_subfolder === modelData
                onTriggered: root.api.choose_subfolder(modelData)
            }
            onObjectAdded: (index, object) => folders.insertItem(2 + index, object)
            onObjectRemoved: (index, object) => folders.removeItem(object)
        }
    }
    OptionMenuSeparator {}
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from sources"
        onTriggered: root.api.source_action("remove")
    }
    OptionMenuSeparator {}
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + root.api.source_volume + "'"
        shown: root.api.source_on_volume && root.api.source_volume !== ""
        available: !root.api.busy
        onTriggered: root.api.source_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: root.api.reveal_label
        onTriggered: root.api.source_action("reveal")
    }
}
