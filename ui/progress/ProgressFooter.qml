// The footer of the transfer window: at the left the overall progress (title and detail, the bar
// in the overall tone, the hint), 0.6 × (width − 96) wide; at the right the buttons, packed
// against the right padding 12 px apart: Cancel alone while the transfer runs, then Close and, as
// the result allows, Try again, the eject button and Open contact sheets. 16/24 px of padding;
// its height follows its content.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real block_width: Math.max(0, 0.6 * (width - 96))
    readonly property real caption_height: Math.max(title.implicitHeight, detail.implicitHeight)
    readonly property real block_height: caption_height + 8 + 6 + 8 + hint.implicitHeight
    readonly property real content_height: Math.max(block_height, 32)
    readonly property bool finished: api.finished

    height: content_height + 32

    Item {
        objectName: "progress_block"
        x: 24
        y: 16
        width: root.block_width
        height: root.content_height

        HeadlineText {
            id: title
            objectName: "overall_title"
            // A text 0 px wide since it was made is drawn whole; hide it instead.
            visible: width > 0
            width: Math.max(0, parent.width - detail.width)
            height: root.caption_height
            text: root.api.overall_title
            font_weight: 400
        }
        BodyText {
            id: detail
            objectName: "overall_detail"
            x: parent.width - width
            width: Math.min(Math.ceil(implicitWidth), parent.width)
            height: root.caption_height
            text: root.api.overall_detail
            color: Theme.text_secondary
        }
        ProgressBar {
            objectName: "overall_bar"
            y: root.caption_height + 8
            width: parent.width
            height: 6
            value: root.api.overall_progress
            tone: root.api.overall_tone
        }
        BodyText {
            id: hint
            objectName: "overall_hint"
            y: root.caption_height + 8 + 6 + 8
            width: parent.width
            height: implicitHeight
            text: root.api.overall_hint
            color: Theme.text_secondary
        }
    }

    // The buttons, packed against the right padding 12 px apart; an absent one takes no room.
    Item {
        id: buttons
        objectName: "buttons"
        y: 16 + (root.content_height - 32) / 2
        width: root.width
        height: 32

        readonly property var slots: [cancel, close, retry, eject, open_sheets]
        // The left edge of the button in slot `i` of width `w`.
        function place(i, w) {
            let right = root.width - 24
            for (let j = slots.length - 1; j > i; --j)
                if (slots[j].item) right -= slots[j].item.width + 12
            return right - w
        }

        Loader {
            id: cancel
            objectName: "cancel"
            x: buttons.place(0, width)
            active: !root.finished
            sourceComponent: Button {
                text: root.api.quitting ? "Quitting…" : root.api.cancelling ? "Cancelling…" : "Cancel"
                enabled: !root.api.cancelling
                onClicked: root.api.cancel()
            }
        }
        Loader {
            id: close
            objectName: "close"
            x: buttons.place(1, width)
            active: root.finished
            sourceComponent: Button {
                text: "Close"
                onClicked: root.api.dismiss()
            }
        }
        Loader {
            id: retry
            objectName: "retry"
            x: buttons.place(2, width)
            active: root.finished && root.api.can_retry
            sourceComponent: Button {
                text: "Try again"
                enabled: root.api.source_present
                onClicked: root.api.retry()
            }
        }
        Loader {
            id: eject
            objectName: "eject"
            x: buttons.place(3, width)
            active: root.finished && root.api.eject_label !== ""
            sourceComponent: Button {
                text: root.api.eject_label
                onClicked: root.api.eject()
            }
        }
        Loader {
            id: open_sheets
            objectName: "open_sheets"
            x: buttons.place(4, width)
            active: root.finished && root.api.can_open_sheets
            sourceComponent: Button {
                text: "Open contact sheets"
                kind: "primary"
                onClicked: root.api.open_sheets()
            }
        }
    }
}
