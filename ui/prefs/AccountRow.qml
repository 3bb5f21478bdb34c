// One row of the Cloud page's accounts table, W × 40: the account's name, its bucket and path in
// mono, and its status, each elided in the header's columns (30 %, the rest and 26 % of W − 52,
// 16 in from the left, 12 apart). A connected account (`state` 1) shows a 16-px check before a
// green status; a failed test (`state` 2) a red one; anything else is grey. A click selects the
// row (writes `selected_account`); a double-click also raises `account_edit` with its index.
// Assistive technology sees a list item named after the account, selectable, without actions.
import QtQuick
import Korvel

ActionlessItem {
    id: row
    required property PreferencesDialog api
    required property int index
    // The CloudRow record of the row.
    property var row_data: null

    readonly property string label: row_data ? row_data.label : ""
    readonly property string bucket_path: row_data ? row_data.bucket_path : ""
    readonly property string status: row_data ? row_data.status : ""
    readonly property int row_state: row_data ? row_data.state : 0

    readonly property bool selected: api ? index === api.selected_account : false
    readonly property real inner: Math.max(0, width - 52)
    readonly property real name_width: inner * 0.3
    readonly property real status_width: inner * 0.26
    readonly property real location_width: inner - name_width - status_width

    height: 40
    Accessible.role: Accessible.ListItem
    Accessible.name: label
    access_selectable: true
    access_selected: selected

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 6
        border.width: 0
        color: row.selected ? Theme.accent_soft
             : touch.containsMouse ? Theme.control_hover
             : "transparent"
    }
    BodyText {
        objectName: "name_cell"
        x: 16
        width: row.name_width
        height: 40
        text: row.label
    }
    MonoText {
        objectName: "location_cell"
        x: 16 + row.name_width + 12
        width: row.location_width
        height: 40
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
        text: row.bucket_path
    }
    Item {
        id: status_cell
        objectName: "status_cell"
        x: 16 + row.name_width + 12 + row.location_width + 12
        width: row.status_width
        height: 40

        Loader {
            objectName: "state_icon_slot"
            active: row.row_state === 1
            y: 12
            sourceComponent: Icon {
                objectName: "state_icon"
                width: 16
                height: 16
                source: "check"
                color: Theme.success
            }
        }
        BodyText {
            id: status_text
            objectName: "status_text"
            x: row.row_state === 1 ? 24 : 0
            width: Math.max(0, status_cell.width - x)
            height: 40
            text: row.status
            color: row.row_state === 1 ? Theme.success
                 : row.row_state === 2 ? Theme.danger
                 : Theme.text_secondary
            Accessible.description: row.status

            // A failed test's reason is often longer than the column: shown whole while the
            // pointer is over it (the row's MouseArea takes the hover).
            TextTip {
                objectName: "status_tip"
                text: row.status
                shown: touch.containsMouse && touch.mouseX >= status_cell.x
                       && status_text.truncated
            }
        }
    }
    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.api.selected_account = row.index
        onDoubleClicked: {
            row.api.selected_account = row.index
            row.api.account_edit(row.index)
        }
    }
}
