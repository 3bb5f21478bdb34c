// The Primary pane's option menu: the "Destination folder" submenu (Browse…, the recent folders
// with the current one checked by exact text, "Clear recents"), the "Verification" submenu,
// "Remove from destinations", "Check health…", "Eject '<volume>'" (only while the Primary folder
// lies on a listed volume, greyed while the window is busy) and the reveal entry; a cloud
// Primary offers "Remove from destinations" alone.
//
// A Verification entry writes `verification` before it raises `options_changed`, so the handler
// sees the new mode; a mode outside 0…2 checks no entry.
import QtQuick
import Korvel

OptionMenu {
    id: menu
    required property IngestDialog api

    readonly property bool folder: !api.dest_is_cloud

    function verify_with(mode) {
        menu.api.verification = mode
        menu.api.options_changed()
    }

    OptionMenu {
        id: folders
        objectName: "folder_menu"
        title: "Destination folder"
        shown: menu.folder

        OptionMenuItem {
            objectName: "browse"
            text: "Browse…"
            onTriggered: menu.api.dest_action("browse")
        }
        OptionMenuSeparator {
            shown: menu.api.recent_dests.length > 0
        }
        // One entry per recent folder, after Browse… and the separator.
        Instantiator {
            model: menu.api.recent_dests
            delegate: OptionMenuItem {
                required property string modelData
                objectName: "recent"
                text: modelData
                checkable: true
                marked: modelData === menu.api.dest_path
                onTriggered: menu.api.choose_recent_dest(modelData)
            }
            onObjectAdded: (index, object) => folders.insertItem(2 + index, object)
            onObjectRemoved: (index, object) => folders.removeItem(object)
        }
        OptionMenuSeparator {}
        OptionMenuItem {
            objectName: "clear_recents"
            text: "Clear recents"
            available: menu.api.recent_dests.length > 0
            onTriggered: menu.api.dest_action("clear-recents")
        }
    }
    OptionMenu {
        objectName: "verification_menu"
        title: "Verification"
        shown: menu.folder

        OptionMenuItem {
            objectName: "transfer"
            text: "Transfer (sizes only)"
            checkable: true
            marked: menu.api.verification === 0
            onTriggered: menu.verify_with(0)
        }
        OptionMenuItem {
            objectName: "source"
            text: "Source"
            checkable: true
            marked: menu.api.verification === 1
            onTriggered: menu.verify_with(1)
        }
        OptionMenuItem {
            objectName: "source_and_destination"
            text: "Source and destination"
            checkable: true
            marked: menu.api.verification === 2
            onTriggered: menu.verify_with(2)
        }
    }
    OptionMenuSeparator {
        shown: menu.folder
    }
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from destinations"
        onTriggered: menu.api.dest_action("remove")
    }
    OptionMenuSeparator {
        shown: menu.folder
    }
    OptionMenuItem {
        objectName: "health"
        text: "Check health…"
        shown: menu.folder
        onTriggered: menu.api.open_health(0)
    }
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + menu.api.dest_volume + "'"
        shown: menu.folder && menu.api.dest_on_volume
        available: !menu.api.busy
        onTriggered: menu.api.dest_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: menu.api.reveal_label
        shown: menu.folder
        onTriggered: menu.api.dest_action("reveal")
    }
}
