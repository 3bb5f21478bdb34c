// One cell of the loupe's filmstrip, as wide and high as its host makes it (150 × 168, or
// 150 × 70 in the list form): the picture box with the thumbnail, the waveform or the kind icon
// and the format badge (thumbnail form only), then the name, the stars and the colour-label
// swatch, and the kind word; the current cell is tinted and ringed, a selected one has its info
// block tinted. It draws `cell` and changes nothing itself: a click on the card raises `clicked`,
// one on the swatch `label_clicked`, one on a star `rated` with the value the stars report.
// UI thread only.
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    property cellData cell
    property bool compact: false
    property bool current: false
    signal clicked()
    signal label_clicked()
    signal rated(int stars)

    readonly property string kind_icon: cell.kind === 1 ? "kind_video"
                                      : cell.kind === 2 ? "kind_audio" : "kind_photos"
    readonly property string kind_mark: cell.kind === 1 ? "Video"
                                      : cell.kind === 2 ? "Audio" : "Photo"

    Rectangle {
        objectName: "card"
        x: 0
        y: 0
        width: root.width
        height: root.height
        radius: 4
        border.width: 0
        color: root.current ? Theme.accent_soft
             : Qt.rgba(Theme.control_hover.r, Theme.control_hover.g, Theme.control_hover.b, 0.5)
    }

    MouseArea {
        objectName: "hit"
        x: 0
        y: 0
        width: root.width
        height: root.height
        onClicked: root.clicked()

        Loader {
            objectName: "picture_box"
            active: !root.compact
            x: 8
            y: 8
            width: root.width - 16
            height: 80
            sourceComponent: Rectangle {
                id: box
                radius: 4
                border.width: 0
                color: root.cell.has_thumbnail ? "transparent" : Theme.canvas

                // The contents, clipped to the rounded box (to its rectangle where the scene
                // graph backend runs no shaders).
                Item {
                    id: contents
                    width: box.width
                    height: box.height
                    clip: true
                    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: OpacityMask {
                        maskSource: Rectangle {
                            width: contents.width
                            height: contents.height
                            radius: 4
                        }
                    }

                    Loader {
                        objectName: "thumbnail"
                        active: root.cell.has_thumbnail
                        width: box.width
                        height: box.height
                        sourceComponent: FittedImage { image: root.cell.thumbnail }
                    }
                    Loader {
                        objectName: "waveform"
                        active: !root.cell.has_thumbnail && root.cell.has_peaks
                        x: 4
                        y: 4
                        width: root.width - 24
                        height: 56
                        // Bars on whole pixels: at most one bar per 2 px (a bar then stands
                        // for the loudest of its peaks), each as wide as two thirds of its
                        // pitch rounded down, at least 1, starting at its rounded place.
                        sourceComponent: Item {
                            id: wave
                            readonly property var peaks: root.cell.peaks
                            readonly property int peak_count: peaks ? peaks.length : 0
                            readonly property int count: Math.min(peak_count, Math.floor(width / 2))
                            readonly property real pitch: width / Math.max(count, 1)
                            readonly property int bar_width: Math.max(Math.floor(2 * pitch / 3), 1)
                            function level(i) {
                                const from = Math.floor(i * peak_count / count)
                                const to = Math.max(Math.floor((i + 1) * peak_count / count), from + 1)
                                let v = 0
                                for (let k = from; k < to; ++k) v = Math.max(v, peaks[k])
                                return v
                            }
                            Repeater {
                                model: wave.count
                                Rectangle {
                                    required property int index
                                    x: Math.round(index * wave.pitch)
                                    width: wave.bar_width
                                    height: Math.max(Math.round(56 * wave.level(index)), 1)
                                    y: Math.floor((56 - height) / 2)
                                    color: Theme.waveform
                                }
                            }
                        }
                    }
                    Loader {
                        objectName: "kind_icon"
                        active: !root.cell.has_thumbnail && !root.cell.has_peaks
                        x: (box.width - 24) / 2
                        y: 28
                        width: 24
                        height: 24
                        sourceComponent: Icon {
                            source: root.kind_icon
                            color: Theme.text_secondary
                        }
                    }
                }

                Badge {
                    objectName: "badge"
                    x: 4
                    y: 56
                    width: implicitWidth
                    icon: root.kind_icon
                    text: root.cell.badge
                }
            }
        }

        Rectangle {
            objectName: "info"
            x: 8
            y: root.compact ? 4 : 92
            width: root.width - 16
            height: root.height - y - 4
            radius: 4
            border.width: 0
            color: root.cell.selected ? Qt.darker(Theme.accent_soft, 1.06) : "transparent"

            Column {
                width: parent.width
                spacing: 2

                Item {
                    width: parent.width
                    height: 16
                    CaptionText {
                        objectName: "name"
                        x: 2
                        width: root.width - 20
                        height: implicitHeight
                        y: (16 - height) / 2
                        text: root.cell.line1
                        color: Theme.text
                    }
                }
                Item {
                    objectName: "rating_row"
                    width: parent.width
                    height: 14
                    Stars {
                        objectName: "stars"
                        width: implicitWidth
                        height: Math.max(Math.min(implicitHeight, 14, Layout.maximumHeight),
                                         Layout.minimumHeight)
                        x: 0
                        y: Math.max(14 - height, 0) / 2
                        rating: root.cell.rating
                        onRate: (stars) => root.rated(stars)
                    }
                    LabelSwatch {
                        objectName: "swatch"
                        x: parent.width - 24
                        y: 1
                        label: root.cell.label
                        onClicked: root.label_clicked()
                    }
                }
                CaptionText {
                    objectName: "kind_mark"
                    width: root.width - 16
                    height: implicitHeight
                    text: root.kind_mark
                }
            }
        }
    }

    Loader {
        objectName: "current_ring"
        active: root.current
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
}
