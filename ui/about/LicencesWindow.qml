// The licences window, fixed at 960 × 680: on the left a search field over the list of notice
// entries, on the right the selected entry (name, description, library chips or the UI
// toolkit's licence card and note, the licence text, the note caption), and a footer with
// "Save notices as text…" and "Close". Everything shown comes from `api`; the window keeps no
// selection or filter of its own and every action raises one of its callbacks.
//
// The detail pane stacks its present parts 12 apart from (32, 32), each 615 wide; the licence
// text box takes whatever height the others leave, down to 0.
import QtQuick
import Korvel

Window {
    id: win
    required property LicencesWindowApi api

    readonly property int detail_kind: api ? api.detail_kind : 0
    readonly property var chip_list: api ? api.chips : []

    title: "Licences"
    color: Theme.window
    width: 960
    height: 680
    minimumWidth: 960
    maximumWidth: 960
    minimumHeight: 680
    maximumHeight: 680

    Rectangle {
        objectName: "list_pane"
        x: 0
        y: 0
        width: 280
        height: 615
        color: Theme.sidebar

        TextField {
            objectName: "search"
            x: 12
            y: 12
            width: 256
            icon: "magnifier"
            placeholder: "Search components and licences"
            text: win.api ? win.api.search_text : ""
            onEdited: (text) => {
                win.api.search_text = text
                win.api.search_edited(text)
            }
        }

        PaneScroll {
            id: list
            objectName: "list"
            x: 12
            y: 52
            width: 256
            height: 551
            contentWidth: width
            contentHeight: Math.max(height, list_column.height)

            Column {
                id: list_column
                objectName: "list_column"
                width: list.width
                spacing: 2
                Repeater {
                    model: win.api ? win.api.items : null
                    LicenceListRow {
                        required property var modelData
                        width: list_column.width
                        record: modelData
                        selected_id: win.api ? win.api.selected_id : ""
                        onSelect: (id) => win.api.select(id)
                    }
                }
                Loader {
                    objectName: "nothing_matches"
                    active: win.api ? win.api.items.count === 0 : true
                    visible: active
                    width: list_column.width
                    sourceComponent: BodyText {
                        height: implicitHeight
                        horizontal_alignment: Text.AlignHCenter
                        color: Theme.text_secondary
                        text: "Nothing matches."
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "pane_divider"
        x: 280
        y: 0
        width: 1
        height: 615
        color: Theme.border
    }

    Item {
        id: detail
        objectName: "detail_pane"
        x: 281
        y: 0
        width: 679
        height: 615

        // Heights of the present parts other than the licence text box, and their number.
        readonly property real others_height: name.height
            + (description.visible ? description.height : 0)
            + (first_chips.visible ? first_chips.height : 0)
            + (all_chips.visible ? all_chips.height : 0)
            + (toolkit_header.visible ? toolkit_header.height : 0)
            + (options_note.visible ? options_note.height : 0)
            + (note.visible ? note.height : 0)
        readonly property int present: 2 + (description.visible ? 1 : 0)
            + (first_chips.visible ? 1 : 0) + (all_chips.visible ? 1 : 0)
            + (toolkit_header.visible ? 1 : 0) + (options_note.visible ? 1 : 0)
            + (note.visible ? 1 : 0)

        Column {
            objectName: "detail_column"
            x: 32
            y: 32
            width: 615
            spacing: 12

            HeadlineText {
                id: name
                objectName: "detail_name"
                width: 615
                height: implicitHeight
                font_size: 18  // 17.6 px, at the whole pixel size fonts take
                text: win.api ? win.api.detail_name : ""
            }
            Loader {
                id: description
                objectName: "description"
                active: win.api ? win.api.detail_description !== "" : false
                visible: active
                width: 615
                sourceComponent: BodyText {
                    wrap: Text.WordWrap
                    overflow: Text.ElideNone
                    color: Theme.text_secondary
                    text: win.api.detail_description
                }
            }
            Loader {
                id: first_chips
                objectName: "first_chips"
                active: win.detail_kind === 0 && win.chip_list.length > 0
                        && !(win.api ? win.api.all_chips_shown : false)
                visible: active
                width: 615
                sourceComponent: ChipFlow {
                    chips: win.chip_list
                    more_count: win.api.hidden_chip_count
                    onMore_clicked: win.api.show_all_chips()
                }
            }
            Loader {
                id: all_chips
                objectName: "all_chips"
                active: win.detail_kind === 0 && (win.api ? win.api.all_chips_shown : false)
                visible: active
                width: 615
                height: active ? 156 : 0
                sourceComponent: PaneScroll {
                    id: chips_scroll
                    contentWidth: width
                    contentHeight: Math.max(height, all_flow.implicitHeight)
                    ChipFlow {
                        id: all_flow
                        objectName: "all_chips_flow"
                        width: chips_scroll.width
                        height: chips_scroll.contentHeight
                        chips: win.chip_list
                    }
                }
            }
            Loader {
                id: toolkit_header
                objectName: "toolkit_header"
                active: win.detail_kind === 1
                visible: active
                width: 615
                sourceComponent: ToolkitLicenceHeader {
                    licence_name: win.api.toolkit_licence_name
                    licence_note: win.api.toolkit_licence_note
                    terms_link: win.api.toolkit_terms_link
                    onOpen_url: (url) => win.api.open_url(url)
                }
            }
            Loader {
                id: options_note
                objectName: "options_note"
                active: win.detail_kind === 1
                visible: active
                width: 615
                sourceComponent: ToolkitOptionsNote {}
            }
            Rectangle {
                id: text_box
                objectName: "licence_box"
                width: 615
                height: Math.max(0, 615 - 64 - detail.others_height - 12 * (detail.present - 1))
                color: Theme.canvas
                radius: 10
                border.width: 1
                border.color: Theme.border

                PaneScroll {
                    id: text_scroll
                    objectName: "licence_scroll"
                    x: 1
                    y: 1
                    width: Math.max(0, text_box.width - 2)
                    height: Math.max(0, text_box.height - 2)
                    contentWidth: Math.max(width, licence_text.contentWidth + 32)
                    contentHeight: Math.max(height, licence_text.height + 32)
                    MonoText {
                        id: licence_text
                        objectName: "licence_text"
                        x: 16
                        y: 16
                        width: Math.max(0, text_scroll.width - 32)
                        height: implicitHeight
                        wrap: Text.WordWrap
                        clip: false  // a word wider than the box widens the content instead
                        text: win.api ? win.api.licence_text : ""
                    }
                }
            }
            Loader {
                id: note
                objectName: "note"
                active: win.api ? win.api.detail_note !== "" : false
                visible: active
                width: 615
                sourceComponent: CaptionText {
                    horizontal_alignment: Text.AlignLeft
                    wrap: Text.WordWrap
                    overflow: Text.ElideNone
                    text: win.api.detail_note
                }
            }
        }
    }

    Rectangle {
        objectName: "footer_divider"
        x: 0
        y: 615
        width: 960
        height: 1
        color: Theme.border
    }

    Item {
        objectName: "footer"
        x: 0
        y: 616
        width: 960
        height: 64
        Button {
            objectName: "save_button"
            x: 16
            y: 16
            width: implicitWidth
            text: "Save notices as text…"
            onClicked: win.api.save_notices()
        }
        Button {
            objectName: "close_button"
            x: 960 - 16 - width
            y: 16
            width: implicitWidth
            kind: "primary"
            text: "Close"
            onClicked: win.api.dismiss()
        }
    }
}
