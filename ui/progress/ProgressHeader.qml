// The header of the transfer window, 56 px high: the title "Ingest", the route (secondary, elided
// in the width the title and the state label leave, 16 px from each) and the state label at the
// right, 24 px in from both edges, over a 1-px rule along its bottom.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real title_width: Math.ceil(title.implicitWidth)
    readonly property real state_width: Math.ceil(state_label.implicitWidth)

    height: 56

    TitleText {
        id: title
        objectName: "title"
        x: 24
        width: root.title_width
        height: 56
        text: "Ingest"
        font_size: 19
        vertical_alignment: Text.AlignVCenter
    }
    BodyText {
        objectName: "route"
        // A text 0 px wide since it was made is drawn whole; hide it instead.
        visible: width > 0
        x: 24 + root.title_width + 16
        width: Math.max(0, root.width - 48 - root.title_width - root.state_width - 32)
        height: 56
        text: root.api.route
        color: Theme.text_secondary
    }
    StateLabel {
        id: state_label
        objectName: "state"
        x: root.width - 24 - width
        width: root.state_width
        height: 56
        text: root.api.state_text
        tone: root.api.state_tone
    }
    Rectangle {
        objectName: "rule"
        y: 55
        width: root.width
        height: 1
        color: Theme.border
    }
}
