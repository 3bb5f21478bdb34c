// The loupe window (the view of LoupeWindow): the 44-px header with the file name, the status
// line and Previous / Next; below it the main column (the image stage, the transport bar's place
// while a clip or recording is shown, the filmstrip section) and the 400-px side column with its
// three side tabs over the one panel of the selected tab. The key handler covers the whole window
// and holds every element; controls that start an action hand the focus back to it. A pure view
// of its interface: it writes only the view settings and leaves through the callbacks.
import QtQuick
import QtQuick.Window
import QtQuick.Controls as C
import Korvel

Window {
    id: win
    required property LoupeWindow api

    // Values computed by the window.
    readonly property real body_h: height - 44
    readonly property real main_w: width - 401
    readonly property real strip_h: api.strip_list ? 108 : 206
    // The transport bar's height: two lines where the main column is too narrow for one.
    readonly property real transport_h: api.kind === 0 ? 0
                                      : transport_place.item ? transport_place.item.height : 84
    readonly property real stage_w: main_w
    readonly property real stage_h: body_h - transport_h - 1 - strip_h
    readonly property real picture_aspect: api.frame_h > 0 ? api.frame_w / api.frame_h
                                         : api.preview_height > 0
                                           ? api.preview_width / api.preview_height : 1.5
    readonly property int pixel_w: api.media_w > 0 ? api.media_w : api.frame_w
    readonly property int pixel_h: api.media_w > 0 ? api.media_h : api.frame_h
    readonly property real fit_w: Math.min(stage_w - 32, (stage_h - 32) * picture_aspect)
    // Device pixels per logical pixel (the screen's; tests set their own).
    property real scale_factor: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int zoom_percent: api.zoomed && api.kind !== 2
                                        ? win.round_away(api.zoom * 100)
                                        : api.frame_w <= 0 ? 0
                                        : win.round_away(fit_w * 100 / pixel_w * scale_factor)
    readonly property string status_text: {
        let lead = ""
        if (api.kind !== 0) {
            if (api.clip_info !== "") lead = api.clip_info + " · "
        } else if (api.frame_w >= 1) {
            const w = api.media_w >= 1 ? api.media_w : api.frame_w
            const h = api.media_w >= 1 ? api.media_h : api.frame_h
            lead = w + " × " + h + " · " + zoom_percent + "% · "
        }
        return lead + (api.current_index + 1) + " of " + api.file_count
    }
    readonly property real strip_view_w: Math.max(main_w - 45 - 4, 0)
    readonly property real strip_view_h: Math.max(strip_h - 4, 0)
    readonly property real strip_content_w: Math.max(api.file_count * 158 - 8, 0) + 24
    readonly property real strip_scroll_max: strip_content_w - strip_view_w
    readonly property real scroll_x: -strip_flick.contentX
    readonly property int strip_first: Math.max(Math.floor((-12 - scroll_x) / 158), 0)
    readonly property int strip_last: Math.min(api.file_count - 1,
                                               Math.floor((strip_view_w - scroll_x - 12) / 158))

    title: api.file_name
    width: 1440
    height: 900
    minimumWidth: 900
    minimumHeight: 560
    color: Theme.window

    onClosing: api.close_request()

    function round_away(v) { return v < 0 ? -Math.round(-v) : Math.round(v) }

    function show_tab(tab) {
        api.side_tab = tab
        api.side_tab_changed(tab)
    }

    function reveal() {
        const x = api.current_index * 158 + 12
        let sx = scroll_x
        if (x < -sx) sx = -(x - 12)
        else if (x + 150 > strip_view_w - sx) sx = -(x + 150 + 12 - strip_view_w)
        else return
        strip_flick.contentX = -sx
    }

    function focus_keys() { keys.forceActiveFocus(Qt.OtherFocusReason) }

    // The key name the controller is given for a key press.
    function key_name(event) {
        switch (event.key) {
        case Qt.Key_Left: return "left"
        case Qt.Key_Right: return "right"
        case Qt.Key_Home: return "home"
        case Qt.Key_End: return "end"
        case Qt.Key_Escape: return "escape"
        case Qt.Key_Space: return "space"
        }
        // With Ctrl held the text is a control character: take the key's own.
        if ((event.modifiers & Qt.ControlModifier) !== 0) {
            if (event.key >= Qt.Key_A && event.key <= Qt.Key_Z)
                return String.fromCharCode(event.key).toLowerCase()
            if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9)
                return String.fromCharCode(event.key)
        }
        return event.text
    }

    Connections {
        target: win.api
        // Another item is shown: the keys go to the window again, also when the move came
        // from a key that a focused field let through (→ at the end of its text).
        function onCurrent_indexChanged() {
            win.reveal()
            if (win.activeFocusItem !== keys) win.focus_keys()
        }
        function onStrip_listChanged() { win.reveal() }
    }
    onStrip_firstChanged: if (created) api.strip_visible(strip_first, strip_last)
    onStrip_lastChanged: if (created) api.strip_visible(strip_first, strip_last)
    property bool created: false
    Component.onCompleted: {
        focus_keys()
        reveal()
        created = true
        api.strip_visible(strip_first, strip_last)
    }

    // A plain item, not a focus scope: a scope given the focus hands it on to the child that
    // last held it, so a field of the Metadata tab would keep the keys meant for the window.
    Item {
        id: keys
        objectName: "key_handler"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            // A modifier pressed alone names no key.
            if ([Qt.Key_Shift, Qt.Key_Control, Qt.Key_Alt, Qt.Key_Meta, Qt.Key_AltGr,
                 Qt.Key_Super_L, Qt.Key_Super_R].indexOf(event.key) >= 0) {
                event.accepted = false
                return
            }
            event.accepted = win.api.key(win.key_name(event),
                                         (event.modifiers & Qt.ControlModifier) !== 0,
                                         (event.modifiers & Qt.ShiftModifier) !== 0)
        }
        // A click on a spot that nothing else handles takes the focus.
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => { win.focus_keys(); mouse.accepted = false }
        }

        // Header bar.
        Rectangle {
            objectName: "header"
            x: 0
            y: 0
            width: win.width
            height: 44
            color: Theme.window
            HeadlineText {
                id: title_text
                objectName: "title"
                x: 16
                y: 0
                height: 44
                // Its natural width; a name too long for the bar is elided before Previous and
                // Next, the status line keeping its place (empty) between them.
                width: Math.min(implicitWidth, Math.max(nav.x - 24 - x, 0))
                text: win.api.file_name
            }
            BodyText {
                objectName: "subtitle"
                x: title_text.x + title_text.width + 12
                y: 0
                height: 44
                width: Math.max(nav.x - 12 - x, 0)
                // A message about the shown item (a save that wrote nothing) stands in for the
                // status line until the loupe shows another item.
                color: win.api.notice !== "" ? Theme.warning : Theme.text_secondary
                text: win.api.notice !== "" ? win.api.notice : win.status_text
            }
            Row {
                id: nav
                x: win.width - 12 - 60
                y: 8
                spacing: 4
                LoupeIconButton {
                    objectName: "previous"
                    label: "Previous"
                    icon: "arrow_left"
                    enabled: win.api.current_index > 0
                    onClicked: {
                        win.focus_keys()
                        win.api.go(win.api.current_index - 1)
                    }
                }
                LoupeIconButton {
                    objectName: "next"
                    label: "Next"
                    icon: "arrow_right"
                    enabled: win.api.current_index + 1 < win.api.file_count
                    onClicked: {
                        win.focus_keys()
                        win.api.go(win.api.current_index + 1)
                    }
                }
            }
            Rectangle { x: 0; y: 43; width: win.width; height: 1; color: Theme.border }
        }

        // Body: main column, divider, side column.
        Item {
            objectName: "body"
            x: 0
            y: 44
            width: win.width
            height: win.body_h

            Item {
                objectName: "main_column"
                x: 0
                y: 0
                width: win.main_w
                height: win.body_h
                clip: true

                Rectangle {
                    id: stage
                    objectName: "stage"
                    x: 0
                    y: 0
                    width: win.stage_w
                    height: Math.max(win.stage_h, 0)
                    color: Theme.canvas
                    clip: true

                    // The fitted picture, centred in the stage with 16 px around it; an audio
                    // recording keeps it beneath the take view.
                    ImageView {
                        id: fitted
                        objectName: "fitted_picture"
                        visible: !(win.api.zoomed && win.api.kind !== 2)
                        width: Math.max(win.fit_w, 0)
                        height: Math.max(win.fit_w / win.picture_aspect, 0)
                        x: 16 + ((win.stage_w - 32) - width) / 2
                        y: 16 + ((win.stage_h - 32) - height) / 2
                        image: win.api.preview
                        Accessible.role: Accessible.Graphic
                    }
                    Loader {
                        active: win.api.clip_mode > 0 && win.api.kind !== 2 && !win.api.zoomed
                        x: fitted.x
                        y: fitted.y
                        width: fitted.width
                        height: fitted.height
                        sourceComponent: ImageView {
                            objectName: "stage_overlay"
                            image: win.api.clip_overlay
                            Accessible.ignored: true
                        }
                    }
                    // The sizes are the items' own, so that they hold at their creation.
                    Loader {
                        active: win.api.zoomed && win.api.kind !== 2 && win.pixel_w > 0
                        sourceComponent: ZoomViewport {
                            objectName: "zoom_viewport"
                            width: win.stage_w
                            height: Math.max(win.stage_h, 0)
                            api: win.api
                            pixel_w: win.pixel_w
                            pixel_h: win.pixel_h
                            scale_factor: win.scale_factor
                        }
                    }
                    // Why there is no picture: centred on the stage, below a clip's icon.
                    Loader {
                        active: (win.api.stage_text || "") !== ""
                        x: 16
                        y: win.api.kind === 1 ? win.stage_h / 2 + 48
                                              : (win.stage_h - (item ? item.height : 0)) / 2
                        sourceComponent: BodyText {
                            objectName: "stage_text"
                            width: Math.max(win.stage_w - 32, 0)
                            height: implicitHeight
                            horizontal_alignment: Text.AlignHCenter
                            wrap: Text.Wrap
                            color: Theme.text_secondary
                            text: win.api.stage_text
                        }
                    }
                    Loader {
                        active: win.api.kind === 1 && win.api.preview_width === 0
                        x: (win.stage_w - 64) / 2
                        y: (win.stage_h - 64) / 2
                        sourceComponent: Icon {
                            objectName: "kind_icon"
                            width: 64
                            height: 64
                            source: "kind_video"
                            color: Theme.text_secondary
                            Accessible.ignored: true
                        }
                    }
                    Loader {
                        active: win.api.kind === 2
                        sourceComponent: TakeView {
                            objectName: "take_view"
                            width: win.stage_w
                            height: Math.max(win.stage_h, 0)
                            api: win.api
                            onDone: win.focus_keys()
                        }
                    }
                    Loader {
                        active: win.api.badge_text !== "" && win.api.kind !== 2
                        sourceComponent: StageBadge {
                            objectName: "stage_badge"
                            text: win.api.badge_text
                            kind: win.api.kind
                            pinned: win.api.zoomed && win.api.kind !== 2
                            stage_w: win.stage_w
                            stage_h: win.stage_h
                            fit_w: win.fit_w
                            picture_aspect: win.picture_aspect
                        }
                    }

                    Loader {
                        active: win.api.kind !== 2 && win.zoom_percent > 0
                        x: win.stage_w - 136
                        y: 16
                        sourceComponent: ZoomControl {
                            objectName: "zoom_control"
                            api: win.api
                            percent: win.zoom_percent
                            onDone: win.focus_keys()
                        }
                    }
                }

                Loader {
                    id: transport_place
                    objectName: "transport_place"
                    active: win.api.kind !== 0
                    x: 0
                    y: win.stage_h
                    sourceComponent: TransportBar {
                        objectName: "transport_bar"
                        api: win.api
                        width: win.main_w
                        onDone: win.focus_keys()
                    }
                }

                Rectangle {
                    objectName: "strip_rule"
                    x: 0
                    y: win.body_h - 1 - win.strip_h
                    width: win.main_w
                    height: 1
                    color: Theme.border
                }

                Item {
                    objectName: "strip_section"
                    x: 0
                    y: win.body_h - win.strip_h
                    width: win.main_w
                    height: win.strip_h

                    Column {
                        objectName: "strip_toolbar"
                        x: 8
                        y: 8
                        spacing: 8
                        LoupeIconButton {
                            objectName: "thumbnails_mode"
                            label: "Thumbnails"
                            icon: "tab_contact_sheet"
                            checked: !win.api.strip_list
                            onClicked: {
                                win.api.strip_list = false
                                win.focus_keys()
                            }
                        }
                        LoupeIconButton {
                            objectName: "list_mode"
                            label: "List"
                            icon: "menu"
                            checked: win.api.strip_list
                            onClicked: {
                                win.api.strip_list = true
                                win.focus_keys()
                            }
                        }
                    }
                    Rectangle { x: 44; y: 0; width: 1; height: win.strip_h; color: Theme.border }

                    Flickable {
                        id: strip_flick
                        objectName: "strip_view"
                        x: 45 + 2
                        y: 2
                        width: win.strip_view_w
                        height: win.strip_view_h
                        contentWidth: win.strip_content_w
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        // The standard scroll bar, there only while the cells overflow.
                        C.ScrollBar.horizontal: C.ScrollBar {
                            objectName: "strip_scroll_bar"
                            policy: strip_flick.contentWidth > strip_flick.width
                                    ? C.ScrollBar.AsNeeded : C.ScrollBar.AlwaysOff
                        }

                        Repeater {
                            model: win.api.strip_cells
                            delegate: StripCell {
                                required property var modelData
                                cell: modelData
                                objectName: "strip_cell_" + modelData.index
                                x: modelData.index * 158 + 12
                                y: 12
                                width: 150
                                height: win.api.strip_list ? 70 : 168
                                compact: win.api.strip_list
                                current: modelData.index === win.api.current_index
                                onClicked: {
                                    win.focus_keys()
                                    win.api.go(modelData.index)
                                }
                                onLabel_clicked: win.api.cycle_label(modelData.index)
                                onRated: (stars) => win.api.set_rating(modelData.index, stars)
                            }
                        }
                    }
                    // A mouse wheel turns only vertically: over the strip it scrolls sideways.
                    // Horizontal wheels and trackpads go to the scroll view as they are; clicks
                    // pass through.
                    MouseArea {
                        objectName: "strip_wheel"
                        x: strip_flick.x
                        y: strip_flick.y
                        width: strip_flick.width
                        height: strip_flick.height
                        acceptedButtons: Qt.NoButton
                        onWheel: (wheel) => {
                            if (wheel.angleDelta.x !== 0 || wheel.pixelDelta.x !== 0) {
                                wheel.accepted = false
                                return
                            }
                            const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                                                                  : wheel.angleDelta.y / 2
                            const max = Math.max(win.strip_scroll_max, 0)
                            strip_flick.contentX = Math.min(Math.max(strip_flick.contentX - step,
                                                                     0), max)
                        }
                    }
                }
            }

            Rectangle {
                objectName: "column_divider"
                x: win.main_w
                y: 0
                width: 1
                height: win.body_h
                color: Theme.border
            }

            Rectangle {
                objectName: "side_column"
                x: win.main_w + 1
                y: 0
                width: 400
                height: win.body_h
                color: Theme.surface

                Row {
                    objectName: "tab_strip"
                    x: 0
                    y: 0
                    width: 400
                    height: 44
                    Repeater {
                        id: tabs
                        model: [["Info", "info"], ["Metadata", "tab_metadata"], ["View", "tab_general"]]
                        // Natural widths plus an equal share of what is left.
                        readonly property real natural: {
                            let sum = 0
                            for (let i = 0; i < count; ++i) {
                                const t = itemAt(i)
                                if (t) sum += t.implicitWidth
                            }
                            return sum
                        }
                        delegate: SideTab {
                            required property var modelData
                            required property int index
                            objectName: "side_tab_" + index
                            text: modelData[0]
                            icon: modelData[1]
                            height: 44
                            width: implicitWidth + Math.max(400 - tabs.natural, 0) / 3
                            selected: win.api.side_tab === index
                            onClicked: win.show_tab(index)
                        }
                    }
                }
                Rectangle { x: 0; y: 44; width: 400; height: 1; color: Theme.border }
                // The panel of the selected tab: only one exists at a time.
                Loader {
                    objectName: "side_panel"
                    x: 0
                    y: 45
                    width: 400
                    height: win.body_h - 45
                    active: win.api.side_tab >= 0 && win.api.side_tab <= 2
                    sourceComponent: win.api.side_tab === 0 ? infoC
                                     : win.api.side_tab === 1 ? metadataC : viewC
                    Component { id: infoC; InfoPanel { objectName: "info_panel"; api: win.api } }
                    Component {
                        id: metadataC
                        MetadataPanel { objectName: "metadata_panel"; api: win.api }
                    }
                    Component { id: viewC; ViewPanel { objectName: "view_panel"; api: win.api } }
                }
            }
        }
    }
}
