// The Histogram section of the loupe's View tab, with its own header: "Histogram" and the
// "Lum" / "RGB" toggle over the header's right end; below it, while the header is open, the
// framed 376 × 223.625 plot whose curves (path text in a 256 × 150 box, scaled by 1.4375) are
// clipped to its rounded frame; and, while no histogram is known, a caption saying so. The
// header's open state is the section's own and starts open whenever the section is made. The
// toggle writes `histogram_rgb` and then raises `histogram_rgb_changed`, also for the mode
// already shown.
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: root
    required property LoupeWindow api
    property bool open: true

    readonly property bool has_histogram: api.histogram_luma !== ""
    // The curves drawn, in order: (colour, path) pairs.
    readonly property var curves: !has_histogram ? []
        : api.histogram_rgb ? [["#ff453a", api.histogram_red], ["#32d74b", api.histogram_green],
                               ["#0a84ff", api.histogram_blue]]
        : [[Theme.text_secondary, api.histogram_luma]]

    x: 12
    width: 376
    implicitHeight: stack.implicitHeight
    height: implicitHeight

    Column {
        id: stack
        width: 376
        spacing: 8

        Item {
            objectName: "histogram_header_row"
            width: 376
            height: 28
            SectionHeader {
                id: header
                objectName: "histogram_header"
                x: 0
                y: 0
                width: 376
                height: 28
                title: "Histogram"
                expanded: root.open
                onExpandedChanged: {
                    root.open = expanded
                    expanded = Qt.binding(() => root.open)
                }
            }
            HistogramToggle {
                objectName: "histogram_toggle"
                x: 292
                y: 4
                width: 80
                height: 20
                rgb: root.api.histogram_rgb
                onToggled: (on) => {
                    root.api.histogram_rgb = on
                    rgb = Qt.binding(() => root.api.histogram_rgb)
                    root.api.histogram_rgb_changed(on)
                }
            }
        }
        Loader {
            active: root.open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            width: 376
            sourceComponent: Rectangle {
                id: plot
                objectName: "histogram_plot"
                width: 376
                height: 223.625
                radius: 4
                color: Theme.canvas
                border.width: 1
                border.color: Theme.border

                // The curves, clipped to the inside of the rounded frame (to its rectangle
                // where the scene graph backend runs no shaders).
                Item {
                    id: inside
                    x: 1
                    y: 1
                    width: plot.width - 2
                    height: plot.height - 2
                    clip: true
                    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: OpacityMask {
                        maskSource: Rectangle {
                            width: inside.width
                            height: inside.height
                            radius: 3
                        }
                    }
                    Item {
                        objectName: "histogram_area"
                        x: 3
                        y: 3
                        width: 368
                        height: 215.625
                        Repeater {
                            model: root.curves
                            delegate: Shape {
                                id: curve
                                required property var modelData
                                required property int index
                                objectName: "histogram_curve_" + index
                                width: 256
                                height: 150
                                readonly property color fill: modelData[0]
                                readonly property string path: modelData[1]
                                transform: Scale { xScale: 368 / 256; yScale: 215.625 / 150 }
                                ShapePath {
                                    strokeWidth: -1
                                    strokeColor: "transparent"
                                    fillColor: Qt.rgba(curve.fill.r, curve.fill.g, curve.fill.b,
                                                       root.api.histogram_rgb ? 0.45 : 0.6)
                                    PathSvg { path: curve.path }
                                }
                            }
                        }
                    }
                }
            }
        }
        Loader {
            active: !root.has_histogram
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            width: 376
            sourceComponent: CaptionText {
                objectName: "histogram_hint"
                width: 376
                height: implicitHeight
                text: "The histogram appears once the image has loaded."
            }
        }
    }
}
