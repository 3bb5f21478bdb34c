// The Backup pane's option menu: "Change folder…", "Remove from destinations", "Check health…",
// "Eject '<volume>'" (only while the Backup folder lies on a listed volume, greyed while the
// window is busy) and the reveal entry; a cloud Backup offers "Remove from destinations" alone.
import QtQuick
import Korvel

OptionMenu {
    id: menu
    required property IngestDialog api

    readonly property bool folder: !api.backup_is_cloud

    OptionMenuItem {
        objectName: "browse"
        text: "Change folder…"
        shown: menu.folder
        onTriggered: menu.api.backup_action("browse")
    }
    OptionMenuSeparator {
        shown: menu.folder
    }
    OptionMenuItem {
        objectName: "remove"
        text: "Remove from destinations"
        onTriggered: menu.api.backup_action("remove")
    }
    OptionMenuSeparator {
        shown: menu.folder
    }
    OptionMenuItem {
        objectName: "health"
        text: "Check health…"
        shown: menu.folder
        onTriggered: menu.api.open_health(1)
    }
    OptionMenuItem {
        objectName: "eject"
        text: "Eject '" + menu.api.backup_volume + "'"
        shown: menu.folder && menu.api.backup_on_volume
        available: !menu.api.busy
        onTriggered: menu.api.backup_action("eject")
    }
    OptionMenuItem {
        objectName: "reveal"
        text: menu.api.reveal_label
        shown: menu.folder
        onTriggered: menu.api.backup_action("reveal")
    }
}
