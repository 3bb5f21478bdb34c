// The About window: the product's icon, name, version and build line with its copy button, the
// rights and support lines, the disclaimer, the external tools with the versions running, the
// UI toolkit's badge, and the "Licences…" and "Close" buttons. 560 wide and exactly as tall as
// its content; the content column is 480 wide at x 40. Everything shown comes from `api`, and
// every action raises one of its callbacks; the window decides nothing.
import QtQuick
import Korvel

Window {
    id: win
    required property AboutDialog api

    // The tool list's version column: as wide as its longest version, at least 48 px and at
    // most 160 (a longer version wraps within it).
    property real version_width: 48

    function fit_versions() {
        let w = 48
        for (let i = 0; i < tool_rows.count; ++i) {
            const r = tool_rows.itemAt(i)
            if (r) w = Math.max(w, r.version_need)
        }
        version_width = Math.min(w, 160)
    }

    title: "About " + (api ? api.product_name : "")
    color: Theme.window
    width: 560
    minimumWidth: 560
    maximumWidth: 560
    height: column.height
    minimumHeight: column.height
    maximumHeight: column.height

    Column {
        id: column
        objectName: "window_column"
        width: 560

        Column {
            id: content
            objectName: "content"
            x: 40
            width: 480
            topPadding: 24

            // Header: icon, name, version, build row.
            Column {
                objectName: "header"
                width: 480
                spacing: 8
                bottomPadding: 16

                Item {
                    objectName: "icon_box"
                    width: 480
                    height: 96
                    Image {
                        objectName: "icon"
                        x: 192
                        y: 0
                        width: 96
                        height: 96
                        source: "qrc:/app/korvel.png"
                        sourceSize: Qt.size(192, 192)
                        smooth: true
                        mipmap: true
                        Accessible.role: Accessible.Graphic
                    }
                }
                TitleText {
                    objectName: "product_name"
                    width: 480
                    height: implicitHeight
                    horizontal_alignment: Text.AlignHCenter
                    text: win.api ? win.api.product_name : ""
                }
                BodyText {
                    objectName: "version_line"
                    width: 480
                    height: implicitHeight
                    horizontal_alignment: Text.AlignHCenter
                    color: Theme.text_secondary
                    text: "Version " + (win.api ? win.api.version : "")
                }
                Item {
                    objectName: "build_row"
                    width: 480
                    // The 11 px caption is never taller than the 24 px button.
                    height: Math.max(build_text.implicitHeight, 24)
                    // The cells stand 12 apart and are centred as a group.
                    Item {
                        id: build_cells
                        width: build_text.width + 12 + 24 + (caption.active ? 12 + caption.width : 0)
                        x: Math.round((480 - width) / 2)
                        height: parent.height
                        MonoText {
                            id: build_text
                            objectName: "build_text"
                            x: 0
                            width: implicitWidth
                            height: parent.height
                            vertical_alignment: Text.AlignVCenter
                            color: Theme.text_secondary
                            text: "Build " + (win.api ? win.api.build_line : "")
                        }
                        IconButton {
                            objectName: "copy_button"
                            x: build_text.width + 12
                            y: 0
                            width: 24
                            height: 24
                            icon: "copy"
                            label: "Copy the build line"
                            onClicked: win.api.copy_build()
                        }
                        Loader {
                            id: caption
                            objectName: "copied_caption"
                            active: win.api ? win.api.copied : false
                            visible: active
                            x: build_text.width + 12 + 24 + 12
                            height: parent.height
                            sourceComponent: CaptionText {
                                vertical_alignment: Text.AlignVCenter
                                text: "Copied"
                            }
                        }
                    }
                }
            }

            Divider { width: 480 }

            AboutSection {
                objectName: "copyright_section"
                HeadlineText {
                    width: 480
                    height: implicitHeight
                    text: "Copyright"
                }
                AboutParagraph {
                    objectName: "holders"
                    color: Theme.text
                    text: win.api ? win.api.copyright_holders : ""
                }
                AboutParagraph {
                    objectName: "copyright_line"
                    text: win.api ? win.api.copyright_line : ""
                }
                // The support line only when the build was given an address.
                AboutParagraph {
                    objectName: "support_sentence"
                    visible: win.api ? win.api.support_url !== "" : false
                    text: "For suggestions, tips and latest versions, go to:"
                }
                Item {
                    visible: win.api ? win.api.support_url !== "" : false
                    width: 480
                    height: support_link.height
                    Link {
                        id: support_link
                        objectName: "support_link"
                        x: 0
                        width: Math.min(implicitWidth, 480)
                        height: implicitHeight
                        text: win.api ? win.api.support_url : ""
                        // Without an address the line is hidden, and assistive technology is not
                        // offered a button without a name.
                        Accessible.ignored: text === ""
                        onClicked: win.api.open_url(win.api.support_url)
                    }
                }
            }

            Divider { width: 480 }

            AboutSection {
                objectName: "disclaimer_section"
                HeadlineText {
                    width: 480
                    height: implicitHeight
                    text: "Provided as is"
                }
                AboutParagraph {
                    objectName: "disclaimer"
                    text: win.api ? win.api.disclaimer : ""
                }
            }

            Divider { width: 480 }

            AboutSection {
                objectName: "tools_section"
                HeadlineText {
                    width: 480
                    height: implicitHeight
                    text: "Bundled tools"
                }
                Repeater {
                    id: tool_rows
                    model: win.api ? win.api.tool_rows : null
                    onItemAdded: win.fit_versions()
                    onItemRemoved: win.fit_versions()
                    ToolRowView {
                        required property var modelData
                        row: modelData
                        version_width: win.version_width
                        onVersion_needChanged: win.fit_versions()
                        onOpen_metadata_prefs: win.api.open_metadata_prefs()
                    }
                }
                CaptionText {
                    objectName: "running_note"
                    width: 480
                    height: implicitHeight
                    horizontal_alignment: Text.AlignLeft
                    wrap: Text.WordWrap
                    overflow: Text.ElideNone
                    text: "Versions shown here are the ones the app is actually running."
                }
            }

            Divider { width: 480 }

            AboutSection {
                objectName: "toolkit_section"
                HeadlineText {
                    width: 480
                    height: implicitHeight
                    text: "Built with"
                }
                ToolkitBadge {
                    objectName: "toolkit_badge"
                    width: Math.max(480, minimum_width)
                    height: 112
                    line: win.api ? win.api.toolkit_line : ""
                    onClicked: if (win.api) win.api.open_url(win.api.toolkit_site)
                }
            }
        }

        Rectangle {
            objectName: "separator"
            width: 560
            height: 1
            color: Theme.border
        }

        Item {
            objectName: "footer"
            width: 560
            height: 64
            Button {
                objectName: "licences_button"
                x: 40
                y: 16
                width: implicitWidth
                text: "Licences…"
                onClicked: win.api.open_licences()
            }
            Button {
                objectName: "close_button"
                x: 560 - 40 - width
                y: 16
                width: implicitWidth
                kind: "primary"
                text: "Close"
                onClicked: win.api.dismiss()
            }
        }
    }
}
