import QtQuick
import QtTest
import KorvelTest
import Korvel
import "progress_helpers.js" as H

// The Log table of the ingest progress window: heads, the empty-state line, rows with and
// without a path, rows that grow with their message, and a view that stays where the user put it
// while entries arrive.
Item {
    id: tc
    width: 100
    height: 100

    Component { id: apiC; IngestProgress {} }
    Component { id: winC; ProgressWindow { visible: true; width: 1280; height: 800 } }

    TestCase {
        name: "ProgressLog"
        when: windowShown

        property var opened: []

        function open(steps) {
            const api = apiC.createObject(null)
            const win = winC.createObject(tc, { api: api })
            opened.push([win, api])
            play(win, [{ set: { selected_tab: 1 } }].concat(steps || []))
            return win
        }
        function play(win, steps) {
            compare(Scenario.play(win.api, steps), "")
            const l = find(win, "list")
            if (l) l.forceLayout()
        }
        function find(win, name) { return H.find(win.contentItem, name) }
        function cleanup() {
            for (const [win, api] of opened) win.destroy()
            wait(0)
            for (const [win, api] of opened) api.destroy()
            opened = []
            Theme.dark = false
        }
        function rows(win) {
            return H.find_all(find(win, "list").contentItem, "log_row").filter(r => r.visible)
                    .sort((a, b) => a.y - b.y)
        }
        function entry(fields) {
            return { log: Object.assign({ time: "14:03:27", severity: "Warning", place: "Backup", tone: 2,
                                          path: "", message: "Already on the destination." }, fields) }
        }

        function test_empty_log() {
            const win = open()
            const table = H.shown(find(win, "log_table"))
            const heads = find(win, "heads")
            const texts = []
            for (let i = 0; i < heads.children.length; ++i) {
                const h = heads.children[i]
                texts.push([h.x, h.width, h.height, h.text])
                verify(Qt.colorEqual(h.color, Theme.text_secondary))
            }
            compare(texts, [[0, 120, 40, "Time"], [120, 160, 40, "Severity"], [280, 160, 40, "Where"],
                            [440, 1232 - 440, 40, "Message"]])
            compare(H.rect(heads, win), [24, 442, 1232, 40])
            const empty = H.shown(find(win, "empty_text"))
            compare(empty.text, "Nothing to report.")
            compare(H.rect(empty, win), [24, 442 + 41, 1232, 48])
            compare(empty.verticalAlignment, Text.AlignVCenter)
            const frame = find(win, "frame")
            compare(H.rect(frame, win)[1], 442 + 41 + 48)
            verify(frame.height >= 50)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(empty.color, dark ? "#b5b5ba" : "#5f5f64"))
                verify(Qt.colorEqual(table.children[1].color, dark ? "#38383a" : "#d1d1d1"))
            }
            // The first entry takes the line's place.
            play(win, [entry({})])
            compare(H.shown(find(win, "empty_text")), null)
            compare(H.rect(frame, win)[1], 442 + 41)
            compare(rows(win).length, 1)
            compare(H.rect(rows(win)[0], win)[1], 442 + 41 + 2)
            // A new ingest's empty log brings it back.
            play(win, [{ log_rows: [] }])
            verify(H.shown(find(win, "empty_text")))
        }

        function test_rows_data() {
            return [
                { tag: "warning without a path", fields: { severity: "Warning", tone: 2 }, glyph: "warning", colour: "warning" },
                { tag: "error with a path", fields: { severity: "Error", tone: 3, path: "XDROOT/Clip/A017C025.MXF" },
                  glyph: "cross_circle", colour: "danger" },
                { tag: "fatal", fields: { severity: "Fatal", tone: 3, place: "Source", path: "DCIM/100/A.ARW" },
                  glyph: "cross_circle", colour: "danger" },
            ]
        }
        function test_rows(data) {
            const win = open([entry(data.fields)])
            const r = rows(win)[0]
            const time = H.find(r, "time"), severity = H.find(r, "severity"), place = H.find(r, "place")
            const path = H.find(r, "path"), message = H.find(r, "message"), rule = H.find(r, "rule")
            compare(r.width, 1228)
            compare([time.x, time.y, time.width], [0, 12, 120])
            compare(time.font.family, Theme.font_family("Menlo"))
            compare([severity.x, severity.y, severity.width], [120, 12, 160])
            compare([place.x, place.y, place.width, place.verticalAlignment], [280, 12, 160, Text.AlignTop])
            compare([message.x, message.width], [440, 1228 - 440])
            if (data.fields.path) {
                const p = H.shown(path)
                compare([path.x, path.y, p.text], [440, 12, data.fields.path])
                compare(p.font.family, Theme.font_family("Menlo"))
                compare(message.y, 12 + p.height + 4)
            } else {
                compare(H.shown(path), null)
                compare(message.y, 12)
            }
            compare(r.height, r.band_height + 24 + 1)
            compare([rule.y, rule.height, rule.width], [r.height - 1, 1, r.width])
            compare(severity.children[0].children[0].item.source, data.glyph)
            compare(severity.text, data.fields.severity)
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(severity.children[1].color, Theme[data.colour]))
                verify(Qt.colorEqual(time.color, Theme.text_secondary))
                verify(Qt.colorEqual(message.color, Theme.text))
                verify(Qt.colorEqual(place.color, Theme.text))
                verify(Qt.colorEqual(rule.color, Theme.border))
            }
        }

        function test_long_message_makes_only_its_row_taller() {
            const long_text = Array(14).fill("The destination was disconnected while this file was written.").join(" ")
            const win = open([entry({}), entry({ message: long_text, severity: "Error", tone: 3 }), entry({})])
            const [a, b, c] = rows(win)
            verify(H.find(b, "message").lineCount > 2)
            verify(!H.find(b, "message").truncated)
            compare(a.height, c.height)
            verify(b.height > a.height + 20)
            compare(b.y, a.y + a.height)
            compare(c.y, b.y + b.height)
            // Time and place at the top, the severity label in the middle of the taller band.
            compare([H.find(b, "time").y, H.find(b, "place").y], [12, 12])
            compare(H.find(b, "time").verticalAlignment, Text.AlignTop)
            const severity = H.find(b, "severity")
            compare(severity.height, b.band_height)
            const glyph = severity.children[0]
            fuzzyCompare(glyph.y, (severity.height - 16) / 2, 0.001)
            // A narrower window keeps the three fixed columns; the message re-wraps.
            const lines = H.find(b, "message").lineCount
            win.width = 1000
            tryCompare(win.contentItem, "width", 1000)
            compare([H.find(b, "time").width, severity.width, H.find(b, "place").width], [120, 160, 160])
            compare(H.find(b, "message").width, 1000 - 48 - 4 - 440)
            verify(H.find(b, "message").lineCount > lines)
        }

        function test_long_place_and_path() {
            const win = open([entry({ place: "A very long place name that does not fit", path: "/" + Array(40).fill("folder").join("/") })])
            const r = rows(win)[0]
            verify(H.find(r, "place").truncated)
            const path = H.shown(H.find(r, "path"))
            compare(path.lineCount, 1)
            compare(path.width, r.width - 440)
            compare(path.clip, true, "the path is cut off at the column's edge")
        }

        function test_appending_keeps_the_view() {
            const steps = []
            for (let i = 0; i < 40; ++i) steps.push(entry({ message: "Entry " + i }))
            const win = open(steps)
            const l = find(win, "list")
            verify(l.contentHeight > l.height)
            l.contentY = 200
            play(win, [entry({ message: "Later" }), entry({ message: "Later still" })])
            compare(l.contentY, 200)
            l.contentY = 0
            play(win, [entry({ message: "Last" })])
            compare(l.contentY, 0, "at the top the view does not follow the newest entry")
            compare(find(win, "log_tab").detail, "43")
        }

        function test_files_and_back() {
            const win = open([entry({ message: "First" }), entry({ message: "Second" })])
            find(win, "list").contentY = 10
            play(win, [{ set: { selected_tab: 0 } }])
            compare(H.shown(find(win, "log_table")), null)
            play(win, [{ set: { selected_tab: 1 } }])
            compare(find(win, "list").contentY, 0)
            compare(rows(win).map(r => H.find(r, "message").text), ["First", "Second"])
        }

        function test_accessibility() {
            const win = open([entry({ path: "A.MOV" })])
            const r = rows(win)[0]
            compare(Probe.role(find(win, "list")), 0x21 /* List */)
            for (const n of ["time", "place", "message"]) {
                compare(Probe.role(H.find(r, n)), 0x29, n)
                compare(Probe.name(H.find(r, n)), H.find(r, n).text)
            }
            compare(Probe.name(H.find(r, "severity").children[1]), "Warning")
        }
    }
}
