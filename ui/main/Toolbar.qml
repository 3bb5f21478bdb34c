// The 48-px bar across the top of the contact sheet, left to right: the sort order, "Reverse",
// the media-type filter with its counts, the star-rating and colour-label filter menus, a
// flexible gap, the cell-size slider between a small and a large picture icon, and the Loupe and
// delete buttons. The sort, order and media-type choices live in SheetState: a control shows
// SheetState's value and, on the user's pick, writes it there and then raises `view_changed`.
// The filter menus get their state through the inputs and report through the filter callbacks.
//
// Widths are fixed except the media-type filter's (its own minimum to preferred width) and the
// flexible gap, which takes all the width beyond the preferred ones; the toolbar's minimum width
// is the sum of the minimum widths plus 104 (ten gaps of 8, margins of 12), and below it the
// controls run past the right edge. UI thread only.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Korvel

Rectangle {
    id: root
    // Two-way with SheetState.cell_size (the sheet keeps them equal).
    property real cell_size: 160
    property var sort_names: []
    property var counts: []
    property bool rating_active: false
    property var rating_mask: []
    property string rating_title: "Rating"
    property bool label_active: false
    property var label_mask: []
    property string label_title: "Label"
    signal view_changed()
    signal filter_any(bool rating)
    signal rating_toggled(int row)
    signal label_toggled(int row)

    // The media-type segments: each prefix followed by its count (missing entries count as 0).
    readonly property var segment_labels: {
        const prefixes = ["All ", "Photos ", "Video ", "Audio "]
        const out = []
        for (let k = 0; k < 4; ++k) {
            const n = counts && k < counts.length ? counts[k] : 0
            out.push(prefixes[k] + String(n))
        }
        return out
    }

    // The horizontal layout of the eleven cells.
    readonly property real toggle_width: reverse.implicitWidth
    readonly property real fixed_width: 140 + toggle_width + 8 + 8 + 120 + 120 + 140 + 16 + 68
    readonly property real segment_min: segmented.Layout.minimumWidth
    readonly property real segment_preferred: Math.min(Math.max(segment_min,
                                                                segmented.implicitWidth),
                                                       segmented.Layout.maximumWidth)
    readonly property real minimum_width: fixed_width + segment_min + 104
    readonly property real spare: width - 104 - fixed_width
    readonly property real segment_width: Math.max(segment_min, Math.min(segment_preferred, spare))
    readonly property real flexible_width: Math.max(0, spare - segment_width)

    readonly property real sort_x: 12
    readonly property real reverse_x: sort_x + 140 + 8
    readonly property real segment_x: reverse_x + toggle_width + 8 + 8 + 8
    readonly property real rating_x: segment_x + segment_width + 8 + 8 + 8
    readonly property real label_x: rating_x + 120 + 8
    readonly property real size_x: label_x + 120 + 8 + flexible_width + 8
    readonly property real buttons_x: size_x + 140 + 8 + 16 + 8

    implicitWidth: minimum_width
    implicitHeight: 48
    Layout.minimumWidth: minimum_width
    color: Theme.window

    Rectangle {
        objectName: "divider"
        x: 0
        y: 47
        width: root.width
        height: 1
        color: Theme.border
    }

    Dropdown {
        id: sort
        objectName: "sort"
        x: root.sort_x
        y: 8
        width: 140
        options: root.sort_names
        manual_index: true
        current_index: SheetState.sort_key
        onSelected: (index) => {
            SheetState.sort_key = index
            root.view_changed()
        }
    }

    ToggleButton {
        id: reverse
        objectName: "reverse"
        x: root.reverse_x
        y: 8
        text: "Reverse"
        checked: SheetState.reverse
        // The button has flipped its own state (which ends the binding): hand it to
        // SheetState, bind again, then report.
        onToggled: {
            SheetState.reverse = checked
            checked = Qt.binding(() => SheetState.reverse)
            root.view_changed()
        }
    }

    Segmented {
        id: segmented
        objectName: "type_filter"
        x: root.segment_x
        y: 8
        width: root.segment_width
        height: 32
        segment_min_width: 72
        options: root.segment_labels
        current_index: SheetState.type_filter
        onChanged: {
            SheetState.type_filter = current_index
            current_index = Qt.binding(() => SheetState.type_filter)
            root.view_changed()
        }
    }

    FilterMenu {
        objectName: "rating_filter"
        x: root.rating_x
        y: 8
        title: root.rating_title
        active: root.rating_active
        mask: root.rating_mask
        onToggled: (row) => root.rating_toggled(row)
        onChoose_any: root.filter_any(true)
    }

    FilterMenu {
        objectName: "label_filter"
        x: root.label_x
        y: 8
        title: root.label_title
        active: root.label_active
        mask: root.label_mask
        labels: true
        onToggled: (row) => root.label_toggled(row)
        onChoose_any: root.filter_any(false)
    }

    Item {
        objectName: "size_group"
        x: root.size_x
        y: 0
        width: 140
        height: 48

        Icon {
            objectName: "small_picture"
            x: 0
            y: 17
            width: 14
            height: 14
            source: "kind_photos"
            color: Theme.text_secondary
        }
        T.Slider {
            id: slider
            objectName: "size_slider"
            x: 22
            y: 0
            width: 90
            height: 48
            padding: 0
            from: 96
            to: 256
            stepSize: 1
            value: root.cell_size
            Accessible.name: "Cell size"
            // Every change by the user (drag, track click, keys): the size first, then the
            // callback, so that the sheet's columns and pitch follow during the drag.
            onMoved: {
                root.cell_size = value
                SheetState.cell_size_changed()
            }

            background: Item {
                Rectangle {
                    objectName: "track"
                    x: 10
                    y: 22
                    width: 70
                    height: 4
                    radius: 2
                    color: Theme.track
                }
                Rectangle {
                    objectName: "fill"
                    x: 10
                    y: 22
                    width: slider.visualPosition * 70
                    height: 4
                    radius: 2
                    color: Theme.accent
                }
            }
            handle: Rectangle {
                objectName: "thumb"
                x: slider.visualPosition * 70
                y: 14
                width: 20
                height: 20
                radius: 10
                color: slider.pressed ? Theme.control_pressed : Theme.control
                border.width: 1
                border.color: Theme.border_hover
            }
        }
        Binding {
            target: slider
            property: "value"
            value: root.cell_size
        }
        Icon {
            objectName: "large_picture"
            x: 120
            y: 14
            width: 20
            height: 20
            source: "kind_photos"
            color: Theme.text_secondary
        }
    }

    IconButton {
        objectName: "loupe"
        x: root.buttons_x
        y: 8
        width: 32
        height: 32
        icon: "magnifier"
        label: "Loupe"
        onClicked: SheetState.open_loupe(-1)
    }
    IconButton {
        objectName: "delete"
        x: root.buttons_x + 36
        y: 8
        width: 32
        height: 32
        icon: "trash"
        label: SheetState.delete_caption
        enabled: SheetState.selected_count > 0
        onClicked: SheetState.delete_selected()
    }
}
