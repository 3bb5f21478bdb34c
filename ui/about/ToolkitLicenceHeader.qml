// The card of the UI toolkit's own entry in the licences window: "Used under", the licence's
// name (elided) and its note (wrapped) on the left, and at the top right the terms link with a
// 24 px button that opens the same page. Both raise `open_url` once with "https://" and the
// link text. Its height is that of its taller column plus 32.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string licence_name: ""
    property string licence_note: ""
    property string terms_link: ""
    signal open_url(string url)

    readonly property real link_column_width: Math.ceil(link.implicitWidth) + 8 + 24

    implicitHeight: Math.max(texts.height, links.height) + 32
    color: Theme.surface
    radius: 10
    border.width: 1
    border.color: Theme.border

    Column {
        id: texts
        objectName: "text_column"
        x: 16
        y: 16
        width: Math.max(0, root.width - 48 - root.link_column_width)
        spacing: 4
        HeadlineText {
            width: parent.width
            height: implicitHeight
            text: "Used under"
        }
        BodyText {
            objectName: "licence_name"
            width: parent.width
            height: implicitHeight
            text: root.licence_name
        }
        BodyText {
            objectName: "licence_note"
            width: parent.width
            height: implicitHeight
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            color: Theme.text_secondary
            text: root.licence_note
        }
    }
    Row {
        id: links
        objectName: "link_row"
        x: root.width - 16 - root.link_column_width
        y: 16
        height: Math.max(24, link.implicitHeight)
        spacing: 8
        Link {
            id: link
            objectName: "terms_link"
            width: implicitWidth
            height: parent.height
            text: root.terms_link
            onClicked: root.open_url("https://" + root.terms_link)
        }
        IconButton {
            objectName: "terms_button"
            width: 24
            height: 24
            icon: "external_link"
            label: "Open " + root.terms_link
            onClicked: root.open_url("https://" + root.terms_link)
        }
    }
}
