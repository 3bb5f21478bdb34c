// One row of the About window's tool list, 480 wide: the name in 136 px (elided), the version
// in 48 px 12 further on (cut at its edge, never elided), the licence in what is left after 12
// more (elided, secondary colour) and, while `row.has_link`, the link "Preferences › Metadata"
// ending at 480, which raises `open_metadata_prefs`. One line high.
import QtQuick
import Korvel

Item {
    id: root
    property var row: ({})
    signal open_metadata_prefs()

    readonly property bool has_link: row ? !!row.has_link : false
    readonly property real link_width: link.item ? link.width : 0

    width: 480
    height: Math.max(name.implicitHeight, version.implicitHeight, licence.implicitHeight,
                     link.item ? link.item.implicitHeight : 0)

    BodyText {
        id: name
        objectName: "tool_name"
        x: 0
        width: 136
        height: root.height
        text: root.row ? root.row.name || "" : ""
    }
    MonoText {
        id: version
        objectName: "tool_version"
        x: 148
        width: 48
        height: root.height
        vertical_alignment: Text.AlignVCenter
        text: root.row ? root.row.version || "" : ""
    }
    BodyText {
        id: licence
        objectName: "tool_licence"
        x: 208
        width: Math.max(0, 272 - (root.has_link ? root.link_width + 12 : 0))
        height: root.height
        color: Theme.text_secondary
        text: root.row ? root.row.licence || "" : ""
    }
    Loader {
        id: link
        objectName: "tool_link"
        active: root.has_link
        visible: active
        x: 480 - width
        height: root.height
        sourceComponent: Link {
            text: "Preferences › Metadata"
            onClicked: root.open_metadata_prefs()
        }
    }
}
