// The Source stage: its heading, the source box, the detail line (wrapped) and, while the three
// remaining counts are known, the kind pills and "Remaining on the source". Packed from the top
// inside 24 px of padding, 12 px apart; what does not fit the 340-px stage is cut off.
import QtQuick
import Korvel
import "progress_layout.js" as Lay

Item {
    id: root
    required property IngestProgress api

    readonly property bool has_counts: api.kind_counts.length === 3
    readonly property real inner_width: Math.max(0, width - 48)
    readonly property var tops: Lay.stack(24, 12, [
        heading.implicitHeight, 130, detail.implicitHeight,
        pills.item ? pills.item.implicitHeight : null,
        caption.item ? caption.item.implicitHeight : null])
    readonly property real min_width: Math.max(132, pills.item ? pills.item.min_width : 0) + 48

    height: 340
    clip: true

    Section {
        id: heading
        objectName: "heading"
        x: 24
        y: root.tops[0]
        width: root.inner_width
        title: "Source"
        subtitle: "Read-only, one file at a time"
    }
    ProgressSourceBox {
        objectName: "source_box"
        x: 24
        y: root.tops[1]
        width: root.inner_width
        api: root.api
    }
    BodyText {
        id: detail
        objectName: "source_detail"
        x: 24
        y: root.tops[2]
        width: root.inner_width
        height: implicitHeight
        text: root.api.source_detail
        color: Theme.text_secondary
        wrap: Text.WordWrap
        overflow: Text.ElideNone
    }
    Loader {
        id: pills
        objectName: "kind_pills"
        active: root.has_counts
        x: 24
        y: root.tops[3]
        width: root.inner_width
        sourceComponent: KindPills { counts: root.api.kind_counts }
    }
    Loader {
        id: caption
        objectName: "remaining_caption"
        active: root.has_counts
        x: 24
        y: root.tops[4]
        width: root.inner_width
        sourceComponent: BodyText {
            height: implicitHeight
            text: "Remaining on the source"
            color: Theme.text_secondary
        }
    }
}
