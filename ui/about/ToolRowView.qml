// One row of the About window's tool list, 480 wide: the name in 136 px, the version 12 further
// on in a column as wide as the list's longest version (`version_width`, 48 to 160; never
// elided, wrapped past that), the licence in what is left after 12 more (secondary colour) and, while
// `row.has_link`, the link "Preferences › Metadata" ending at 480, which raises
// `open_metadata_prefs`. A name or licence longer than its column wraps; the row is as high as
// its tallest text.
import QtQuick
import Korvel

Item {
    id: root
    property var row: ({})
    property real version_width: 48
    signal open_metadata_prefs()

    readonly property bool has_link: row ? !!row.has_link : false
    readonly property real link_width: link.item ? link.width : 0
    // The width this row's version needs on one line.
    readonly property real version_need: Math.ceil(version.implicitWidth)
    readonly property real licence_x: 148 + version_width + 12

    width: 480
    height: Math.max(name.implicitHeight, version.implicitHeight, licence.implicitHeight,
                     link.item ? link.item.implicitHeight : 0)

    BodyText {
        id: name
        objectName: "tool_name"
        x: 0
        width: 136
        height: root.height
        wrap: Text.WordWrap
        overflow: Text.ElideNone
        text: root.row ? root.row.name || "" : ""
    }
    MonoText {
        id: version
        objectName: "tool_version"
        x: 148
        width: root.version_width
        height: root.height
        vertical_alignment: Text.AlignVCenter
        wrap: Text.WrapAnywhere
        text: root.row ? root.row.version || "" : ""
    }
    BodyText {
        id: licence
        objectName: "tool_licence"
        x: root.licence_x
        width: Math.max(0, 480 - root.licence_x - (root.has_link ? root.link_width + 12 : 0))
        height: root.height
        wrap: Text.WordWrap
        overflow: Text.ElideNone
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
