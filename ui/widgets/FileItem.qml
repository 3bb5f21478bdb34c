// One row of the cloud-backup panel's upload list, 60 px high on a card 12 px narrower than the
// row: the kind picture, name and size; then the state (a cancel button in a 16-px slot that is
// always there, shown while the upload is the one being sent), the state mark and status text
// in the state's tone, and a progress bar (uploading, paused), the detail, or an empty stretch.
// A detail cut short (a failed upload's reason) shows whole in a tooltip on hover and is the
// row's accessible description.
// The cancel button calls CloudState.cancel with the row's job id; nothing else reacts.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: root
    property uploadRow row

    readonly property int state_value: row.state
    readonly property bool moving: state_value === 1 || state_value === 2
    readonly property int tone: state_value === 1 ? Tone.Accent
                              : state_value === 2 ? Tone.Warning
                              : state_value === 3 ? Tone.Danger
                              : state_value === 4 ? Tone.Success
                              : Tone.Muted
    readonly property string kind_icon: row.kind === 1 ? "video" : row.kind === 2 ? "audio" : "photo"

    implicitHeight: 60
    height: 60

    Rectangle {
        objectName: "card"
        x: 0
        y: 0
        width: Math.max(0, root.width - 12)
        height: 60
        radius: 6
        border.width: 0
        color: root.state_value === 1 ? Theme.accent_soft
             : root.state_value === 2 ? Theme.control_hover
             : "transparent"
    }

    ColumnLayout {
        x: 8
        y: 8
        width: Math.max(0, root.width - 28)
        height: 44
        spacing: 4

        RowLayout {
            objectName: "first_line"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 16
            spacing: 8

            Item {
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredWidth: 16
                Layout.fillHeight: true
                Icon {
                    objectName: "kind"
                    x: 0
                    y: Math.max(parent.height - 16, 0) / 2
                    width: 16
                    height: 16
                    source: root.kind_icon
                    color: Theme.text_secondary
                }
            }
            MonoText {
                objectName: "name"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 0
                text: root.row.name
                overflow: Text.ElideRight
                vertical_alignment: Text.AlignVCenter
            }
            MonoText {
                objectName: "size"
                Layout.fillHeight: true
                Layout.minimumWidth: Math.ceil(implicitWidth)
                text: root.row.size
                color: Theme.text_secondary
                horizontal_alignment: Text.AlignRight
                vertical_alignment: Text.AlignVCenter
            }
        }

        RowLayout {
            objectName: "second_line"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 16
            spacing: 8

            Item {
                objectName: "cancel_slot"
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredWidth: 16
                Layout.fillHeight: true
                Loader {
                    objectName: "cancel"
                    active: root.row.active
                    x: 0
                    y: Math.max(parent.height - 16, 0) / 2
                    width: 16
                    height: 16
                    sourceComponent: CancelButton {
                        onClicked: CloudState.cancel(root.row.id)
                    }
                }
            }
            Item {
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredWidth: 16
                Layout.fillHeight: true
                StateIcon {
                    objectName: "state_icon"
                    x: 0
                    y: Math.max(parent.height - 16, 0) / 2
                    tone: root.tone
                }
            }
            BodyText {
                objectName: "status"
                Layout.fillHeight: true
                // Whole pixels, so that the layout's rounding never elides a status that fits.
                Layout.preferredWidth: Math.ceil(implicitWidth)
                text: root.row.status
                color: Tint.of(root.tone)
            }
            ProgressBar {
                objectName: "progress"
                visible: root.moving
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.minimumWidth: 0
                Layout.preferredHeight: 6
                Layout.alignment: Qt.AlignVCenter
                value: root.row.progress
                tone: root.state_value === 2 ? Tone.Warning : Tone.Accent
            }
            BodyText {
                id: detail
                objectName: "detail"
                visible: root.row.detail !== ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 0
                text: root.row.detail
                color: Theme.text_secondary
                Accessible.description: root.row.detail

                HoverHandler { id: detail_hover }
                TextTip {
                    objectName: "detail_tip"
                    text: root.row.detail
                    shown: detail_hover.hovered && detail.truncated
                }
            }
            Item {
                objectName: "spacer"
                visible: !root.moving && root.row.detail === ""
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.minimumWidth: 0
            }
        }
    }

    Rectangle {
        objectName: "divider"
        visible: !root.moving
        x: 8
        y: 59
        width: Math.max(0, root.width - 28)
        height: 1
        color: Theme.border
    }
}
