// The Ingest stage: its heading, then while copying the current file, its progress and the route
// note (when there is one), or once ended the result heading and its lines. Packed from the top
// inside 24 px of padding, 16 px apart; what does not fit the 340-px stage is cut off.
import QtQuick
import Korvel
import "progress_layout.js" as Lay

Item {
    id: root
    required property IngestProgress api

    readonly property bool copying: api.ingest_phase === 0
    readonly property bool ended: api.ingest_phase === 1
    readonly property real inner_width: Math.max(0, width - 48)
    readonly property var tops: Lay.stack(24, 16, [
        heading.implicitHeight,
        current.item ? current.item.implicitHeight : null,
        progress.item ? progress.item.implicitHeight : null,
        route.item ? route.item.implicitHeight : null,
        heading_r.item ? heading_r.item.implicitHeight : null,
        detail.item ? detail.item.implicitHeight : null])
    readonly property real min_width: 48 + Math.max(
        current.item ? current.item.min_width : 0,
        progress.item ? progress.item.min_width : 0,
        heading_r.item ? heading_r.item.min_width : 0)

    height: 340
    clip: true

    Section {
        id: heading
        objectName: "heading"
        x: 24
        y: root.tops[0]
        width: root.inner_width
        title: root.api.ingest_title
        subtitle: root.api.ingest_subtitle
    }
    Loader {
        id: current
        objectName: "current_file"
        active: root.copying
        x: 24
        y: root.tops[1]
        width: root.inner_width
        sourceComponent: CurrentFileBlock { api: root.api }
    }
    Loader {
        id: progress
        objectName: "file_progress"
        active: root.copying
        x: 24
        y: root.tops[2]
        width: root.inner_width
        sourceComponent: FileProgressBlock { api: root.api }
    }
    Loader {
        id: route
        objectName: "route_note"
        active: root.copying && root.api.route_note !== ""
        x: 24
        y: root.tops[3]
        width: root.inner_width
        sourceComponent: RouteLine { api: root.api }
    }
    Loader {
        id: heading_r
        objectName: "result_heading"
        active: root.ended
        x: 24
        y: root.tops[4]
        width: root.inner_width
        sourceComponent: ResultHeading { api: root.api }
    }
    Loader {
        id: detail
        objectName: "result_detail"
        active: root.ended
        x: 24
        y: root.tops[5]
        width: root.inner_width
        sourceComponent: ResultDetail { api: root.api }
    }
}
