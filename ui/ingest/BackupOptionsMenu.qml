// The Backup pane's option menu: "Use it on <volume>" (only while the folder is on another drive
// than the one it was chosen on), "Change folder…", "Remove from destinations", "Check health…",
// "Eject '<volume>'" (only while the Backup folder lies on a listed volume with a name: an
// entry naming nothing ejects nothing; greyed while the window is busy) and the reveal entry; a cloud Backup offers "Remove from destinations" alone.
import QtQuick
import Korvel

OptionMenu {
    id: root
    required property IngestDialog api

    readonly property bool folder: !api.backup_is_cloud

    OptionMenuItem {
        objectName: "use_there"
        text: root.api.backup_elsewhere
        shown: root.folder && root.api.backup_elsewhere !== ""
        onTriggered: root.api.backup_action("use-there")
    }
    OptionMenuItem {
        objectName: "browse"
        text: "Change folder…"
        shown: root.folder
        onTriggered: root.api.backup_action("browse")
    }
    OptionMenuSeparator {
        shown: root.folder
    }
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from destinations"
        onTriggered: root.api.backup_action("remove")
    }
    OptionMenuSeparator {
        shown: root.folder
    }
    OptionMenuItem {
        objectName: "health"
        text: "Check health…"
        shown: root.folder
        onTriggered: root.api.open_health(1)
    }
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + root.api.backup_volume + "'"
        shown: root.folder && root.api.backup_on_volume && root.api.backup_volume !== ""
        available: !root.api.busy
        onTriggered: root.api.backup_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: root.api.reveal_label
        shown: root.folder
        onTriggered: root.api.backup_action("reveal")
    }
}
