// The metadata template window (the view of TemplateDialog): a heading, an explanation that
// wraps, one labelled text field per entry of `fields`, and "Cancel" and "OK" at the bottom
// right, in a column with 24 px of padding and 12 px between its items. Every edit of a field
// replaces that row of `fields` with the field's whole text; the buttons raise `cancel` and
// `save`. No key handling of its own: Return neither saves nor closes. The window is 520 px wide
// at first and as high as its content at its width; closing it only hides it.
import QtQuick
import QtQuick.Layouts
import Korvel

Window {
    id: win
    required property TemplateDialog api

    readonly property real content_width: Math.max(0, width - 48)
    // The widest least width of the items: a row's label, gap and shortest field, or the buttons.
    readonly property real least_content_width: Math.max(150 + 12 + 80,
                                                         cancel.implicitWidth + 8 + ok.implicitWidth)

    title: "Metadata template"
    flags: Qt.Dialog
    width: 520
    height: column.implicitHeight + 48
    minimumWidth: least_content_width + 48
    minimumHeight: column.implicitHeight + 48
    color: Theme.surface

    Column {
        id: column
        objectName: "column"
        x: 24
        y: 24
        width: win.content_width
        spacing: 12

        TitleText {
            objectName: "heading"
            width: column.width
            height: implicitHeight
            text: "Metadata template"
        }

        BodyText {
            objectName: "explanation"
            width: column.width
            height: implicitHeight
            text: "Written to each ingested photo's XMP sidecar. Empty fields are skipped; values already in a sidecar are kept."
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            color: Theme.text_secondary
        }

        Repeater {
            objectName: "rows"
            model: win.api ? win.api.fields : null
            Item {
                id: field_row
                required property int index
                required property string label
                required property string value
                objectName: "row" + index
                width: column.width
                height: Math.max(32, label_text.implicitHeight)

                BodyText {
                    id: label_text
                    objectName: "label"
                    x: 0
                    y: 0
                    width: 150
                    height: field_row.height
                    text: field_row.label + ":"
                }
                TextField {
                    objectName: "field"
                    x: 150 + 12
                    y: (field_row.height - 32) / 2
                    width: Math.max(80, field_row.width - 150 - 12)
                    text: field_row.value
                    onEdited: (text) => win.api.set_value(field_row.index, text)
                }
            }
        }

        Item {
            objectName: "buttons"
            width: column.width
            height: 32

            Button {
                id: cancel
                objectName: "cancel"
                x: ok.x - 8 - width
                y: 0
                width: implicitWidth
                text: "Cancel"
                onClicked: win.api.cancel()
            }
            Button {
                id: ok
                objectName: "ok"
                x: parent.width - width
                y: 0
                width: implicitWidth
                kind: "primary"
                text: "OK"
                onClicked: win.api.save()
            }
        }
    }
}
