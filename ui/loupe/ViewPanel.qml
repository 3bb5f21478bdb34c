// The loupe's View tab: the viewing options of the file on the stage in collapsible sections,
// chosen by its kind (0 photo, 1 video, 2 audio; any other value counts as a video): Playback,
// Waveform and Tracks for a recording; Playback for a clip; Zoom, Histogram and Highlights and
// shadows for a photo or a clip. A section's body exists while its open flag on the window
// holds. 12 px above and below, 8 px between present elements, no scrolling: what does not fit
// is cut at the bottom. The frame itself raises no callback.
import QtQuick
import Korvel

Item {
    id: root
    required property LoupeWindow api

    readonly property bool audio: api.kind === 2
    readonly property bool photo: api.kind === 0

    width: 400
    // The present elements, 8 px between them and 24 px of padding.
    implicitHeight: stack.implicitHeight
    clip: true

    Column {
        id: stack
        objectName: "view_stack"
        width: 400
        topPadding: 12
        bottomPadding: 12
        spacing: 8

        // An unloaded slot keeps its last size: the column skips it by its visibility.
        Loader {
            active: !root.photo
            visible: active
            sourceComponent: ViewHeader {
                objectName: "playback_header"
                api: root.api
                flag: "playback_open"
                title: "Playback"
            }
        }
        Loader {
            active: !root.photo && root.api.playback_open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: PlaybackSection { objectName: "playback_section"; api: root.api }
        }
        Loader {
            active: root.audio
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ViewHeader {
                objectName: "waveform_header"
                api: root.api
                flag: "waveform_open"
                title: "Waveform"
            }
        }
        Loader {
            active: root.audio && root.api.waveform_open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: WaveformSection { objectName: "waveform_section"; api: root.api }
        }
        Loader {
            active: root.audio
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ViewHeader {
                objectName: "tracks_header"
                api: root.api
                flag: "tracks_open"
                title: "Tracks"
            }
        }
        Loader {
            active: root.audio && root.api.tracks_open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: TracksSection { objectName: "tracks_section"; api: root.api }
        }
        Loader {
            active: !root.audio
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ViewHeader {
                objectName: "zoom_header"
                api: root.api
                flag: "zoom_open"
                title: "Zoom"
            }
        }
        Loader {
            active: !root.audio && root.api.zoom_open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ZoomSection { objectName: "zoom_section"; api: root.api }
        }
        Loader {
            active: !root.audio
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: HistogramSection { objectName: "histogram_section"; api: root.api }
        }
        Loader {
            active: !root.audio
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ViewHeader {
                objectName: "clip_header"
                api: root.api
                flag: "clip_open"
                title: "Highlights and shadows"
            }
        }
        Loader {
            active: !root.audio && root.api.clip_open
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            sourceComponent: ClippingSection { objectName: "clip_section"; api: root.api }
        }
    }
}
