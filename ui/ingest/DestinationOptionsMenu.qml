// The Primary pane's option menu: "Use it on <volume>" (only while the folder is on another drive
// than the one it was chosen on), the "Destination folder" submenu (Browse…, the recent folders
// with the current one checked by exact text, "Clear recents"), the "Verification" submenu,
// "Remove from destinations", "Check health…", "Eject '<volume>'" (only while the Primary folder
// lies on a listed volume with a name, greyed while the window is busy) and the reveal entry; a cloud
// Primary offers "Remove from destinations" alone.
//
// A Verification entry writes `verification` before it raises `options_changed`, so the handler
// sees the new mode; a mode outside 0…2 checks no entry.
import QtQuick
import Korvel

OptionMenu {
    id: root
    required property IngestDialog api

    readonly property bool folder: !api.dest_is_cloud

    function verify_with(mode) {
        root.api.verification = mode
        root.api.options_changed()
    }

    OptionMenuItem {
        objectName: "use_there"
        text: root.api.dest_elsewhere
        shown: root.folder && root.api.dest_elsewhere !== ""
        onTriggered: root.api.dest_action("use-there")
    }
    OptionMenu {
        id: folders
        objectName: "folder_menu"
        title: "Destination folder"
        shown: root.folder

        OptionMenuItem {
            objectName: "browse"
            text: "Browse…"
            onTriggered: root.api.dest_action("browse")
        }
        OptionMenuSeparator {
            shown: root.api.recent_dests.length > 0
        }
        // One entry per recent folder, after Browse… and the separator.
        Instantiator {
            model: root.api.recent_dests
            delegate: OptionMenuItem {
                required property string modelData
                objectName: "recent"
                text: modelData
                checkable: true
                marked: modelData === root.api.dest_path
                onTriggered: root.api.choose_recent_dest(modelData)
            }
            onObjectAdded: (index, object) => folders.insertItem(2 + index, object)
            onObjectRemoved: (index, object) => folders.removeItem(object)
        }
        OptionMenuSeparator {}
        OptionMenuItem {
            objectName: "clear_recents"
            text: "Clear recents"
            available: root.api.recent_dests.length > 0
            onTriggered: root.api.dest_action("clear-recents")
        }
    }
    OptionMenu {
        objectName: "verification_menu"
        title: "Verification"
        shown: root.folder

        OptionMenuItem {
            objectName: "transfer"
            text: "Transfer (sizes only)"
            checkable: true
            marked: root.api.verification === 0
            onTriggered: root.verify_with(0)
        }
        OptionMenuItem {
            objectName: "source"
            text: "Source"
            checkable: true
            marked: root.api.verification === 1
            onTriggered: root.verify_with(1)
        }
        OptionMenuItem {
            objectName: "source_and_destination"
            text: "Source and destination"
            checkable: true
            marked: root.api.verification === 2
            onTriggered: root.verify_with(2)
        }
    }
    OptionMenuSeparator {
        shown: root.folder
    }
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from destinations"
        onTriggered: root.api.dest_action("remove")
    }
    OptionMenuSeparator {
        shown: root.folder
    }
    OptionMenuItem {
        objectName: "health"
        text: "Check health…"
        shown: root.folder
        onTriggered: root.api.open_health(0)
    }
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + root.api.dest_volume + "'"
        shown: root.folder && root.api.dest_on_volume && root.api.dest_volume !== ""
        available: !root.api.busy
        onTriggered: root.api.dest_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: root.api.reveal_label
        shown: root.folder
        onTriggered: root.api.dest_action("reveal")
    }
}
