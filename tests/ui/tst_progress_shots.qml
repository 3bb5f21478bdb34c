import QtQuick
import QtTest
import KorvelTest
import Korvel

// The ingest progress window in its main states, played from the scenario files: running to two
// drives and a cloud account, finished after losing a destination, uploading to the cloud only,
// and stopped after losing the source; each in both appearances, and two of them at the smallest
// window size. With KORVEL_UI_SHOTS set every
// state is saved as progress_<state>_<dark|light>.png for looking at.
Item {
    id: tc
    width: 100
    height: 100

    Component { id: apiC; IngestProgress {} }
    Component { id: winC; ProgressWindow { visible: true } }

    TestCase {
        name: "ProgressShots"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function test_states_data() {
            return [
                { tag: "running", file: "progress_running.json" },
                { tag: "lost_destination", file: "progress_lost_destination.json" },
                { tag: "cloud_only", file: "progress_cloud_only.json" },
                { tag: "source_lost", file: "progress_source_lost.json" },
                { tag: "running_smallest", file: "progress_running.json", w: 1000, h: 660 },
                { tag: "lost_destination_smallest", file: "progress_lost_destination.json", w: 1000, h: 660 },
            ]
        }
        function test_states(data) {
            const api = createTemporaryObject(apiC, tc)
            const win = createTemporaryObject(winC, tc, { api: api, width: data.w || 1280, height: data.h || 800 })
            verify(win)
            tryCompare(win, "visible", true)
            tryCompare(win.contentItem, "width", data.w || 1280)
            // Played on the open window, as the controller writes it, so the Files table follows
            // the current file.
            compare(Scenario.play_file(api, Qt.resolvedUrl("scenarios/" + data.file)), "")
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(win.contentItem)
                Probe.shot(win.contentItem, "progress_" + data.tag + (dark ? "_dark" : "_light"))
            }
            // The window goes before its interface, as in the program.
            win.destroy()
            wait(0)
        }
    }
}
