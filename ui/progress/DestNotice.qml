// The notice under the stage row, 60 px high: a rounded surface box 12 px below its top and 24 px
// in from both sides, a 4-px stripe in the tone's colour along its left edge (a rounded rectangle
// whose inner half a square patch of the surface covers, so its outer corners follow the box's),
// the tone's icon (check for 1, cross for 3, else the warning), the semibold title in the tone's
// colour and the body, which elides. The window shows it only while `notice_title` is set.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property int tone: api.notice_tone
    readonly property color tone_color: Tones.color(tone)
    readonly property real box_width: Math.max(80, width - 48)
    readonly property real title_width: Math.min(Math.ceil(title.implicitWidth),
                                                 Math.max(0, box_width - 80))
    // Paddings 24 and 16, the icon and two gaps of 12; both texts may elide to nothing.
    readonly property real min_width: 80 + 48

    height: 60

    Rectangle {
        id: box
        objectName: "box"
        x: 24
        y: 12
        width: root.box_width
        height: 48
        radius: 6
        color: Theme.surface

        Rectangle {
            objectName: "stripe"
            x: 0
            y: 0
            width: 12
            height: 48
            radius: 6
            color: root.tone_color
        }
        Rectangle {
            objectName: "stripe_patch"
            x: 4
            y: 0
            width: 8
            height: 48
            color: Theme.surface
        }
        Icon {
            objectName: "icon"
            x: 24
            y: 16
            width: 16
            height: 16
            source: root.tone === 1 ? "check_circle" : root.tone === 3 ? "cross_circle" : "warning"
            color: root.tone_color
        }
        BodyText {
            id: title
            objectName: "title"
            // A text 0 px wide since it was made is drawn whole; hide it instead.
            visible: width > 0
            x: 52
            y: 0
            width: root.title_width
            height: 48
            text: root.api.notice_title
            font_weight: 600
            color: root.tone_color
        }
        BodyText {
            objectName: "body"
            visible: width > 0
            x: 52 + root.title_width + 12
            y: 0
            width: Math.max(0, root.box_width - 16 - x)
            height: 48
            text: root.api.notice_body
        }
    }
}
