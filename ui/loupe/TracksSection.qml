// The Tracks body of the loupe's View tab: one TrackRow per entry of `all_lanes`, 26 px each,
// 4 px apart, 8 px below the last (8 px with no track).
import QtQuick
import Korvel

Item {
    id: root
    required property LoupeWindow api

    x: 12
    width: 376
    implicitHeight: rows.implicitHeight
    height: implicitHeight

    Column {
        id: rows
        x: 8
        width: 368
        spacing: 4
        bottomPadding: 8
        Repeater {
            model: root.api.all_lanes
            delegate: TrackRow {
                required property var modelData
                required property int index
                objectName: "track_row_" + index
                api: root.api
                lane: modelData
            }
        }
    }
}
