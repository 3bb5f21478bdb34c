// The stage's file-type badge: the kind symbol (a video camera for clips, a photo otherwise) and
// the upper-cased extensions. 8 px inside the lower left corner of the fitted picture, or, while
// `pinned` (the zoom view is shown), 16 px from the stage's left and bottom edges.
import QtQuick
import Korvel

Badge {
    id: root
    required property int kind
    required property bool pinned
    required property real stage_w
    required property real stage_h
    required property real fit_w
    required property real picture_aspect

    icon: kind === 1 ? "kind_video" : "kind_photos"
    width: implicitWidth
    height: 20
    x: pinned ? 16 : 16 + ((stage_w - 32) - fit_w) / 2 + 8
    y: pinned ? stage_h - 36 : 16 + ((stage_h - 32) + fit_w / picture_aspect) / 2 - 20 - 8
}
