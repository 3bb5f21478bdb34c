// One item of a contact sheet, W wide (the sheet sets the width) and W + 70 high: the picture
// (the thumbnail fitted into the square at (8, 8) by its aspect ratio, or a 3:2 or 16:9
// placeholder with the kind glyph or the waveform), its badges, three caption lines, the stars
// and the colour-label swatch, the selection ring, and while the pointer is over it the Info and
// Loupe buttons, a clip's Play/Pause button and its scrub strip.
//
// It draws `data` and the PlayState and Theme globals and changes nothing itself: clicks leave
// through the five callbacks (index first) or, for playback, through PlayState's own callbacks.
// The picture box follows the thumbnail, never the playing frame, which is fitted into it.
// Conditional parts exist only while their condition holds, and their empty loaders (and the
// hover background while the pointer is away) are invisible meanwhile, so that they stay out of
// the scene graph: a sheet draws thousands of cells, and every item in the scene costs each frame.
// The stars are one item (StarsView), the three caption lines one picture (CaptionLinesView)
// under three empty items that carry their accessible texts, each badge and the swatch one
// picture (TagView), and one PictureGroup draws the lines, stars and swatch as one texture.
// UI thread only.
//
// `data` replaces Item's default property of that name, so the cell's own elements are listed
// in `children`.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: root
    property cellData data
    signal activate(int index, bool shift, bool command)
    signal open_loupe(int index)
    signal open_info(int index)
    signal cycle_label(int index)
    signal set_rating(int index, int stars)

    height: width + 70

    // The picture box: the thumbnail's aspect ratio, or 3:2 for a photo and 16:9 for a clip or
    // a recording without one (or with one of height 0), centred in the square of side W − 16.
    readonly property real inner_width: width - 16
    readonly property bool thumb_sized: data.has_thumbnail && thumb_px.height !== 0
    readonly property real aspect: thumb_sized ? thumb_px.width / thumb_px.height
                                 : data.kind !== 0 ? 16 / 9 : 3 / 2
    readonly property real thumb_width: aspect >= 1 ? inner_width : aspect * inner_width
    readonly property real thumb_height: aspect >= 1 ? inner_width / aspect : inner_width
    readonly property real thumb_x: 8 + (inner_width - thumb_width) / 2
    readonly property real thumb_y: 8 + (inner_width - thumb_height) / 2
    readonly property string kind_icon: data.kind === 1 ? "kind_video"
                                      : data.kind === 2 ? "kind_audio" : "kind_photos"
    // This cell is the clip that plays inline.
    readonly property bool active: data.kind === 1 && PlayState.index === data.index
    readonly property bool hovered: hit.containsMouse
    // The modifiers of the last press on the cell, passed with the click that follows.
    property bool shift_pressed: false
    property bool command_pressed: false

    onHoveredChanged: if (!hovered && active) PlayState.leave(data.index)

    children: [
        Rectangle {
            objectName: "background"
            visible: root.hovered
            x: 0
            y: 0
            width: root.width
            height: root.height
            radius: 4
            border.width: 0
            color: root.hovered ? Qt.rgba(Theme.control_hover.r, Theme.control_hover.g,
                                          Theme.control_hover.b, 0.35)
                                : "transparent"
        },
        MouseArea {
            id: hit
            objectName: "hit"
            x: 0
            y: 0
            width: root.width
            height: root.height
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onPressed: (mouse) => {
                root.shift_pressed = (mouse.modifiers & Qt.ShiftModifier) !== 0
                root.command_pressed = (mouse.modifiers & Qt.ControlModifier) !== 0
            }
            onClicked: (mouse) => {
                if (mouse.button === Qt.LeftButton)
                    root.activate(root.data.index, root.shift_pressed, root.command_pressed)
            }
            onDoubleClicked: (mouse) => {
                if (mouse.button === Qt.LeftButton) root.open_loupe(root.data.index)
            }

            ImageSize { id: thumb_px; image: root.data.thumbnail }

            Loader {
                objectName: "thumbnail"
                active: root.data.has_thumbnail
                visible: active
                x: root.thumb_x
                y: root.thumb_y
                width: root.thumb_width
                height: root.thumb_height
                sourceComponent: FittedImage {
                    image: root.active && PlayState.has_frame ? PlayState.frame
                                                              : root.data.thumbnail
                }
            }

            Loader {
                objectName: "placeholder"
                active: !root.data.has_thumbnail
                visible: active
                x: root.thumb_x
                y: root.thumb_y
                width: root.thumb_width
                height: root.thumb_height
                sourceComponent: Rectangle {
                    id: place
                    radius: 4
                    color: root.data.kind !== 0 ? Theme.popup : Theme.border
                    border.width: root.data.kind !== 0 ? 1 : 0
                    border.color: Theme.border

                    Loader {
                        objectName: "glyph"
                        active: root.data.kind !== 0 && !root.data.has_peaks
                        visible: active
                        x: (place.width - 32) / 2
                        y: (place.height - 32) / 2
                        width: 32
                        height: 32
                        sourceComponent: Icon {
                            source: root.kind_icon
                            color: Theme.text_secondary
                        }
                    }
                    Loader {
                        objectName: "waveform"
                        active: root.data.has_peaks
                        visible: active
                        x: 8
                        y: 8
                        width: place.width - 16
                        height: place.height < 90 ? place.height - 16 : place.height - 42
                        sourceComponent: Item {
                            id: wave
                            readonly property var peaks: root.data.peaks
                            readonly property int count: peaks ? peaks.length : 0
                            readonly property real slot: width / Math.max(count, 1)
                            readonly property real bar_width: Math.max(2 * slot / 3, 1)

                            Rectangle {
                                objectName: "centre"
                                x: 0
                                y: (wave.height - 1) / 2
                                width: wave.width
                                height: 1
                                color: Theme.waveform_back
                            }
                            Repeater {
                                model: wave.count
                                Rectangle {
                                    required property int index
                                    x: wave.slot * index
                                    width: wave.bar_width
                                    height: Math.max(wave.peaks[index] * wave.height, 1)
                                    y: (wave.height - height) / 2
                                    radius: Math.min(wave.bar_width / 2, 1)
                                    color: Theme.waveform
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                objectName: "type_badge"
                active: !root.hovered
                visible: active
                x: root.thumb_x + 6
                y: root.thumb_y + root.thumb_height - 26
                sourceComponent: Badge {
                    icon: root.kind_icon
                    text: root.data.badge
                }
            }
            Loader {
                objectName: "duration_badge"
                active: root.data.duration !== "" && (!root.hovered || root.active)
                visible: active
                x: root.thumb_x + root.thumb_width - implicitWidth - 6
                y: root.thumb_y + root.thumb_height - 20 - (root.active || root.hovered ? 14 : 6)
                sourceComponent: Badge {
                    show_icon: false
                    mono: true
                    text: root.active ? PlayState.time_text : root.data.duration
                }
            }
            Loader {
                objectName: "circled_badge"
                active: root.data.circled && !root.hovered
                visible: active
                x: root.thumb_x + 6
                y: root.thumb_y + 6
                sourceComponent: Badge {
                    icon: "check_circle"
                    text: "Circled"
                }
            }

            Rectangle {
                objectName: "captions"
                x: 8
                y: root.width
                width: root.inner_width
                height: 46
                radius: 4
                border.width: 0
                color: root.data.selected ? Theme.accent_soft : "transparent"

                // The three lines as one picture (what three caption texts would draw).
                CaptionLinesView {
                    id: lines
                    objectName: "lines"
                    x: 0
                    y: 2
                    width: root.inner_width
                    height: 3 * line_height
                    line1: root.data.line1
                    line2: root.data.line2
                    line3: root.data.line3
                    first_color: Theme.text
                    color: Theme.text_secondary
                    font.pixelSize: 11
                    font.weight: 400
                    font.family: Theme.font_family("")
                }
                // What assistive technology reads: each line as a static text at its place.
                Item {
                    objectName: "line1"
                    y: 2
                    width: root.inner_width
                    height: lines.line_height
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.data.line1
                }
                Item {
                    objectName: "line2"
                    y: 2 + lines.line_height
                    width: root.inner_width
                    height: lines.line_height
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.data.line2
                }
                Item {
                    objectName: "line3"
                    y: 2 + 2 * lines.line_height
                    width: root.inner_width
                    height: lines.line_height
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.data.line3
                }
            }

            Item {
                objectName: "rating_row"
                x: 8
                y: root.width + 52
                width: root.inner_width
                height: 14

                Stars {
                    id: stars
                    objectName: "stars"
                    width: implicitWidth
                    height: Math.max(Math.min(implicitHeight, 14, Layout.maximumHeight),
                                     Layout.minimumHeight)
                    x: 0
                    y: Math.max(14 - height, 0) / 2
                    rating: root.data.rating
                    onRate: (stars) => root.set_rating(root.data.index, stars)
                }
                LabelSwatch {
                    id: swatch
                    objectName: "swatch"
                    x: root.inner_width - 24
                    y: 1
                    label: root.data.label
                    onClicked: root.cycle_label(root.data.index)
                }
            }

            // The caption lines, the stars and the swatch drawn as one picture.
            PictureGroup {
                objectName: "lower_picture"
                x: 8
                y: root.width
                width: root.inner_width
                height: 66
                sources: [lines, stars, swatch.picture]
            }

            // The hover overlay: one slot for the buttons shown only while the pointer is over
            // the cell, so an idle cell carries one empty loader for them, not three.
            Loader {
                objectName: "hover_overlay"
                active: root.hovered
                visible: active
                x: 0
                y: 0
                width: root.width
                height: root.height
                sourceComponent: Item {
                    Loader {
                        objectName: "info_button"
                        x: root.thumb_x + 6
                        y: root.thumb_y + 6
                        sourceComponent: MediaActionButton {
                            icon: "info"
                            label: "Info"
                            onClicked: root.open_info(root.data.index)
                        }
                    }
                    Loader {
                        objectName: "loupe_button"
                        x: root.thumb_x + root.thumb_width - 32 - 6
                        y: root.thumb_y + 6
                        sourceComponent: MediaActionButton {
                            icon: "magnifier"
                            label: "Loupe"
                            onClicked: root.open_loupe(root.data.index)
                        }
                    }
                    Loader {
                        objectName: "play_button"
                        active: root.data.kind === 1
                        visible: active
                        x: root.thumb_x + (root.thumb_width - 44) / 2
                        y: root.thumb_y + (root.thumb_height - 44) / 2
                        sourceComponent: MediaActionButton {
                            readonly property bool pausing: root.active && PlayState.playing
                            size: 44
                            icon: pausing ? "pause" : "play"
                            label: pausing ? "Pause" : "Play"
                            onClicked: PlayState.toggle(root.data.index)
                        }
                    }
                }
            }

            Loader {
                objectName: "scrub"
                active: root.data.kind === 1 && (root.hovered || root.active)
                visible: active
                x: root.thumb_x
                y: root.thumb_y + root.thumb_height - 12
                width: root.thumb_width
                height: 12
                sourceComponent: Item {
                    id: strip
                    readonly property real progress: root.active ? PlayState.position : 0

                    Rectangle {
                        objectName: "track"
                        x: 0
                        y: 8
                        width: strip.width
                        height: 4
                        color: Theme.overlay
                    }
                    Rectangle {
                        objectName: "progress"
                        x: 0
                        y: 8
                        width: strip.width * strip.progress
                        height: 4
                        color: Theme.accent
                    }
                    Rectangle {
                        objectName: "playhead"
                        x: strip.width * strip.progress - 1
                        y: 2
                        width: 2
                        height: 10
                        color: Theme.white
                    }
                    MouseArea {
                        x: 0
                        y: 0
                        width: strip.width
                        height: 12
                        acceptedButtons: Qt.LeftButton
                        cursorShape: Qt.PointingHandCursor
                        function scrub(at) {
                            const f = at / strip.width
                            PlayState.scrub(root.data.index, f < 0 ? 0 : f > 1 ? 1 : f)
                        }
                        onPressed: (mouse) => scrub(mouse.x)
                        onPositionChanged: (mouse) => { if (pressed) scrub(mouse.x) }
                    }
                }
            }
        },
        Loader {
            objectName: "ring"
            active: root.data.selected
            visible: active
            x: 0
            y: 0
            width: root.width
            height: root.height
            sourceComponent: Rectangle {
                color: "transparent"
                radius: 4
                border.width: 3
                border.color: Theme.accent
            }
        }
    ]
}
