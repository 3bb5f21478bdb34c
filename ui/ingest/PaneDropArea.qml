// The drop area over one pane of the Ingest window. On entering and on every move it asks
// `accepts_drop` with its zone and the drag's plain text part as it stands (empty when the drag
// carries none: the toolkit would otherwise pass the URLs off as text; a file manager's own text,
// the file's URL or path with a line end, is left to the controller) and file URLs, and accepts
// the drag with the copy action only on true and only when the drag offers copying; while it
// does it `holds` an accepted drag, which lights the pane. A drop it does not hold never reaches
// `drop_on`.
//
// The toolkit never offers a drag to a drop area again once the area refused its entry, so the
// area keeps every entry and refuses on the moves instead: the platform always follows an entry
// with a move at the same point, and that move's answer is the one the drag's origin sees.
//
// While a sheet of the window is open the area takes no drag at all: the sheet lies over the
// pane, and a drop there must not change the source or a destination behind it.
import QtQuick
import Korvel

DropArea {
    id: root
    required property IngestDialog api
    // The pane's DropTarget: 0 source, 1 Primary, 2 Backup.
    property int zone: 0
    property bool holds: false
    readonly property bool sheet_open: api.options_open || api.folders_open || api.health_open
                                       || api.shift_open

    enabled: !sheet_open
    onSheet_openChanged: if (sheet_open) holds = false

    function text_of(drag) {
        for (const f of drag.formats) {
            if (f === "text/plain" || f.startsWith("text/plain;")) return drag.getDataAsString(f)
        }
        return ""
    }
    function urls_of(drag) { return drag.hasUrls ? drag.urls : [] }

    function answer(drag) {
        const copy = (drag.supportedActions & Qt.CopyAction) !== 0
        const ok = copy && root.api.accepts_drop(root.zone, root.text_of(drag), root.urls_of(drag))
        if (ok) {
            drag.accept(Qt.CopyAction)
        } else {
            drag.accepted = false
        }
        root.holds = ok
    }

    onEntered: (drag) => {
        root.answer(drag)
        drag.accepted = true
    }
    onPositionChanged: (drag) => root.answer(drag)
    onExited: root.holds = false
    onDropped: (drop) => {
        const held = root.holds
        root.holds = false
        if (!held) {
            drop.accepted = false
            return
        }
        drop.accept(Qt.CopyAction)
        root.api.drop_on(root.zone, root.text_of(drop), root.urls_of(drop))
    }
}
