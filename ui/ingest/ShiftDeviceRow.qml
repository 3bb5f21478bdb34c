// One recording device of the Shift times sheet: an outlined frame (its border in the warning
// colour while the device has clock issues) holding the device's title, its warning and
// suggestion lines, the fields line — "Shift by" days, hours and minutes, or "or first file at"
// a date and time — and the note line, which shows the row's input error in the danger colour or
// else the first file's preview in grey.
//
// Every change the user makes to a field raises its callback at once with the row's index: a
// days, hours or minutes edit `shift_edited` with the three texts (the other two as the record
// holds them), a first-file edit `shift_first_edited`. The controller writes the row's record
// back in place; the fields are bound to the record, and a text that does not change is not
// written again, so the field being typed in keeps its text, caret and selection.
import QtQuick
import Korvel

Rectangle {
    id: root
    required property IngestDialog api
    // The row's ShiftRow and its index in the model.
    property var record: null
    property int index: 0

    readonly property string issues: record ? record.issues : ""
    readonly property string hint: record ? record.hint : ""
    readonly property string suggested: record ? record.offset : ""
    readonly property string error: record ? record.error : ""

    implicitHeight: stack.height + 32
    height: implicitHeight
    color: "transparent"
    radius: 6
    border.width: 1
    border.color: issues !== "" ? Theme.warning : Theme.border

    Column {
        id: stack
        objectName: "stack"
        x: 16
        y: 16
        width: Math.max(0, root.width - 32)
        spacing: 8

        HeadlineText {
            objectName: "title"
            width: stack.width
            height: implicitHeight
            text: root.record ? root.record.label : ""
        }
        Loader {
            objectName: "warning_line"
            active: root.issues !== ""
            visible: active
            width: stack.width
            height: item ? item.implicitHeight : 0
            sourceComponent: ShiftWarningLine {
                text: root.issues
                suggested: root.suggested
                button_shown: root.suggested !== ""
                onUse_suggested: root.api.shift_use_suggested(root.index)
            }
        }
        Loader {
            objectName: "suggestion_line"
            active: root.hint !== ""
            visible: active
            width: stack.width
            height: item ? item.implicitHeight : 0
            sourceComponent: ShiftSuggestionLine {
                text: root.hint
                suggested: root.suggested
                button_shown: root.issues === "" && root.suggested !== ""
                onUse_suggested: root.api.shift_use_suggested(root.index)
            }
        }
        Row {
            objectName: "fields"
            height: 32
            spacing: 8

            BodyText {
                height: 32
                text: "Shift by"
            }
            TextField {
                objectName: "days"
                width: 56
                mono: true
                text: root.record ? root.record.days : ""
                onEdited: (text) => root.api.shift_edited(root.index, text, root.record.hours,
                                                          root.record.minutes)
            }
            BodyText {
                height: 32
                text: "d"
            }
            TextField {
                objectName: "hours"
                width: 56
                mono: true
                text: root.record ? root.record.hours : ""
                onEdited: (text) => root.api.shift_edited(root.index, root.record.days, text,
                                                          root.record.minutes)
            }
            BodyText {
                height: 32
                text: "h"
            }
            TextField {
                objectName: "minutes"
                width: 56
                mono: true
                text: root.record ? root.record.minutes : ""
                onEdited: (text) => root.api.shift_edited(root.index, root.record.days,
                                                          root.record.hours, text)
            }
            BodyText {
                height: 32
                text: "min"
            }
            Item {
                width: 16
                height: 32
            }
            BodyText {
                height: 32
                text: "or first file at"
            }
            TextField {
                objectName: "first_file"
                width: 190
                mono: true
                placeholder: "dd-mm-yyyy HH:MM"
                text: root.record ? root.record.first_file : ""
                onEdited: (text) => root.api.shift_first_edited(root.index, text)
            }
        }
        BodyText {
            objectName: "note"
            width: stack.width
            height: implicitHeight
            color: root.error !== "" ? Theme.danger : Theme.text_secondary
            text: root.error !== "" ? root.error : (root.record ? root.record.preview : "")
        }
    }
}
