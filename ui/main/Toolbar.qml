// The 48-px bar across the top of the contact sheet, left to right: the sort order, "Reverse",
// the media-type filter with its counts, the star-rating and colour-label filter menus, a
// flexible gap, the cell-size slider between a small and a large picture icon, and the Loupe and
// delete buttons. The sort, order and media-type choices live in SheetState: a control shows
// SheetState's value and, on the user's pick, writes it there and then raises `view_changed`.
// The filter menus get their state through the inputs and report through the filter callbacks.
//
// Widths are fixed except the media-type filter's (its own minimum to preferred width) and the
// flexible gap, which takes all the width beyond the preferred ones. On one 48-px row the
// toolbar needs the sum of the minimum widths plus 104 (ten gaps of 8, margins of 12:
// `minimum_width`). Narrower, it wraps to two rows and is 88 px high (`two_rows`): the sort
// order, "Reverse" and the media-type filter on the first, 8 apart; the rating and label filters
// at the left of the second and the size slider with the Loupe and delete buttons at its right,
// so every control stays reachable in the main window's narrowest sheet. Below
// `narrow_minimum_width`, the widest of the two rows, the controls run past the right edge.
// UI thread only.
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
    // The two rows' own widths, from the left margin to the right one.
    readonly property real first_row_minimum: 12 + 140 + 8 + toggle_width + 8 + segment_min + 12
    readonly property real second_row_minimum: 12 + 120 + 8 + 120 + 8 + 8 + 140 + 32 + 68 + 12
    readonly property real narrow_minimum_width: Math.max(first_row_minimum, second_row_minimum)
    readonly property bool two_rows: width < minimum_width
    readonly property real spare: two_rows ? width - first_row_minimum + segment_min
                                           : width - 104 - fixed_width
    readonly property real segment_width: Math.max(segment_min, Math.min(segment_preferred, spare))
    readonly property real flexible_width: Math.max(0, spare - segment_width)

    // The second row's controls stand 40 lower; its right-hand group is aligned to the right.
    readonly property real second_row_y: two_rows ? 40 : 0
    readonly property real sort_x: 12
    readonly property real reverse_x: sort_x + 140 + 8
    readonly property real segment_x: reverse_x + toggle_width + (two_rows ? 8 : 8 + 8 + 8)
    readonly property real rating_x: two_rows ? 12 : segment_x + segment_width + 8 + 8 + 8
    readonly property real label_x: rating_x + 120 + 8
    readonly property real size_x: two_rows ? Math.max(width, narrow_minimum_width) - 12 - 68
                                              - 32 - 140
                                            : label_x + 120 + 8 + flexible_width + 8
    readonly property real buttons_x: size_x + 140 + 8 + 16 + 8

    implicitWidth: minimum_width
    implicitHeight: 48
    height: two_rows ? 88 : 48
    Layout.minimumWidth: narrow_minimum_width
    color: Theme.window

    Rectangle {
        objectName: "divider"
        x: 0
        y: root.height - 1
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

    // Opening one filter's popup closes the other's, also when assistive technology opens it
    // (no press outside closes the other then).
    FilterMenu {
        id: rating_filter
        objectName: "rating_filter"
        x: root.rating_x
        y: 8 + root.second_row_y
        title: root.rating_title
        active: root.rating_active
        mask: root.rating_mask
        onToggled: (row) => root.rating_toggled(row)
        onChoose_any: root.filter_any(true)
        onPopup_openChanged: if (popup_open) label_filter.close_popup()
    }

    FilterMenu {
        id: label_filter
        objectName: "label_filter"
        x: root.label_x
        y: 8 + root.second_row_y
        title: root.label_title
        active: root.label_active
        mask: root.label_mask
        labels: true
        onToggled: (row) => root.label_toggled(row)
        onChoose_any: root.filter_any(false)
        onPopup_openChanged: if (popup_open) rating_filter.close_popup()
    }

    Item {
        objectName: "size_group"
        x: root.size_x
        y: root.second_row_y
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
            // The range assistive technology reads.
            readonly property real minimumValue: from
            readonly property real maximumValue: to
            // Every change by the user (drag, track click, keys): the size first, then the
            // callback, so that the sheet's columns and pitch follow during the drag.
            onMoved: {
                root.cell_size = value
                SheetState.cell_size_changed()
            }
            // Increase and Decrease from assistive technology step the size as the arrow keys do.
            function accessibleIncreaseAction() {
                increase()
                moved()
            }
            function accessibleDecreaseAction() {
                decrease()
                moved()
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
        y: 8 + root.second_row_y
        width: 32
        height: 32
        icon: "magnifier"
        label: "Loupe"
        onClicked: SheetState.open_loupe(-1)
    }
    IconButton {
        objectName: "delete"
        x: root.buttons_x + 36
        y: 8 + root.second_row_y
        width: 32
        height: 32
        icon: "trash"
        label: SheetState.delete_caption
        enabled: SheetState.selected_count > 0
        onClicked: SheetState.delete_selected()
    }
}
