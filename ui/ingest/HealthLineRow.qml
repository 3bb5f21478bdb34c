// One line of the Health sheet: the label in a 130-px column, then the value (semibold), with a
// status icon in front for every level above 0 — the warning triangle in the warning colour for
// level 2, which also colours the value, the grey info circle for any other — and the grey
// explanation wrapped below it when there is one. Rows stack without gaps; a divider closes every
// row but the last.
//
// Heights: the value line is as high as the value text (at least 16 with an icon), the value
// column adds 4 and the wrapped detail; the row is 12 + the higher of label and value column
// + 12, plus the divider. The label is centred on that height, the icon on the value line.
import QtQuick
import Korvel

Item {
    id: root
    // The HealthLine, its index and the number of rows in the model.
    property var line: null
    property int index: 0
    property int count: 0

    readonly property int level: line ? line.level : 0
    readonly property bool warning: level === 2
    readonly property bool has_icon: level > 0
    readonly property string detail_text: line ? line.detail : ""
    readonly property bool has_divider: index < count - 1

    readonly property real value_line_height: Math.max(has_icon ? 16 : 0, value.implicitHeight)
    readonly property real column_height: value_line_height
                                          + (detail_text !== "" ? 4 + detail_loader.height : 0)
    readonly property real content_height: Math.max(label.implicitHeight, column_height)

    implicitHeight: 12 + content_height + 12 + (has_divider ? 1 : 0)
    height: implicitHeight

    BodyText {
        id: label
        objectName: "label"
        y: 12
        width: 130
        height: root.content_height
        color: Theme.text_secondary
        text: root.line ? root.line.label : ""
    }

    Item {
        id: column
        objectName: "value_column"
        x: 130 + 16
        y: 12
        width: Math.max(0, root.width - x)
        height: root.column_height

        Loader {
            objectName: "icon"
            active: root.has_icon
            y: (root.value_line_height - 16) / 2
            sourceComponent: Icon {
                width: 16
                height: 16
                source: root.warning ? "warning" : "info"
                color: root.warning ? Theme.warning : Theme.text_secondary
            }
        }
        BodyText {
            id: value
            objectName: "value"
            x: root.has_icon ? 16 + 8 : 0
            width: Math.max(0, column.width - x)
            height: root.value_line_height
            font_weight: 600
            color: root.warning ? Theme.warning : Theme.text
            text: root.line ? root.line.value : ""
        }
        Loader {
            id: detail_loader
            objectName: "detail"
            active: root.detail_text !== ""
            y: root.value_line_height + 4
            width: column.width
            sourceComponent: BodyText {
                height: implicitHeight
                color: Theme.text_secondary
                text: root.detail_text
                wrap: Text.WordWrap
                overflow: Text.ElideNone
                vertical_alignment: Text.AlignTop
            }
        }
    }

    Loader {
        objectName: "divider"
        active: root.has_divider
        y: 12 + root.content_height + 12
        width: root.width
        sourceComponent: Divider {}
    }
}
