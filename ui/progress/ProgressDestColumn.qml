// The Destinations stage: its heading, then one card per drive destination and one per cloud
// account, drive cards first, 12 px apart inside 24 px of padding. The stage row stays 340 px
// high, so cards that do not fit scroll under the heading.
import QtQuick
import QtQuick.Controls as C
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real inner_width: Math.max(0, width - 48)
    // The widest minimum of the cards; worked out again when a card comes, goes or changes it.
    property real min_width: 48
    function find_min_width() {
        let m = 0
        for (const rep of [drives, clouds]) {
            for (let i = 0; i < rep.count; ++i) {
                const card = rep.itemAt(i)
                if (card) m = Math.max(m, card.min_width)
            }
        }
        min_width = m + 48
    }

    height: 340
    clip: true

    Section {
        id: heading
        objectName: "heading"
        x: 24
        y: 24
        width: root.inner_width
        title: "Destinations"
        subtitle: "Written in parallel, skipped per destination"
        subtitle_wraps: true
    }
    Flickable {
        id: flick
        objectName: "cards"
        x: 24
        y: heading.y + heading.implicitHeight + 12
        width: root.inner_width
        height: Math.max(0, root.height - 24 - y)
        contentWidth: width
        contentHeight: cards.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        C.ScrollBar.vertical: C.ScrollBar {
            parent: root
            x: root.width - 16
            y: flick.y
            width: 8
            height: flick.height
            policy: flick.contentHeight > flick.height ? C.ScrollBar.AsNeeded : C.ScrollBar.AlwaysOff
        }

        Column {
            id: cards
            objectName: "card_list"
            width: flick.width
            spacing: 12
            Repeater {
                id: drives
                model: root.api.drive_cards
                onItemAdded: root.find_min_width()
                onItemRemoved: root.find_min_width()
                DriveDestCard {
                    required property var modelData
                    required index
                    width: cards.width
                    card: modelData
                    onMin_widthChanged: root.find_min_width()
                }
            }
            Repeater {
                id: clouds
                model: root.api.cloud_cards
                onItemAdded: root.find_min_width()
                onItemRemoved: root.find_min_width()
                CloudDestCard {
                    required property var modelData
                    required index
                    width: cards.width
                    card: modelData
                    onMin_widthChanged: root.find_min_width()
                }
            }
        }
    }
}
