import QtQuick
import QtTest
import KorvelTest
import Korvel

// The volume tiles of the Ingest window and their menu, over a real IngestDialog with stand-in
// handlers: glyphs and looks, the press that makes the drag image, the click timer and the
// double-click, the menu's rows, and a menu whose tile's record changes underneath it.
Item {
    id: tc
    width: 700
    height: 500

    IngestDialog { id: dialog }
    Component { id: spyC; SignalSpy {} }

    Row {
        id: strip
        x: 20
        y: 30
        spacing: 16
        Repeater {
            id: tiles
            model: dialog.volumes
            VolumeTileView {
                required property var modelData
                api: dialog
                record: modelData
            }
        }
    }

    function rec(fields) {
        const f = { name: "CARD_A", detail: "41.2 GB free", index: 0 }
        for (const k in fields) f[k] = fields[k]
        return Probe.record("korvel::bridge::VolumeTile", f)
    }

    TestCase {
        id: test
        name: "VolumeTile"
        when: windowShown

        property var actions: []
        property var snapshots: []
        property var links: []
        readonly property var api: dialog

        function init() {
            actions = []
            snapshots = []
        }
        // Connects a stand-in to a signal of the shared interface until the test ends.
        function link(signal, fn) {
            signal.connect(fn)
            links.push([signal, fn])
        }
        function cleanup() {
            for (const l of links) l[0].disconnect(l[1])
            links = []
            for (let i = 0; i < tiles.count; ++i) {
                const t = tiles.itemAt(i)
                if (t.open_menu) t.open_menu.close()
            }
            IngestStandIn.set_volumes(api, [])
            IngestStandIn.clear(api)
            api.drag_tile = -1
            api.tile_dragging = false
            Theme.dark = false
            mouseMove(tc, 690, 490)
            wait(0)
        }

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function timer_of(tile) {
            for (let i = 0; i < tile.resources.length; ++i) {
                if (tile.resources[i].objectName === "click_timer") return tile.resources[i]
            }
            return null
        }
        function spy(target, signal) { return createTemporaryObject(spyC, tc, { target: target, signalName: signal }) }
        function show(records) {
            IngestStandIn.set_volumes(api, records)
            waitForRendering(strip)
            return tiles.itemAt(0)
        }
        function record_actions() {
            link(api.volume_action, (i, key) => test.actions.push([i, key]))
        }
        // The stand-in controller's snapshot handler: it notes what it saw, makes an image and
        // resets drag_tile, as the controller does.
        function record_snapshots(tile) {
            link(api.snapshot_tile, (x, y, w, h, px, py) => {
                const face = find(tile, "face")
                test.snapshots.push({ args: [x, y, w, h, px, py], drag_tile: api.drag_tile,
                                      face: face.color.toString(), border: face.border.width,
                                      opacity: find(tile, "fade").opacity })
                api.drag_image = Probe.image(124, 128, "#336699")
                api.drag_hotspot_x = Math.round(px)
                api.drag_hotspot_y = Math.round(py)
                api.drag_tile = -1
            })
        }
        function menu_rows(menu) {
            const out = []
            const content = menu.contentItem
            for (let i = 0; i < content.children.length; ++i) {
                const r = content.children[i]
                if (r.objectName.startsWith("row_")) out.push(r)
            }
            return out.sort((a, b) => a.y - b.y)
        }

        // ---- Looks ----

        function test_glyphs_data() {
            return [
                { tag: "card", fields: { is_card: true }, rect: [43, 0, 38, 52] },
                { tag: "cloud", fields: { is_cloud: true, index: 10000, name: "Studio", detail: "Wasabi" }, rect: [36, 0, 52, 52] },
                { tag: "drive", fields: {}, rect: [32.5, 5.5, 59, 41] },
            ]
        }
        function test_glyphs(data) {
            const tile = show([tc.rec(data.fields)])
            compare([tile.width, tile.height], [124, 128])
            const row = find(tile, "glyph_row")
            compare([row.y, row.width, row.height], [16, 124, 52])
            const shown = []
            for (let i = 0; i < row.children.length; ++i) {
                const l = row.children[i]
                if (l.active && l.item) shown.push([l.x, l.y, l.item.width, l.item.height])
            }
            compare(shown, [data.rect])
            const name = find(tile, "name"), detail = find(tile, "detail")
            compare([name.y, name.width, name.horizontalAlignment], [84, 124, Text.AlignHCenter])
            compare(detail.y, 84 + name.height + 4)
            compare(detail.horizontalAlignment, Text.AlignHCenter)
            verify(Qt.colorEqual(detail.color, Theme.text_secondary))
            const body = find(tile, "body")
            compare(Probe.role(body), 0x2B)
            compare(Probe.name(body), tile.record.name)
            compare(Probe.description(body), tile.record.detail)
            compare(Probe.actions(body), [], "the tile body offers no accessible action")
            compare(Probe.role(name), 0x29)
            compare(Probe.name(detail), tile.record.detail)
            for (let i = 0; i < row.children.length; ++i) {
                const l = row.children[i]
                if (l.item) compare(Probe.role(l.item), 0, "the glyph is not exposed")
            }
        }

        function test_hover_and_in_use_looks() {
            const tile = show([tc.rec({}), tc.rec({ index: 1, name: "SHUTTLE", in_use: true })])
            const used = tiles.itemAt(1)
            for (const dark of [false, true]) {
                Theme.dark = dark
                const face = find(tile, "face")
                verify(Qt.colorEqual(face.color, "transparent"))
                compare(face.border.width, 0)
                mouseMove(tile, 60, 60)
                verify(Qt.colorEqual(face.color, Theme.control_hover))
                compare(face.border.width, 0)
                compare(find(tile, "fade").opacity, 1)
                mouseMove(used, 60, 60)
                verify(Qt.colorEqual(find(used, "face").color, "transparent"), "an in-use tile never shows the hover fill")
                compare(find(used, "fade").opacity, 0.35)
                verify(!find(used, "pointer").enabled, "no cursor, no clicks, no drags")
                mouseMove(tc, 690, 490)
            }
        }

        // ---- The press: the drag image ----

        function test_every_press_makes_the_drag_image_once() {
            const tile = show([tc.rec({}), tc.rec({ index: 1, name: "SHUTTLE" })])
            const second = tiles.itemAt(1)
            record_snapshots(second)
            mousePress(second, 30, 41)
            compare(snapshots.length, 1)
            const at = second.mapToItem(null, 0, 0)
            compare(snapshots[0].args, [at.x, at.y, 124, 128, 30, 41])
            compare(snapshots[0].drag_tile, 1, "drag_tile names the tile while the image is made")
            verify(Qt.colorEqual(snapshots[0].face, Theme.popup), "the image shows the outlined look")
            compare(snapshots[0].border, 1)
            compare(snapshots[0].opacity, 1)
            compare(api.drag_tile, -1)
            verify(Qt.colorEqual(find(second, "face").color, Theme.control_hover), "back to the normal look")
            compare(find(second, "face").border.width, 0)
            mouseRelease(second, 30, 41)
            compare(snapshots.length, 1, "a plain click makes one image")
            compare([api.drag_hotspot_x, api.drag_hotspot_y], [30, 41])
        }

        function test_drag_tile_is_reset_without_a_handler() {
            const tile = show([tc.rec({ index: 7 })])
            const seen = []
            link(api.drag_tile_changed, () => seen.push(api.drag_tile))
            mousePress(tile, 10, 10)
            mouseRelease(tile, 10, 10)
            compare(seen, [7, -1])
            compare(api.drag_tile, -1)
        }

        // ---- Click, double-click and the menu ----

        function test_a_click_opens_the_menu_after_the_timer() {
            const tile = show([tc.rec({})])
            record_actions()
            const timer = timer_of(tile)
            compare(timer.interval, 250)
            mouseClick(tile, 60, 60)
            verify(tile.click_pending)
            verify(timer.running)
            compare(tile.open_menu, null, "not at once: the timer's first tick opens it")
            tryVerify(() => tile.open_menu !== null && tile.open_menu.opened, 2000)
            verify(!tile.click_pending)
            verify(!timer.running, "the timer fires once per click")
            const menu = tile.open_menu
            compare([menu.x, menu.y, menu.width, menu.height], [8, 112, 230, 120])
            const rows = menu_rows(menu)
            compare(rows.map((r) => r.text), ["Use as source", "Use as primary destination", "Use as backup", "Eject"])
            for (let i = 0; i < rows.length; ++i) {
                compare([rows[i].x, rows[i].y, rows[i].width, rows[i].height], [4, 4 + 28 * i, 222, 28])
                compare(Probe.role(rows[i]), 0x2B)
            }
            const panel = find(menu.background, "panel")
            compare(panel.radius, 10)
            verify(Qt.colorEqual(panel.color, Theme.popup))
            verify(Qt.colorEqual(panel.border.color, Theme.border))
            mouseClick(rows[3])
            compare(actions, [[0, "eject"]])
            tryVerify(() => tile.open_menu === null, 2000, "the menu is gone after the click")
        }

        function test_a_click_outside_closes_the_menu_without_acting() {
            const tile = show([tc.rec({})])
            record_actions()
            mouseClick(tile, 60, 60)
            tryVerify(() => tile.open_menu !== null && tile.open_menu.opened, 2000)
            mouseClick(tc, 600, 20)
            tryVerify(() => tile.open_menu === null, 2000)
            compare(actions, [])
        }

        function test_cloud_menu() {
            const tile = show([tc.rec({ index: 10000, is_cloud: true, name: "Studio", detail: "Wasabi" })])
            record_actions()
            mouseClick(tile, 60, 60)
            tryVerify(() => tile.open_menu !== null && tile.open_menu.opened, 2000)
            const menu = tile.open_menu
            compare(menu.height, 64)
            const rows = menu_rows(menu)
            compare(rows.map((r) => r.text), ["Use as primary destination", "Use as backup"])
            compare([rows[0].y, rows[1].y], [4, 32], "no gap where the volume rows would be")
            verify(Probe.press(rows[1]))
            compare(actions, [[10000, "backup"]])
            tryVerify(() => tile.open_menu === null, 2000)
        }

        function test_a_double_click_opens_without_a_menu() {
            const tile = show([tc.rec({ index: 3 })])
            record_actions()
            record_snapshots(tile)
            mouseDoubleClickSequence(tile, 60, 60)
            compare(actions, [[3, "open"]])
            verify(!tile.click_pending)
            verify(!timer_of(tile).running, "the timer is stopped before it fires")
            compare(snapshots.length, 2, "each press of the double-click makes the drag image")
            wait(400)
            compare(tile.open_menu, null)
            compare(actions.length, 1)
        }

        function test_a_tile_in_use_ignores_the_pointer() {
            const tile = show([tc.rec({ in_use: true })])
            record_actions()
            record_snapshots(tile)
            mouseClick(tile, 60, 60)
            mouseDoubleClickSequence(tile, 60, 60)
            verify(!tile.click_pending)
            compare(snapshots.length, 0)
            wait(400)
            compare(tile.open_menu, null)
            compare(actions, [])
        }

        function test_a_tile_closes_its_previous_menu() {
            const tile = show([tc.rec({}), tc.rec({ index: 1, name: "SHUTTLE" })])
            tile.open_tile_menu()
            const first = tile.open_menu
            verify(first.opened || first.visible)
            tile.open_tile_menu()
            tryVerify(() => !first || !first.visible, 2000, "the earlier menu is closed")
            verify(tile.open_menu !== first)
            // Another tile's menu is its own.
            const other = tiles.itemAt(1)
            other.open_tile_menu()
            verify(tile.open_menu && tile.open_menu.visible)
            other.open_menu.close()
        }

        // The volume list is refreshed while a menu is open: a newly mounted card sorts before the
        // volume the menu was opened for, so the tile in that place now stands for another volume.
        function test_a_menu_whose_tile_changes_closes_unused() {
            const tile = show([tc.rec({ index: 0, name: "CARD_A" }), tc.rec({ index: 1, name: "SHUTTLE" })])
            record_actions()
            tile.open_tile_menu()
            const menu = tile.open_menu
            // A refresh that leaves the tile's volume in place keeps the menu.
            IngestStandIn.set_volumes(api, [tc.rec({ index: 0, name: "CARD_A", detail: "40.0 GB free" }),
                                            tc.rec({ index: 1, name: "SHUTTLE" })])
            verify(menu.visible)
            IngestStandIn.set_volumes(api, [tc.rec({ index: 2, name: "NEW_CARD", is_card: true }),
                                            tc.rec({ index: 0, name: "CARD_A" }),
                                            tc.rec({ index: 1, name: "SHUTTLE" })])
            compare(tiles.itemAt(0).record.name, "NEW_CARD")
            tryVerify(() => tile.open_menu === null, 2000, "the menu closed when its tile's index changed")
            compare(actions, [], "nothing was ejected")
        }

        // ---- The drag ----

        function test_a_drag_carries_the_payload_and_dims_the_tile() {
            const tile = show([tc.rec({ index: 4 })])
            record_snapshots(tile)
            let asked = 0
            IngestStandIn.payload_with(api, (i) => { asked++; return "korvel-volume:/Volumes/CARD_A" + i })
            const states = []
            const opacities = []
            link(api.tile_dragging_changed, () => states.push(api.tile_dragging))
            link(find(tile, "fade").opacityChanged, () => opacities.push(find(tile, "fade").opacity))
            const source = find(tile, "drag_source")
            // Within the 8-px threshold nothing is dragged.
            mousePress(tile, 20, 20)
            mouseMove(tile, 28, 28, -1, Qt.LeftButton)
            compare(states, [])
            compare(source.Drag.supportedActions, Qt.CopyAction)
            compare(source.Drag.mimeData["text/plain"], "korvel-volume:/Volumes/CARD_A4")
            compare(source.Drag.imageSource, api.drag_image_url)
            verify(String(api.drag_image_url).startsWith("image://ingest_drag/"))
            compare([source.Drag.hotSpot.x, source.Drag.hotSpot.y], [20, 20])
            // Beyond it the drag starts; on this platform it ends at once, with nowhere to go.
            mouseMove(tile, 29, 20, -1, Qt.LeftButton)
            mouseMove(tile, 40, 24, -1, Qt.LeftButton)
            mouseRelease(tile, 40, 24)
            compare(states, [true, false], "tile_dragging follows the drag")
            compare(opacities, [0.35, 1], "the tile is dimmed while it is dragged")
            compare(asked, 1)
            // The payload is kept until the record changes.
            mouseClick(tile, 20, 20)
            compare(asked, 1)
            IngestStandIn.set_volumes(api, [tc.rec({ index: 4, detail: "1 GB free" })])
            mouseClick(tile, 20, 20)
            compare(asked, 2)
        }

        function test_no_payload_no_drag() {
            const tile = show([tc.rec({ index: 99 })])
            const states = []
            link(api.tile_dragging_changed, () => states.push(api.tile_dragging))
            mousePress(tile, 20, 20)
            mouseMove(tile, 60, 60, -1, Qt.LeftButton)
            mouseMove(tile, 80, 80, -1, Qt.LeftButton)
            mouseRelease(tile, 80, 80)
            compare(states, [], "an empty payload starts no drag")
        }
    }
}
