import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Cloud page of the Preferences window against a scripted interface: which buttons are
// enabled and what they read and raise, the provider and account rows, the table that scrolls
// its rows under a fixed header, the geometry of the columns, and what assistive technology
// hears. With KORVEL_UI_SHOTS set the page with three accounts is saved as prefs_cloud_dark.png
// and prefs_cloud_light.png.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsCloud"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.api.current_tab = 3
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function part(h, name) { return h.named(h.page(3), name) }
        function row(fields) {
            return Probe.record("korvel::bridge::CloudRow", fields)
        }
        function rows(h, list) { PrefsRows.set_cloud_rows(h.api, list.map(row)) }
        function three(h) {
            rows(h, [
                { label: "Set backup", bucket_path: "korvel-set / day-01", status: "Connected",
                  state: 1, connected: true },
                { label: "Archive", bucket_path: "archive", status: "Not connected", state: 0 },
                { label: "Studio", bucket_path: "studio / raw",
                  status: "the keys don't give access to this bucket", state: 2 },
            ])
        }

        function test_buttons_data() {
            return [
                { tag: "no selection", selected: -1, status: "Not connected", connected: false,
                  edit: false, connect: false, text: "Connect" },
                { tag: "not connected", selected: 0, status: "Not connected", connected: false,
                  edit: true, connect: true, text: "Connect" },
                { tag: "connected", selected: 0, status: "Connected", connected: true, state: 1,
                  edit: true, connect: true, text: "Disconnect" },
                { tag: "connecting", selected: 0, status: "Connecting\u2026", connected: false,
                  edit: true, connect: false, text: "Connect" },
                { tag: "connecting with three dots", selected: 0, status: "Connecting...",
                  connected: false, edit: true, connect: true, text: "Connect" },
                { tag: "failed test", selected: 0, status: "HTTP 500", state: 2, connected: false,
                  edit: true, connect: true, text: "Connect" },
                { tag: "one past the end", selected: 1, status: "Connected", connected: true,
                  edit: false, connect: false, text: "Connect" },
                { tag: "far below", selected: -7, status: "Connected", connected: true,
                  edit: false, connect: false, text: "Connect" },
            ]
        }
        function test_buttons(data) {
            const h = make()
            rows(h, [{ label: "A", bucket_path: "b", status: data.status, state: data.state || 0,
                       connected: data.connected }])
            h.api.selected_account = data.selected
            compare(part(h, "add_account").enabled, true)
            compare(part(h, "edit_account").enabled, data.edit)
            compare(part(h, "remove_account").enabled, data.edit)
            compare(part(h, "connect_account").enabled, data.connect)
            compare(part(h, "connect_account").text, data.text)
            compare(Probe.name(part(h, "connect_account")), data.text)

            const calls = []
            for (const s of ["account_add", "account_edit", "account_remove", "account_connect",
                             "account_disconnect"]) {
                const name = s
                const f = (r) => calls.push(r === undefined ? name : name + " " + r)
                h.api[s].connect(f)
            }
            for (const b of ["add_account", "edit_account", "connect_account", "remove_account"])
                mouseClick(part(h, b))
            const want = ["account_add"]
            if (data.edit) want.push("account_edit " + data.selected)
            if (data.connect) want.push((data.connected ? "account_disconnect " : "account_connect ")
                                        + data.selected)
            if (data.edit) want.push("account_remove " + data.selected)
            compare(calls, want)
        }

        function test_the_button_follows_the_row_as_it_changes() {
            const h = make()
            rows(h, [{ label: "A", bucket_path: "b", status: "Not connected" }])
            h.api.selected_account = 0
            const button = part(h, "connect_account")
            rows(h, [{ label: "A", bucket_path: "b", status: "Connecting\u2026" }])
            verify(!button.enabled)
            verify(part(h, "edit_account").enabled && part(h, "remove_account").enabled)
            rows(h, [{ label: "A", bucket_path: "b", status: "Connected", state: 1,
                       connected: true }])
            verify(button.enabled)
            compare(button.text, "Disconnect")
            compare(button.width, 130, "the width stays when the text changes")
            rows(h, [])
            verify(!button.enabled)
            compare(button.text, "Connect")
        }

        function test_a_provider_click_raises_the_callback_even_on_the_selected_row() {
            const h = make()
            h.api.selected_provider = 2
            const picked = []
            h.api.cloud_select_provider.connect((p) => picked.push(p))
            mouseClick(part(h, "provider_2"))
            mouseClick(part(h, "provider_4"))
            compare(picked, [2, 4], "the view writes nothing itself")
            compare(h.api.selected_provider, 2)
            compare(part(h, "provider_title").text, "Wasabi")
            h.api.selected_provider = 9
            compare(part(h, "provider_title").text, "")
            for (let i = 0; i < 5; ++i)
                compare(part(h, "provider_" + i).selected, false)
        }

        function test_hover_never_shows_on_the_selected_row() {
            const h = make()
            h.api.selected_provider = 1
            const sel = part(h, "provider_1")
            mouseMove(sel, 50, 10)
            compare(h.named(sel, "background").color, Theme.accent_soft)
            compare(h.named(sel, "icon").color, Theme.accent)
            const other = part(h, "provider_3")
            mouseMove(other, 50, 10)
            compare(h.named(other, "background").color, Theme.control_hover)
            compare(h.named(other, "icon").color, Theme.text_secondary)
        }

        function test_rows_select_and_a_double_click_edits() {
            const h = make()
            three(h)
            const edits = []
            h.api.account_edit.connect((r) => edits.push([r, h.api.selected_account]))
            mouseClick(part(h, "account_1"))
            compare(h.api.selected_account, 1)
            compare(edits, [])
            mouseMove(part(h, "account_2"), 100, 20)
            mouseDoubleClickSequence(part(h, "account_2"))
            compare(edits, [[2, 2]], "the row is selected when the sheet is asked for")
            compare(h.named(part(h, "account_2"), "background").color, Theme.accent_soft)
            verify(h.named(part(h, "account_1"), "background").color !== Theme.accent_soft)
        }

        function test_the_cells_and_the_status_colours() {
            const h = make()
            three(h)
            rows(h, [
                { label: "Set backup", bucket_path: "korvel-set / day-01", status: "Connected",
                  state: 1, connected: true },
                { label: "Archive", bucket_path: "archive", status: "Not connected", state: 0 },
                { label: "Studio", bucket_path: "studio", status: "", state: 2 },
                { label: "Odd", bucket_path: "odd", status: "Connected", state: 7 },
            ])
            const want = [[Theme.success, true, 24], [Theme.text_secondary, false, 0],
                          [Theme.danger, false, 0], [Theme.text_secondary, false, 0]]
            for (let i = 0; i < want.length; ++i) {
                const r = part(h, "account_" + i)
                const text = h.named(r, "status_text")
                compare(text.color, want[i][0], "row " + i)
                compare(h.named(r, "state_icon_slot").item !== null, want[i][1], "row " + i)
                compare(text.x, want[i][2], "row " + i)
            }
            const loc = h.named(part(h, "account_0"), "location_cell")
            compare(loc.font.family, Theme.font_family("Menlo"))
            compare(loc.elide, Text.ElideRight)
            verify(part(h, "no_accounts_slot").item === null)
        }

        // The tip is a popup: among the status text's data, not its children.
        function status_tip(text) {
            for (let i = 0; i < text.data.length; ++i) {
                if (text.data[i].objectName === "status_tip") return text.data[i]
            }
            return null
        }
        function test_a_cut_failure_shows_whole_in_a_tip_and_to_assistive_technology() {
            const h = make()
            const reason = "HTTP 200: the address doesn't answer as S3 storage: check the " +
                           "endpoint and the bucket"
            rows(h, [{ label: "Odd", bucket_path: "odd", status: reason, state: 2 },
                      { label: "Set", bucket_path: "set", status: "Connected", state: 1 }])
            const cut = part(h, "account_0")
            tryVerify(() => cut.width > 0, 3000, "the table is laid out")
            const text = h.named(cut, "status_text")
            verify(text.truncated, "the reason is longer than its column")
            compare(text.Accessible.description, reason)
            const tip = status_tip(text)
            compare(tip.text, reason)
            mouseMove(cut, 20, 20)
            verify(!tip.shown, "not over the status")
            mouseMove(cut, h.named(cut, "status_cell").x + 10, 20)
            tryVerify(() => tip.shown, 2000, "over the status")
            tryVerify(() => tip.visible, 3000)
            // A status that fits needs no tip.
            const whole = part(h, "account_1")
            mouseMove(whole, h.named(whole, "status_cell").x + 30, 20)
            verify(!status_tip(h.named(whole, "status_text")).shown)
        }

        function test_the_empty_table_shows_its_note() {
            const h = make()
            rows(h, [])
            const note = part(h, "no_accounts_slot").item
            verify(note !== null)
            compare(note.text, "No accounts yet. Add\u2026 connects a bucket.")
            compare(note.height, 120)
            const header = part(h, "accounts_header")
            compare(part(h, "no_accounts_slot").y, header.height + 1)
            three(h)
            verify(part(h, "no_accounts_slot").item === null)
        }

        function test_six_accounts_the_sixth_can_be_scrolled_to_and_selected() {
            const h = make()
            const list = []
            for (let i = 0; i < 6; ++i)
                list.push({ label: "Account " + i, bucket_path: "b" + i, status: "Not connected" })
            rows(h, list)
            const view = part(h, "account_rows")
            const table = part(h, "accounts_table")
            compare(table.height, 200, "the table does not grow")
            const sixth = part(h, "account_5")
            verify(view.contentHeight > view.height)
            const removes = []
            h.api.account_remove.connect((r) => removes.push(r))
            const in_view = () => {
                const y = sixth.mapToItem(view, 0, 0).y
                return y >= 0 && y + 40 <= view.height + 0.5
            }
            for (let i = 0; i < 10 && !in_view(); ++i) {
                mouseWheel(view, 40, 20, 0, -120)
                wait(50)
            }
            tryVerify(in_view, 3000, "the rows scroll")
            const top = sixth.mapToItem(view, 0, 0).y
            verify(top >= 0 && top + 40 <= view.height + 0.5, "the sixth row is in view: " + top)
            mouseClick(sixth, 100, 20)
            compare(h.api.selected_account, 5)
            mouseClick(part(h, "remove_account"))
            compare(removes, [5])
            compare(part(h, "accounts_header").mapToItem(table, 0, 0).y, 0,
                    "the header stays where it is")
        }

        function test_geometry() {
            const h = make()
            three(h)
            const heading = part(h, "providers_heading")
            const hP = Math.ceil(heading.implicitHeight)
            compare(heading.height, hP + 8)
            for (const j of [0, 4])
                fuzzyCompare(part(h, "provider_" + j).y, hP + 36 + 42.4 * j, 0.001, "row " + j)
            compare(part(h, "provider_4").height, 38.4)
            compare(part(h, "provider_4").width, 206)
            compare(part(h, "accounts_column").x, 231)
            compare(part(h, "accounts_table").width, 745)
            const header = part(h, "accounts_header")
            const cols = [["label_heading", 16, 207.9], ["bucket_heading", 235.9, 304.92],
                          ["status_heading", 552.82, 180.18]]
            for (const c of cols) {
                fuzzyCompare(part(h, c[0]).x, c[1], 0.001, c[0])
                fuzzyCompare(part(h, c[0]).width, c[2], 0.001, c[0])
            }
            const r = part(h, "account_0")
            const cells = [["name_cell", 16, 207.9], ["location_cell", 235.9, 304.92],
                           ["status_cell", 552.82, 180.18]]
            for (const c of cells) {
                fuzzyCompare(h.named(r, c[0]).x, c[1], 0.001, c[0])
                fuzzyCompare(h.named(r, c[0]).width, c[2], 0.001, c[0])
            }
            compare(r.mapToItem(header, 0, 0).y, header.height + 1)
            const b = ["add_account", "edit_account", "connect_account", "remove_account"]
                .map((n) => part(h, n))
            compare([b[0].width, b[1].width, b[2].width], [110, 110, 130])
            compare(b[1].x, 122)
            compare(b[2].x, 244)
            compare(b[3].x, 386)
            compare(b[3].width, Math.ceil(b[3].implicitWidth))
            const table = part(h, "accounts_table")
            compare(part(h, "account_buttons").y, table.y + 200 + 8)
            compare(b[0].y, 8)
        }

        function test_include_xmp_and_the_key_note() {
            const h = make()
            h.api.include_xmp = true
            const seen = []
            const f = () => seen.push(h.api.include_xmp)
            h.api.changed.connect(f)
            const box = part(h, "include_xmp")
            mouseClick(box, 8, 14)
            mouseClick(box, 8, 14)
            compare(seen, [false, true])
            h.api.changed.disconnect(f)
            h.api.include_xmp = false
            verify(!box.checked, "the controller's value moves the mark")
            compare(part(h, "key_store_note").text,
                    "Keys are stored in the system keyring, never in settings.json.")
            h.api.key_store_name = "vault"
            compare(part(h, "key_store_note").text,
                    "Keys are stored in the vault, never in settings.json.")
        }

        function test_accessibility() {
            const h = make()
            three(h)
            h.api.selected_provider = 1
            h.api.selected_account = 2
            const p = part(h, "provider_1")
            compare(Probe.role(p), Accessible.PageTab)
            compare(Probe.name(p), "Backblaze B2")
            verify(Probe.selectable(p))
            verify(Probe.selected(p))
            verify(!Probe.selected(part(h, "provider_0")))
            compare(Probe.actions(p), [])
            const a = part(h, "account_2")
            compare(Probe.role(a), Accessible.ListItem)
            compare(Probe.name(a), "Studio")
            verify(Probe.selectable(a) && Probe.selected(a))
            compare(Probe.actions(a), [])
            h.api.selected_account = -1
            verify(!Probe.selected(a))
            compare(Probe.role(part(h, "include_xmp")), Accessible.CheckBox)
        }

        function test_shots() {
            const h = make()
            three(h)
            h.api.selected_provider = 4
            h.api.selected_account = 1
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_cloud_" + (dark ? "dark" : "light"))
            }
        }
    }
}
