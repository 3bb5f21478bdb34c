import QtQuick
import QtQuick.Layouts
import QtTest
import KorvelTest
import Korvel

// A page of every chip, status and navigation widget, in both appearances: each one is laid out
// with a size, and with KORVEL_UI_SHOTS set the page is saved as status_page_dark.png and
// status_page_light.png (the glyphs, enlarged, as status_glyphs_*.png) for looking at.
Rectangle {
    id: page
    width: 1000
    height: 860
    color: Theme.window

    function rec(type, fields) { return Probe.record("korvel::bridge::" + type, fields) }

    Sidebar {
        id: sidebar
        x: 0
        y: 0
        height: 420
        can_add: true
        favorites: [page.rec("FavoriteInfo", { name: "Cards" }),
                    page.rec("FavoriteInfo", { name: "Day 3 — A cam, the long folder name of a long shoot day" }),
                    page.rec("FavoriteInfo", { name: "Selects" })]
    }

    Column {
        id: column
        x: 256
        y: 12
        width: 730
        spacing: 12

        Row {
            spacing: 4
            Tab { title: "Day 3 — A cam"; path: "/Volumes/SHUTTLE/Day 3"; active: true; color_slot: 3 }
            Tab { title: "Selects"; color_slot: 1 }
            Tab { title: "Sound"; color_slot: 5 }
            Tab { title: "Untinted" }
        }
        Row {
            spacing: 12
            CloudPill {}
            Rectangle {
                width: 260; height: 44; color: Theme.surface
                Row {
                    ProgressTab { width: 100; text: "Files"; detail: "1,204"; selected: true }
                    ProgressTab { width: 100; text: "Log"; detail: "88"; count: 3 }
                }
            }
        }
        Rectangle {
            width: 420
            height: 5 * 60
            color: Theme.surface
            Column {
                FileItem { width: 420; row: page.rec("UploadRow", { name: "A001C003_230915_R2C4.MP4", size: "3.1 GB", status: "Uploading 42%", state: 1, progress: 0.42, active: true, kind: 1 }) }
                FileItem { width: 420; row: page.rec("UploadRow", { name: "ZOOM0001_Tr1.WAV", size: "212 MB", status: "Paused at 17%", state: 2, progress: 0.17, kind: 2 }) }
                FileItem { width: 420; row: page.rec("UploadRow", { name: "_QRT8983.ARW", size: "24.6 MB", status: "Waiting", state: 0, detail: "account disconnected" }) }
                FileItem { width: 420; row: page.rec("UploadRow", { name: "_QRT8984.ARW", size: "24.5 MB", status: "Failed", state: 3, detail: "The file could not be read." }) }
                FileItem { width: 420; row: page.rec("UploadRow", { name: "notes.txt", size: "2 KB", status: "Uploaded", state: 4, kind: 3 }) }
            }
        }
        Row {
            spacing: 16
            Repeater {
                model: [Tone.Accent, Tone.Success, Tone.Warning, Tone.Danger, Tone.Muted]
                StateIcon { required property int modelData; tone: modelData }
            }
            Repeater {
                model: [[Tone.Accent, "Copying"], [Tone.Success, "Verified"], [Tone.Warning, "Paused"], [Tone.Danger, "Failed"], [Tone.Muted, "Waiting"]]
                StateLabel { required property var modelData; width: 90; height: 16; tone: modelData[0]; text: modelData[1] }
            }
        }
        Row {
            spacing: 8
            Chip { text: "libavcodec" }
            Chip { text: "zlib" }
            MoreChip { count: 12 }
            KeywordChip { text: "landscape" }
            KeywordChip { text: "fixed"; removable: false }
            CountChip { count: 128; icon: "photo"; unit: "photos" }
            CountChip { count: 12; icon: "video"; unit: "video" }
            CountChip { count: 3; icon: "audio"; unit: "audio" }
        }
        Rectangle {
            width: 730
            height: 44
            color: Theme.canvas
            Row {
                x: 8
                y: 12
                spacing: 8
                Badge { text: "RAW"; icon: "photo" }
                Badge { text: "00:01:23"; mono: true; show_icon: false }
                Badge { text: "Circled"; icon: "check_circle" }
            }
        }
        Row {
            spacing: 12
            Repeater { model: 6; Stars { required property int index; rating: index } }
        }
        Row {
            spacing: 12
            Repeater { model: 6; LabelSwatch { required property int index; label: index } }
        }
        Row {
            spacing: 12
            Rectangle {
                width: 240; height: 3 * 28 + 8; color: Theme.popup; radius: 6; border.color: Theme.border
                Column {
                    x: 4; y: 4
                    MenuItemRow { width: 232; text: "Use as source" }
                    MenuItemRow { width: 232; text: "Use as primary destination" }
                    MenuItemRow { width: 232; text: "Eject" }
                }
            }
            Rectangle {
                width: 280; height: 34 + 52 + 34; color: Theme.sidebar
                Column {
                    SidebarRow { width: 280; item: page.rec("LicenceItem", { name: "FFmpeg", licence: "LGPL-2.1-or-later" }); selected: true }
                    SidebarRow { width: 280; item: page.rec("LicenceItem", { name: "MIT", count: "14" }) }
                    SidebarRow { width: 280; item: page.rec("LicenceItem", { name: "BSD-3-Clause", count: "3" }) }
                }
            }
        }
    }

    Rectangle {
        id: glyphs
        x: 0
        y: 440
        width: 240
        height: 16 * 64 / 4 + 8
        color: Theme.surface
        Flow {
            x: 4
            y: 4
            width: 232
            spacing: 0
            Repeater {
                model: ["plus", "folder", "info", "cancel", "photo", "video", "audio", "cloud",
                        "check_circle", "pause", "cross_circle", "clock", "warning", "star", "star_outline"]
                Icon { required property string modelData; width: 58; height: 58; source: modelData }
            }
        }
    }

    TestCase {
        name: "StatusPage"
        when: windowShown

        function cleanup() { Theme.dark = false; CloudState.notice_title = ""; CloudState.notice_text = "" }

        function sized(item, path) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible) continue
                if (c.width <= 0 || c.height <= 0) {
                    if (c.children.length === 0 && c.text === undefined) continue
                    if (c.text !== undefined && c.text === "") continue
                    fail(path + "/" + c + " has no size")
                }
                sized(c, path + "/" + c)
            }
        }

        function test_page() {
            CloudState.notice_tone = Tone.Danger
            CloudState.notice_title = "Cloud backup failed"
            CloudState.notice_text = "3 files"
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(page)
                sized(column, "page")
                verify(sidebar.width === 240 && sidebar.height === 420)
                Probe.shot(page, "status_page_" + (dark ? "dark" : "light"))
                Probe.shot(glyphs, "status_glyphs_" + (dark ? "dark" : "light"))
            }
        }
    }
}
