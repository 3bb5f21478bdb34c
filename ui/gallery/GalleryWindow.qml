// The widget gallery, shown alone with --gallery: the shared widgets side by side in their
// usual states, in titled sample cards of one line each. It reads no settings, writes nothing
// and calls no program code; it follows the system's colour scheme (the start-up keeps Theme
// in step with it). Its only state is three sample values, changed by the radio pair, the
// clickable stars and the colour-label swatches. The content scrolls (wheel, drag, a thin bar)
// inside a window that opens at the content's height where the screen has room for it, else at
// the screen's available height, and may be made as low as 400 px; it is never narrower than
// its widest card.
import QtQuick
import QtQuick.Window
import Korvel

Window {
    id: gallery

    property int radio_choice: 0
    property int rating: 3
    property int picked_label: 2

    readonly property var icon_names: ["bolt", "chevron", "plus", "minus", "pointer", "magnifier",
        "rotate_left", "rotate_right", "info", "crop", "cancel", "folder", "arrow_left",
        "arrow_right"]
    readonly property real content_minimum_width: Math.max(icons.minimum_width,
        buttons.minimum_width, checkboxes.minimum_width, radios.minimum_width,
        dropdowns.minimum_width, text_fields.minimum_width, icon_buttons.minimum_width,
        rating_examples.minimum_width, rating_card.minimum_width, labels.minimum_width,
        cells.minimum_width)

    readonly property real content_height: Math.ceil(content.implicitHeight + 48)
    // The screen's available height less room for the title bar; the content's where no screen
    // is known.
    readonly property real screen_room: Screen.desktopAvailableHeight > 0
                                        ? Screen.desktopAvailableHeight - 48 : content_height

    title: "Korvel — widget gallery"
    color: Theme.surface
    width: 720
    height: Math.max(minimumHeight, Math.min(content_height, screen_room))
    minimumWidth: Math.ceil(content_minimum_width + 48)
    minimumHeight: Math.min(400, content_height)

    PaneScroll {
        id: scroll
        objectName: "scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: gallery.content_height
        flickableDirection: Flickable.VerticalFlick

        Column {
            id: content
            objectName: "content"
            x: 24
            y: 24
            width: Math.max(0, gallery.width - 48)
            spacing: 16

            GalleryHeading { text: "Icons" }
            GalleryCard {
                id: icons
                objectName: "icons_card"
                width: content.width
                spacing: 12
                Repeater {
                    model: gallery.icon_names
                    Icon {
                        required property var modelData
                        width: 16
                        height: 16
                        source: modelData
                    }
                }
            }

            GalleryHeading { text: "Buttons" }
            GalleryCard {
                id: buttons
                objectName: "buttons_card"
                width: content.width
                Button { text: "Button" }
                Button { text: "Button"; kind: "primary" }
                Button { text: "Button"; enabled: false }
                Button { text: "Ingest"; kind: "primary"; enabled: false }
            }

            GalleryHeading { text: "Checkboxes" }
            GalleryCard {
                id: checkboxes
                objectName: "checkboxes_card"
                width: content.width
                CheckBox { text: "Checkbox label" }
                CheckBox { text: "Checkbox label"; enabled: false }
                CheckBox { text: "Checkbox label"; checked: true }
                CheckBox { text: "Checkbox label"; checked: true; enabled: false }
            }

            GalleryHeading { text: "Radio buttons" }
            GalleryCard {
                id: radios
                objectName: "radios_card"
                width: content.width
                RadioButton {
                    objectName: "radio_1"
                    text: "Radio label"
                    checked: gallery.radio_choice === 0
                    onClicked: gallery.radio_choice = 0
                }
                RadioButton { objectName: "radio_2"; text: "Radio label"; enabled: false }
                RadioButton {
                    objectName: "radio_3"
                    text: "Radio label"
                    checked: gallery.radio_choice === 1
                    onClicked: gallery.radio_choice = 1
                }
                RadioButton { objectName: "radio_4"; text: "Radio label"; checked: true; enabled: false }
            }

            GalleryHeading { text: "Dropdowns" }
            GalleryCard {
                id: dropdowns
                objectName: "dropdowns_card"
                width: content.width
                Dropdown { width: 240; options: ["Dropdown value", "Capture time", "Filename"] }
                Dropdown { width: 240; options: ["Dropdown value"]; enabled: false }
            }

            GalleryHeading { text: "Text fields" }
            GalleryCard {
                id: text_fields
                objectName: "text_fields_card"
                width: content.width
                TextField { width: 240; text: "Text field value" }
                TextField { width: 240; placeholder: "Text field value"; enabled: false }
                TextField { width: 120; placeholder: "Placeholder" }
            }

            GalleryHeading { text: "Icon buttons" }
            GalleryCard {
                id: icon_buttons
                objectName: "icon_buttons_card"
                width: content.width
                IconButton { icon: "bolt" }
                IconButton { icon: "bolt"; checked: true }
                IconButton { icon: "bolt"; enabled: false }
                IconButton { icon: "bolt"; width: 32; height: 32 }
                IconButton { icon: "bolt"; width: 32; height: 32; checked: true }
                IconButton { icon: "bolt"; width: 32; height: 32; enabled: false }
            }

            GalleryHeading { text: "Rating" }
            GalleryCard {
                id: rating_examples
                objectName: "rating_examples_card"
                width: content.width
                Repeater {
                    model: 6
                    Stars {
                        required property int index
                        rating: index
                        editable: false
                    }
                }
            }
            GalleryCard {
                id: rating_card
                objectName: "rating_card"
                width: content.width
                Stars {
                    objectName: "stars"
                    height: rating_text.implicitHeight
                    rating: gallery.rating
                    onRate: (value) => gallery.rating = value
                }
                BodyText {
                    id: rating_text
                    objectName: "rating_text"
                    width: implicitWidth
                    height: implicitHeight
                    text: "click to rate: " + gallery.rating
                }
            }

            GalleryHeading { text: "Color labels" }
            GalleryCard {
                id: labels
                objectName: "labels_card"
                width: content.width
                Repeater {
                    model: 6
                    LabelSwatch {
                        required property int index
                        objectName: "swatch_" + index
                        label: index
                        onClicked: gallery.picked_label = index
                    }
                }
                BodyText {
                    objectName: "picked_text"
                    width: implicitWidth
                    height: implicitHeight
                    text: "picked: " + gallery.picked_label
                }
            }

            GalleryHeading { text: "Cell checkbox (14px) and media actions" }
            GalleryCard {
                id: cells
                objectName: "cells_card"
                width: content.width
                CheckMark { size: 14 }
                CheckMark { size: 14; checked: true }
                Rectangle {
                    objectName: "media_tile"
                    width: 160
                    height: 100
                    color: Theme.canvas
                    Row {
                        x: 24
                        spacing: 8
                        Repeater {
                            model: ["rotate_left", "info", "magnifier"]
                            Item {
                                required property var modelData
                                width: 32
                                height: 100
                                MediaActionButton {
                                    y: 34
                                    icon: parent.modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
