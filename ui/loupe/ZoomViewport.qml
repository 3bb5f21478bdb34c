// The stage's zoom view: the picture at the zoom factor (one picture pixel on zoom × zoom device
// pixels) in a scrollable area at least as large as the stage, the picture centred in it. The
// user pans by dragging with the mouse or a finger and by scrolling; after every such move the
// point at the stage centre is stored in the window (zoom_cx, zoom_cy), so that it outlives this
// view. place() brings the stored point to the centre, clamped so that no empty band shows; it
// runs at creation, and after a change of the content width or of the file shown (which first
// recentres unless scrolling is locked) once the controller's writes of that turn are done, so
// that a pixel height written after the width is placed too. Writes only the stored centre;
// raises no callback.
import QtQuick
import Korvel

Flickable {
    id: root
    required property LoupeWindow api
    required property int pixel_w
    required property int pixel_h
    required property real scale_factor

    readonly property real content_w: pixel_w * api.zoom / scale_factor
    readonly property real content_h: pixel_h * api.zoom / scale_factor
    readonly property int watched_index: api.current_index
    readonly property real vw: Math.max(width, content_w)
    readonly property real vh: Math.max(height, content_h)
    // Where the content's top left corner is drawn; 0 or negative.
    readonly property real vx: -contentX
    readonly property real vy: -contentY

    contentWidth: vw
    contentHeight: vh
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.HorizontalAndVerticalFlick

    property bool placing: false
    function place() {
        placing = true
        const x = Math.max(width - vw, Math.min(width / 2 - api.zoom_cx * vw, 0))
        const y = Math.max(height - vh, Math.min(height / 2 - api.zoom_cy * vh, 0))
        contentX = -x
        contentY = -y
        placing = false
    }
    function store() {
        if (placing || vw <= 0 || vh <= 0) return
        api.zoom_cx = (width / 2 - vx) / vw
        api.zoom_cy = (height / 2 - vy) / vh
    }

    onContentXChanged: if (moving || dragging) store()
    onContentYChanged: if (moving || dragging) store()
    onMovementEnded: store()
    onVwChanged: Qt.callLater(place)
    onWatched_indexChanged: {
        if (!api.lock_scroll) {
            api.zoom_cx = 0.5
            api.zoom_cy = 0.5
        }
        Qt.callLater(place)
    }
    Component.onCompleted: place()

    ImageView {
        id: picture
        objectName: "zoomed_picture"
        x: (root.vw - root.content_w) / 2
        y: (root.vh - root.content_h) / 2
        width: root.content_w
        height: root.content_h
        image: root.api.zoom_image_width > 0 ? root.api.zoom_image : root.api.preview
        Accessible.role: Accessible.Graphic
    }
    Loader {
        active: root.api.clip_mode > 0
        x: picture.x
        y: picture.y
        width: picture.width
        height: picture.height
        sourceComponent: ImageView {
            objectName: "zoom_overlay"
            image: root.api.clip_overlay
            Accessible.ignored: true
        }
    }
}
