// The floating cloud-backup panel of the main window, 380 px wide over the right of the main
// column: its drop shadow, the background with a line along the left edge, and a 348-px column
// 16 px in with the header (title, account line, close button), the summary card (state mark,
// state, note, explanation, the progress strip while there are jobs, files and time left), the
// three lists as a segmented control, the list area (the list of uploads, or the empty-list
// text), and the footer (the Cloud settings link, Cancel all, Retry, and Resume or Pause; the
// link moves to a line above the buttons when its whole text does not fit beside them). The
// progress line wraps rather than elide once the time left shows beside it.
//
// A pure view of CloudState: it writes only shown_list (and then raises filter_changed, also for
// the list already shown) and raises the other callbacks. A pointer area under the content takes
// every press and wheel event that no control takes, so nothing reaches the contact sheet
// beneath. The list is virtualised: only the rows in view exist, and a row changes only when the
// controller's model reports that its record changed.
import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    readonly property int tone: CloudState.status_tone

    implicitWidth: 380

    // The shadow of the panel's square rectangle, 8 px lower and blurred by 24.
    Rectangle {
        id: shape
        anchors.fill: parent
        color: Theme.sidebar
        visible: false
    }
    DropShadow {
        objectName: "panel_shadow"
        anchors.fill: shape
        source: shape
        transparentBorder: true
        radius: Theme.shadow_small.blur
        samples: 2 * Theme.shadow_small.blur + 1
        color: Theme.shadow_small.color
        horizontalOffset: Theme.shadow_small.offset_x
        verticalOffset: Theme.shadow_small.offset_y
    }

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        color: Theme.sidebar

        MouseArea {
            objectName: "panel_input"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Rectangle {
            objectName: "edge"
            x: 0
            y: 0
            width: 1
            height: panel.height
            color: Theme.border
        }

        ColumnLayout {
            objectName: "content_column"
            x: 16
            y: 16
            width: 348
            height: Math.max(0, panel.height - 28)
            spacing: 12

            RowLayout {
                objectName: "header"
                spacing: 0
                Layout.preferredWidth: 348
                Layout.maximumWidth: 348

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop

                    TitleText {
                        objectName: "title"
                        text: "Cloud backup"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                    }
                    BodyText {
                        objectName: "accounts"
                        text: CloudState.accounts_text
                        color: Theme.text_secondary
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.preferredHeight: implicitHeight
                    }
                }

                PressableItem {
                    objectName: "close"
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    Layout.alignment: Qt.AlignTop
                    readonly property alias color: close_face.color
                    readonly property alias radius: close_face.radius

                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    onAccess_pressed: CloudState.toggle_panel()

                    Icon {
                        objectName: "close_icon"
                        x: 4
                        y: 4
                        width: 16
                        height: 16
                        source: "cancel"
                    }
                    MouseArea {
                        id: close_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: CloudState.toggle_panel()
                    }
                    Rectangle {
                        id: close_face
                        z: -1
                        anchors.fill: parent
                        radius: 4
                        border.width: 0
                        color: close_area.containsMouse ? Theme.control_hover : "transparent"
                    }
                }
            }

            Rectangle {
                objectName: "summary"
                Layout.preferredWidth: 348
                Layout.preferredHeight: card.implicitHeight + 32
                radius: 10
                border.width: 1
                border.color: root.tone === Tone.Warning ? Theme.warning
                            : root.tone === Tone.Danger ? Theme.danger
                            : Theme.border
                color: Theme.surface

                ColumnLayout {
                    id: card
                    objectName: "card"
                    x: 16
                    y: 16
                    width: 316
                    spacing: 8

                    RowLayout {
                        objectName: "state_row"
                        spacing: 8
                        Layout.preferredWidth: 316

                        Item {
                            Layout.preferredWidth: 16
                            Layout.minimumWidth: 16
                            Layout.maximumWidth: 16
                            Layout.fillHeight: true
                            Layout.minimumHeight: 16
                            StateIcon {
                                objectName: "state_icon"
                                x: 0
                                y: Math.max(parent.height - 16, 0) / 2
                                tone: root.tone
                            }
                        }
                        HeadlineText {
                            objectName: "status"
                            text: CloudState.status
                            color: root.tone === Tone.Muted ? Theme.text : Tint.of(root.tone)
                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            Layout.preferredHeight: implicitHeight
                        }
                        BodyText {
                            objectName: "status_detail"
                            text: CloudState.status_detail
                            color: Theme.text_secondary
                            Layout.preferredWidth: Math.ceil(implicitWidth)
                            Layout.minimumWidth: Math.ceil(implicitWidth)
                            Layout.preferredHeight: implicitHeight
                        }
                    }

                    BodyText {
                        objectName: "explanation"
                        text: CloudState.explanation
                        color: Theme.text_secondary
                        wrap: Text.WordWrap
                        overflow: Text.ElideNone
                        Layout.preferredWidth: 316
                        Layout.maximumWidth: 316
                        Layout.preferredHeight: implicitHeight
                    }

                    // Part of the card only while the queue has jobs to show.
                    Loader {
                        objectName: "progress_slot"
                        active: CloudState.has_jobs
                        visible: active
                        Layout.preferredWidth: 316
                        Layout.preferredHeight: 14
                        Layout.minimumHeight: 14
                        Layout.maximumHeight: 14
                        sourceComponent: Item {
                            objectName: "progress_strip"
                            ProgressBar {
                                objectName: "progress_bar"
                                x: 0
                                y: 4
                                width: 316
                                height: 6
                                value: CloudState.progress
                                tone: root.tone
                            }
                        }
                    }

                    RowLayout {
                        objectName: "bottom_row"
                        spacing: 8
                        Layout.preferredWidth: 316

                        BodyText {
                            objectName: "progress_text"
                            text: CloudState.progress_text
                            wrap: Text.WordWrap
                            overflow: Text.ElideNone
                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            Layout.preferredHeight: implicitHeight
                        }
                        BodyText {
                            objectName: "time_left"
                            text: CloudState.time_left
                            color: Theme.text_secondary
                            horizontal_alignment: Text.AlignRight
                            Layout.preferredWidth: Math.ceil(implicitWidth)
                            Layout.minimumWidth: Math.ceil(implicitWidth)
                            Layout.preferredHeight: implicitHeight
                            Layout.alignment: Qt.AlignTop
                        }
                    }
                }
            }

            // The chosen list is written first, the binding restored, and then it is reported.
            Segmented {
                id: lists
                objectName: "lists"
                Layout.preferredWidth: 348
                Layout.maximumWidth: 348
                Layout.preferredHeight: 32
                Layout.minimumHeight: 32
                Layout.maximumHeight: 32
                options: CloudState.counters
                current_index: CloudState.shown_list
                segment_min_width: 60
                onChanged: {
                    CloudState.shown_list = current_index
                    current_index = Qt.binding(() => CloudState.shown_list)
                    CloudState.filter_changed()
                }
            }

            Item {
                id: list_area
                objectName: "list_area"
                Layout.preferredWidth: 348
                Layout.fillHeight: true
                Layout.minimumHeight: 0
                Layout.preferredHeight: 0

                Loader {
                    objectName: "empty_slot"
                    anchors.fill: parent
                    active: CloudState.rows.count === 0
                    sourceComponent: Item {
                        BodyText {
                            objectName: "empty_text"
                            text: CloudState.empty_text
                            color: Theme.text_secondary
                            width: Math.min(Math.ceil(implicitWidth), list_area.width)
                            height: implicitHeight
                            x: (list_area.width - width) / 2
                            y: (list_area.height - height) / 2
                        }
                    }
                }

                Loader {
                    objectName: "list_slot"
                    anchors.fill: parent
                    active: CloudState.rows.count > 0
                    sourceComponent: Item {
                        id: frame
                        // The rows sit 2 px in on every side; the scroll bar runs along the
                        // list's own edge, over them.
                        ListView {
                            objectName: "upload_list"
                            x: 2
                            y: 2
                            width: 344
                            height: Math.max(0, frame.height - 4)
                            clip: true
                            // Rows leave the top as their uploads end: the rows that come into
                            // view take the delegates of those that left instead of new ones.
                            reuseItems: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: CloudState.rows
                            delegate: FileItem {
                                required property var modelData
                                width: 344
                                row: modelData
                            }
                            C.ScrollBar.vertical: C.ScrollBar {
                                objectName: "scroll_bar"
                                parent: frame
                                x: frame.width - width
                                y: 0
                                height: frame.height
                                policy: C.ScrollBar.AsNeeded
                            }
                        }
                    }
                }
            }

            // The link and the buttons share one line while the link's whole text fits beside
            // them; otherwise the link takes a line of its own above the buttons, which stay
            // packed against the right edge.
            Item {
                id: footer
                objectName: "footer"
                readonly property real link_width: Math.ceil(settings_link.implicitWidth)
                readonly property bool one_line: link_width + 8 + footer_buttons.implicitWidth <= 348
                readonly property real buttons_y: one_line ? 0 : Math.ceil(settings_link.implicitHeight) + 8
                Layout.preferredWidth: 348
                Layout.maximumWidth: 348
                Layout.preferredHeight: buttons_y + 32
                Layout.minimumHeight: buttons_y + 32
                Layout.maximumHeight: buttons_y + 32

                Link {
                    id: settings_link
                    objectName: "settings_link"
                    text: "Cloud settings…"
                    x: 0
                    y: footer.one_line ? Math.round((32 - height) / 2) : 0
                    width: Math.min(footer.link_width, 348)
                    height: Math.ceil(implicitHeight)
                    onClicked: CloudState.open_settings()
                }
                RowLayout {
                    id: footer_buttons
                    objectName: "footer_buttons"
                    x: 348 - width
                    y: footer.buttons_y
                    width: implicitWidth
                    height: 32
                    spacing: 8

                    Button {
                        objectName: "cancel_all"
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        text: "Cancel all"
                        enabled: CloudState.can_cancel
                        onClicked: CloudState.cancel_all()
                    }
                    Button {
                        objectName: "retry"
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        text: "Retry"
                        enabled: CloudState.can_retry
                        onClicked: CloudState.retry_failed()
                    }
                    Loader {
                        objectName: "resume_slot"
                        active: CloudState.paused
                        visible: active
                        Layout.preferredWidth: item ? Math.ceil(item.implicitWidth) : 0
                        Layout.minimumWidth: item ? Math.ceil(item.implicitWidth) : 0
                        Layout.preferredHeight: 32
                        sourceComponent: Button {
                            objectName: "resume"
                            kind: "primary"
                            text: "Resume"
                            onClicked: CloudState.resume()
                        }
                    }
                    Loader {
                        objectName: "pause_slot"
                        active: !CloudState.paused
                        visible: active
                        Layout.preferredWidth: item ? Math.ceil(item.implicitWidth) : 0
                        Layout.minimumWidth: item ? Math.ceil(item.implicitWidth) : 0
                        Layout.preferredHeight: 32
                        sourceComponent: Button {
                            objectName: "pause"
                            text: "Pause"
                            enabled: CloudState.can_pause
                            onClicked: CloudState.pause()
                        }
                    }
                }
            }
        }
    }
}
