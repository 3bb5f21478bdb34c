import QtQuick
import QtTest
import KorvelTest
import Korvel

// The account sheet of the Preferences window against a scripted interface: when Save is
// enabled, the texts per provider and mode, how the sheet closes and what it leaves behind,
// that nothing beneath it can be clicked, its geometry with and without an error line, and what
// assistive technology hears of the secret. With KORVEL_UI_SHOTS set the sheet with a two-line
// error is saved as prefs_account_sheet_dark.png and prefs_account_sheet_light.png.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsAccountSheet"
        when: windowShown

        function cleanup() { Theme.dark = false }

        // What the controller's opening of the sheet does, for provider `provider`.
        function open(h, provider, editing) {
            const labels = [["Access key ID", "Secret access key"], ["Key ID", "Application key"],
                            ["Access key", "Secret key"], ["Access key ID", "Secret access key"],
                            ["Access key", "Secret key"]]
            h.api.selected_provider = provider
            h.api.key_id_label = labels[provider][0]
            h.api.secret_label = labels[provider][1]
            h.api.secret_name = labels[provider][1].toLowerCase()
            h.api.secret_placeholder = "Secret " + labels[provider][1].toLowerCase()
                                                    .replace(/^(secret )+/, "")
            h.api.account_editing = editing
            h.api.account_address = "https://"
            h.api.account_bucket = ""
            h.api.account_path = ""
            h.api.account_key_id = ""
            h.api.account_secret = ""
            h.api.account_label = ""
            h.api.account_error = ""
            h.api.account_sheet_open = true
        }
        function make(provider, editing) {
            const h = createTemporaryObject(harnessC, tc)
            h.api.current_tab = 3
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            open(h, provider === undefined ? 1 : provider, editing || false)
            return h
        }
        function sheet(h) { return h.named(h.window.contentItem, "sheet_slot").item }
        function part(h, name) { return h.named(sheet(h), name) }
        function type_into(h, name, text) {
            mouseClick(part(h, name))
            for (const c of text) keyClick(c)
        }

        // Tab and Shift+Tab walk the sheet's own fields and buttons (its tab stops), never the
        // page's under the backdrop, and come round again.
        function test_tab_stays_inside_the_sheet() {
            const h = make(1, false)
            h.api.account_bucket = "b"
            h.api.account_key_id = "k"
            h.api.account_secret = "s"
            const s = sheet(h)
            const inside = (it) => {
                for (let p = it; p; p = p.parent) if (p === s) return true
                return false
            }
            mouseClick(part(h, "address_field"))
            const seen = []
            for (let i = 0; i < 30; ++i) {
                Probe.key(h.window.contentItem, i % 4 === 3 ? Qt.Key_Backtab : Qt.Key_Tab, "")
                const f = h.window.activeFocusItem
                verify(f && inside(f), "step " + i + " left the sheet for " + f)
                if (seen.indexOf(f) < 0) seen.push(f)
            }
            compare(seen.map((f) => f.parent.objectName).sort(),
                    ["address_field", "bucket_field", "key_id_field", "label_field", "path_field",
                     "secret_field", "sheet_cancel", "sheet_save"])
        }

        function test_save_enable_data() {
            const out = []
            for (const editing of [false, true]) {
                const mode = editing ? "edit" : "new"
                out.push({ tag: mode + ", all filled", editing: editing, clear: "", save: true })
                for (const f of ["account_address", "account_bucket", "account_key_id",
                                 "account_secret"]) {
                    out.push({ tag: mode + ", " + f + " empty", editing: editing, clear: f,
                               save: editing && f === "account_secret" })
                    out.push({ tag: mode + ", " + f + " blank", editing: editing, blank: f,
                               save: true })
                }
                for (const f of ["account_path", "account_label"])
                    out.push({ tag: mode + ", " + f + " empty", editing: editing, clear: f,
                               save: true })
            }
            return out
        }
        function test_save_enable(data) {
            const h = make(1, data.editing)
            for (const f of ["account_address", "account_bucket", "account_path",
                             "account_key_id", "account_secret", "account_label"])
                h.api[f] = "x"
            if (data.clear) h.api[data.clear] = ""
            if (data.blank) h.api[data.blank] = "   "
            const save = part(h, "sheet_save")
            compare(save.enabled, data.save)
            const saves = createTemporaryObject(spyC, tc, { target: h.api, signalName: "account_save" })
            mouseClick(save)
            compare(saves.count, data.save ? 1 : 0)
            verify(h.api.account_sheet_open, "the sheet leaves closing to the controller")
        }

        function test_typing_a_secret_enables_save() {
            const h = make(1, false)
            h.api.account_address = "https://s3.example.com"
            type_into(h, "bucket_field", "b")
            type_into(h, "key_id_field", "k")
            compare(h.api.account_bucket, "b")
            compare(h.api.account_key_id, "k")
            verify(!part(h, "sheet_save").enabled)
            type_into(h, "secret_field", "s")
            compare(h.api.account_secret, "s")
            verify(part(h, "sheet_save").enabled)
            mouseClick(part(h, "address_field"))
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Backspace)
            compare(h.api.account_address, "")
            verify(!part(h, "sheet_save").enabled)
        }

        function test_texts_data() {
            return [
                { tag: "B2, new", provider: 1, editing: false, title: "Backblaze B2",
                  intro: "Connect to Backblaze B2 by entering your credentials.",
                  key: "Key ID", secret: "Application key", placeholder: "Secret application key",
                  note: "The application key is stored in the system keyring. Connect checks the account when you need it." },
                { tag: "B2, edit", provider: 1, editing: true, title: "Backblaze B2",
                  intro: "Change the account; leave the application key empty to keep it.",
                  key: "Key ID", secret: "Application key", placeholder: "Unchanged",
                  note: "The application key is stored in the system keyring. Connect checks the account when you need it." },
                { tag: "S3, new", provider: 0, editing: false, title: "Amazon S3",
                  intro: "Connect to Amazon S3 by entering your credentials.",
                  key: "Access key ID", secret: "Secret access key", placeholder: "Secret access key",
                  note: "The secret access key is stored in the system keyring. Connect checks the account when you need it." },
                { tag: "S3, edit", provider: 0, editing: true, title: "Amazon S3",
                  intro: "Change the account; leave the secret access key empty to keep it.",
                  key: "Access key ID", secret: "Secret access key", placeholder: "Unchanged",
                  note: "The secret access key is stored in the system keyring. Connect checks the account when you need it." },
                { tag: "S3-compatible, new", provider: 4, editing: false, title: "S3-compatible",
                  intro: "Connect to S3-compatible by entering your credentials.",
                  key: "Access key", secret: "Secret key", placeholder: "Secret key",
                  note: "The secret key is stored in the system keyring. Connect checks the account when you need it." },
            ]
        }
        function test_texts(data) {
            const h = make(data.provider, data.editing)
            compare(part(h, "sheet_title").text, data.title)
            compare(part(h, "sheet_intro").text, data.intro)
            compare(part(h, "key_id_title").text, data.key)
            compare(part(h, "key_id_field").placeholder, data.key)
            compare(part(h, "secret_title").text, data.secret)
            compare(part(h, "secret_field").placeholder, data.placeholder)
            compare(part(h, "sheet_store_note").text, data.note)
            verify(part(h, "secret_field").password)
            verify(part(h, "address_field").mono)
            verify(!part(h, "bucket_field").mono && !part(h, "secret_field").mono)
        }

        function test_an_unknown_provider_leaves_the_name_out() {
            const h = make(1, false)
            h.api.selected_provider = 7
            compare(part(h, "sheet_title").text, "")
            compare(part(h, "sheet_intro").text, "Connect to  by entering your credentials.")
        }

        function test_closing_data() {
            return [{ tag: "Cancel", how: "cancel" }, { tag: "Escape", how: "escape" }]
        }
        function test_closing(data) {
            const h = make(1, false)
            const cancels = createTemporaryObject(spyC, tc, { target: h.api, signalName: "cancel" })
            const saves = createTemporaryObject(spyC, tc, { target: h.api, signalName: "account_save" })
            type_into(h, "secret_field", "hunter2")
            compare(h.api.account_secret, "hunter2")
            if (data.how === "cancel") mouseClick(part(h, "sheet_cancel"))
            else keyClick(Qt.Key_Escape)
            verify(!h.api.account_sheet_open)
            compare(h.api.account_secret, "", "the typed secret is gone")
            compare(cancels.count, 0, "the Preferences window stays open")
            compare(saves.count, 0)
            verify(h.window.visible)
            verify(sheet(h) === null)
            keyClick(Qt.Key_Escape)
            compare(cancels.count, 1, "the next Escape is the window's")
        }

        function test_the_controller_closing_the_sheet_empties_the_secret() {
            const h = make(1, false)
            h.api.account_secret = "typed"
            h.api.account_sheet_open = false
            compare(h.api.account_secret, "")
        }

        function test_nothing_beneath_the_sheet_reacts() {
            const h = make(1, false)
            const calls = []
            for (const s of ["cancel", "apply", "ok", "account_add", "cloud_select_provider"])
                h.api[s].connect(() => calls.push(s))
            const content = h.window.contentItem
            for (const at of [[30, 30], [100, 400], [1000, 740], [900, 100]])
                mouseClick(content, at[0], at[1])
            mouseClick(part(h, "sheet_panel"), 600, 20)
            verify(h.api.account_sheet_open, "a backdrop click closes nothing")
            compare(calls, [])
            compare(h.api.current_tab, 3, "no tab was clicked")
        }

        function test_geometry_data() {
            return [
                { tag: "no error", error: "" },
                { tag: "two-line error", error: "Couldn't save the key: cannot store the key (the secret service is not running, so nothing could be stored in it; start it and try again)." },
            ]
        }
        function test_geometry(data) {
            const h = make(1, false)
            h.api.account_error = data.error
            const panel = part(h, "sheet_panel")
            const t = (n) => part(h, n).height
            const hH = part(h, "sheet_header").height
            compare(hH, Math.max(40, t("sheet_title") + t("sheet_intro")))
            const tA = t("address_title")
            const tB = Math.max(Math.ceil(part(h, "bucket_title").implicitHeight),
                                Math.ceil(part(h, "path_title").implicitHeight))
            const tK = t("key_id_title") - 8, tS = t("secret_title") - 8, tL = t("label_title") - 8
            const nS = Math.ceil(part(h, "sheet_store_note").implicitHeight)
            let H = 397 + hH + tA + tB + tK + tS + tL + Math.max(32, nS)
            const slot = part(h, "error_slot")
            if (data.error !== "") {
                const hE = slot.item.height
                verify(hE >= 2 * Math.ceil(slot.item.font.pixelSize), "two lines: " + hE)
                compare(slot.item.width, 576)
                compare(slot.item.color, Theme.danger)
                H += 8 + hE
            } else {
                verify(slot.item === null)
            }
            tryCompare(panel, "height", H)
            compare(panel.width, 640)
            compare(panel.x, 200)
            compare(panel.y, (780 - H) / 2)
            compare(part(h, "sheet_store_note").x, 60)
            compare(part(h, "sheet_store_note").width, 284)
            compare(part(h, "sheet_cancel").x, 356)
            compare(part(h, "sheet_cancel").width, 110)
            compare(part(h, "sheet_save").x, 478)
            compare(part(h, "sheet_save").width, 130)
            compare(part(h, "sheet_footer").y, H - part(h, "sheet_footer").height)
            compare(part(h, "label_field").width, 288)
            const s = Math.ceil(part(h, "bucket_path_slash").implicitWidth)
            compare(part(h, "bucket_field").width, (552 - s) / 2)
            compare(part(h, "path_field").width, (552 - s) / 2)
            compare(part(h, "path_column").x, (552 - s) / 2 + s + 24)
            compare(part(h, "address_field").width, 576)
            const shadow = part(h, "sheet_shadow")
            compare(shadow.radius, Theme.shadow_small.blur)
            compare(shadow.verticalOffset, Theme.shadow_small.offset_y)
        }

        function test_the_secret_is_never_reported() {
            const h = make(1, false)
            type_into(h, "secret_field", "hunter2")
            const field = part(h, "secret_field")
            let input = null
            for (let i = 0; i < field.children.length; ++i)
                if (field.children[i].echoMode !== undefined) input = field.children[i]
            verify(input !== null)
            compare(input.echoMode, TextInput.Password)
            // The input is reported, of the password kind, with no value.
            compare(Probe.role(input), Accessible.EditableText)
            compare(Probe.value_text(input), "")
            verify(input.displayText.indexOf("hunter2") < 0)
            input.selectAll()
            input.copy()
            const probe = createTemporaryObject(inputC, tc)
            probe.paste()
            verify(probe.text.indexOf("hunter2") < 0, "the clipboard never holds the secret")
        }
        Component { id: inputC; TextInput {} }

        function test_shots() {
            const h = make(1, false)
            h.api.account_address = "https://s3.us-east-005.backblazeb2.com"
            h.api.account_bucket = "korvel-set"
            h.api.account_path = "day-01"
            h.api.account_key_id = "0051a2b3c4d5e6f"
            h.api.account_secret = "not shown"
            h.api.account_error = "Couldn't save the key: cannot store the key (the secret service is not running, so nothing could be stored in it; start it and try again)."
            for (const dark of [true, false]) {
                Theme.dark = dark
                waitForRendering(h.window.contentItem)
                Probe.shot(h.window.contentItem, "prefs_account_sheet_" + (dark ? "dark" : "light"))
            }
        }
    }
}
