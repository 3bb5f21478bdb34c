// An image drawn whole inside the item, centred, its aspect ratio kept (contain fitting); a null
// image draws nothing. Used where a picture of any shape goes into a box of its own shape or
// another: the contact-sheet cell's picture box, the filmstrip cell's thumbnail box.
import QtQuick
import Korvel

Item {
    id: root
    property var image

    ImageSize { id: px; image: root.image }
    readonly property real fit: px.width > 0 && px.height > 0
                                ? Math.min(width / px.width, height / px.height) : 0

    ImageView {
        objectName: "image"
        width: px.width * root.fit
        height: px.height * root.fit
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        image: root.image
    }
}
