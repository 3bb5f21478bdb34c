// The one-line notice of the Transfer preview: a 16-px icon, a semibold title at its natural
// width, a grey detail line that takes the rest and elides, and, when `link` is not empty, a
// link-styled button as wide as its text at the end; 8 px apart. The row is as high as its
// tallest part plus 4; the texts and the link stand 4 below its top and the icon is centred on
// the whole height. A row too narrow for the title elides the title as well; the icon and the
// link keep their widths. The link raises `link_clicked` on a click and on its accessible
// default action.
import QtQuick
import Korvel

Item {
    id: root
    property string icon: "warning"
    property color icon_color: Theme.warning
    property string title: ""
    property color title_color: Theme.text
    property string detail: ""
    property string link: ""
    signal link_clicked()

    readonly property bool has_link: link !== ""
    readonly property real link_width: link_loader.item
                                       ? Math.ceil(link_loader.item.implicitWidth) : 0
    // Room for the title and the detail once the icon, the link and the gaps have theirs.
    readonly property real text_room: Math.max(0, width - 16 - 8 - 8
                                                  - (has_link ? link_width + 8 : 0))
    readonly property real title_width: Math.min(Math.ceil(title_text.implicitWidth), text_room)
    readonly property real line_height: Math.ceil(Math.max(
        16, title_text.implicitHeight, detail_text.implicitHeight,
        link_loader.item ? link_loader.item.implicitHeight : 0))

    implicitHeight: line_height + 4
    height: implicitHeight

    Icon {
        objectName: "icon"
        x: 0
        y: (root.height - 16) / 2
        width: 16
        height: 16
        source: root.icon
        color: root.icon_color
    }
    BodyText {
        id: title_text
        objectName: "title"
        x: 24
        y: 4
        width: root.title_width
        height: root.height - 4
        font_weight: 600
        color: root.title_color
        text: root.title
    }
    BodyText {
        id: detail_text
        objectName: "detail"
        x: 24 + root.title_width + 8
        y: 4
        width: Math.max(0, root.text_room - root.title_width)
        height: root.height - 4
        color: Theme.text_secondary
        text: root.detail
    }
    Loader {
        id: link_loader
        objectName: "link"
        active: root.has_link
        visible: active
        x: root.width - root.link_width
        y: 4
        width: root.link_width
        height: root.height - 4
        sourceComponent: Link {
            text: root.link
            onClicked: root.link_clicked()
        }
    }
}
