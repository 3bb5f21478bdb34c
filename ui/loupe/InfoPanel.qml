// The loupe's Info tab: the facts the controller gives about the file on the stage, as titled
// sections of "label:" / value lines in a scroll view inset 2 px, whose bars show only while the
// content overflows. Labels are 130 px wide and get their colon here; values are monospaced, on
// one line, elided at their end. Read-only: it writes nothing and raises no callback.
import QtQuick
import QtQuick.Controls as C
import Korvel

Item {
    id: root
    required property LoupeWindow api

    width: 400
    implicitHeight: 50

    C.ScrollView {
        id: view
        objectName: "info_scroll"
        x: 2
        y: 2
        width: Math.max(root.width - 4, 0)
        height: Math.max(root.height - 4, 0)
        contentWidth: availableWidth
        contentHeight: stack.implicitHeight
        clip: true
        C.ScrollBar.vertical: C.ScrollBar {
            objectName: "info_vertical_bar"
            parent: view
            x: view.width - width
            height: view.availableHeight
            policy: view.contentHeight > view.availableHeight ? C.ScrollBar.AsNeeded
                                                              : C.ScrollBar.AlwaysOff
        }
        C.ScrollBar.horizontal: C.ScrollBar {
            objectName: "info_horizontal_bar"
            parent: view
            y: view.height - height
            width: view.availableWidth
            policy: view.contentWidth > view.availableWidth ? C.ScrollBar.AsNeeded
                                                            : C.ScrollBar.AlwaysOff
        }

        Column {
            id: stack
            objectName: "info_stack"
            width: view.availableWidth
            padding: 16
            spacing: 16

            Repeater {
                model: root.api.info_sections
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    objectName: "info_section_" + index
                    width: stack.width - 32
                    spacing: 4

                    HeadlineText {
                        objectName: "info_title"
                        width: section.width
                        height: implicitHeight
                        text: section.modelData.title
                    }
                    Repeater {
                        model: section.modelData.rows
                        delegate: Item {
                            id: line
                            required property var modelData
                            objectName: "info_row"
                            width: section.width
                            height: Math.max(label.implicitHeight, value.implicitHeight)

                            BodyText {
                                id: label
                                objectName: "info_label"
                                x: 0
                                width: 130
                                height: line.height
                                text: line.modelData.label + ":"
                                color: Theme.text_secondary
                            }
                            MonoText {
                                id: value
                                objectName: "info_value"
                                x: 138
                                width: Math.max(line.width - 138, 0)
                                height: line.height
                                text: line.modelData.value
                                vertical_alignment: Text.AlignVCenter
                                overflow: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
