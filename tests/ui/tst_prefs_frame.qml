import QtQuick
import QtTest
import KorvelTest
import Korvel

// The Preferences window's frame: tab strip, page switch, title, bottom bar and Escape, driven
// through its interface as the controller would.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; PrefsHarness {} }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "PrefsFrame"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            h.window.requestActivate()
            tryVerify(() => h.window.active, 5000, "the window becomes active")
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function selected_tabs(h) {
            const on = []
            for (let k = 0; k < 8; ++k) if (h.named(null, "tab_" + k).selected) on.push(k)
            return on
        }
        function existing_pages(h) {
            const on = []
            for (let k = 0; k < 8; ++k) if (h.page(k) !== null) on.push(k)
            return on
        }
        // An item's rectangle in the window.
        function rect(item) {
            const p = item.mapToItem(null, 0, 0)
            return [p.x, p.y, item.width, item.height]
        }

        function test_fresh_window() {
            const h = make()
            compare([h.window.width, h.window.height], [1040, 780])
            compare([h.window.minimumWidth, h.window.maximumWidth], [1040, 1040])
            compare([h.window.minimumHeight, h.window.maximumHeight], [780, 780])
            compare(h.window.title, "General")
            compare(existing_pages(h), [0])
            compare(selected_tabs(h), [0])
            verify(!h.named(null, "apply").enabled)
            compare(h.named(null, "sheet_slot").item, null)
            verify(h.named(null, "focus_scope").activeFocus, "the window's focus scope has the keys")
            compare(h.api.page_height, 634)
        }

        function test_current_tab_data() {
            return [
                { tag: "files", tab: 6, title: "Files and cache", pages: [6], tabs: [6] },
                { tag: "above", tab: 8, title: "", pages: [], tabs: [] },
                { tag: "below", tab: -1, title: "", pages: [], tabs: [] },
                { tag: "color", tab: 7, title: "Color Profiles", pages: [7], tabs: [7] },
            ]
        }
        function test_current_tab(data) {
            const h = make()
            const resets = spy(h.api, "reset_tab")
            h.api.current_tab = data.tab
            compare(h.window.title, data.title)
            compare(h.api.current_tab_title, data.title)
            compare(existing_pages(h), data.pages)
            compare(selected_tabs(h), data.tabs)
            mouseClick(h.named(null, "reset"))
            compare(resets.count, 1)
            compare(resets.signalArguments[0][0], data.tab, "Reset to defaults names the tab as it is")
            compare(h.named(null, "tab_6").text, "Files & cache")
        }

        function test_a_click_selects_a_tab() {
            const h = make()
            h.api.current_tab = 8
            mouseClick(h.named(null, "tab_7"))
            compare(h.api.current_tab, 7)
            compare(selected_tabs(h), [7])
            compare(existing_pages(h), [7])

            mouseClick(h.named(null, "tab_1"))
            const templates = h.page(1)
            verify(templates !== null)
            mouseClick(h.named(null, "tab_1"))
            compare(h.api.current_tab, 1)
            verify(h.page(1) === templates, "clicking the selected tab rebuilds nothing")

            // The accessible default action is the click.
            const tab = h.named(null, "tab_2")
            compare(Probe.role(tab), 37 /* QAccessible::PageTab */)
            compare(Probe.name(tab), "Transfers")
            verify(!Probe.selected(tab))
            verify(Probe.press(tab))
            compare(h.api.current_tab, 2)
            verify(Probe.selected(tab))
        }

        function test_escape_closes_the_sheet_then_cancels() {
            const h = make()
            const cancels = spy(h.api, "cancel")
            h.api.account_sheet_open = true
            const sheet = h.named(null, "sheet_slot")
            verify(sheet.item !== null)
            compare(rect(sheet), [0, 0, 1040, 780])
            const siblings = sheet.parent.children
            verify(siblings[siblings.length - 1] === sheet, "the sheet lies over everything")

            keyClick(Qt.Key_Escape)
            verify(!h.api.account_sheet_open)
            compare(sheet.item, null)
            compare(cancels.count, 0)
            keyClick(Qt.Key_Escape)
            compare(cancels.count, 1)
            keyClick(Qt.Key_A)
            compare(cancels.count, 1, "other keys are left alone")

            // Escape in a text field reaches the window too.
            h.api.auto_source = true
            const field = h.named(h.page(0), "source_names")
            mouseClick(field)
            verify(field.has_focus)
            keyClick(Qt.Key_Escape)
            compare(cancels.count, 2)
        }

        function test_bottom_bar() {
            const h = make()
            const applies = spy(h.api, "apply")
            const oks = spy(h.api, "ok")
            const cancels = spy(h.api, "cancel")
            const apply = h.named(null, "apply")

            mouseClick(apply)
            compare(applies.count, 0, "Apply does nothing while nothing differs")
            mouseClick(h.named(null, "ok"))
            compare(oks.count, 1, "OK answers even without changes")

            h.api.dirty = true
            verify(apply.enabled)
            mouseClick(apply)
            compare(applies.count, 1)
            h.api.dirty = false
            verify(!apply.enabled)

            mouseClick(h.named(null, "cancel"))
            compare(cancels.count, 1)
            for (const n of ["reset", "cancel", "apply", "ok"]) {
                compare(Probe.role(h.named(null, n)), 43 /* QAccessible::Button */, n)
            }
            compare(Probe.name(h.named(null, "reset")), "Reset to defaults")
        }

        // The lowest bottom edge, in `page`, of the visible items below `item` that do not
        // span the page's whole height; a clipping item counts as itself.
        function content_bottom(page, item) {
            let bottom = 0
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible || c.width <= 0 || c.height <= 0) continue
                const b = c.mapToItem(page, 0, c.height).y
                if (c.height < page.height) bottom = Math.max(bottom, b)
                if (!c.clip) bottom = Math.max(bottom, content_bottom(page, c))
            }
            return bottom
        }

        // Every page reports the height its content needs at the window's width: laid out at
        // that height, nothing of it lies below, and no more than a bottom padding is left over.
        function test_every_page_reports_its_height() {
            TemplateHandlers.install()
            const h = make()
            h.fill_templates()
            for (let k = 0; k < 8; ++k) {
                h.api.current_tab = k
                const page = h.page(k)
                verify(page !== null, "page " + k)
                const want = page.implicitHeight
                verify(want > 0, "page " + k + " reports a height")
                page.width = 1040
                page.height = want
                const bottom = content_bottom(page, page)
                verify(bottom <= want + 0.5, "page " + k + ": content to " + bottom + " below "
                       + want)
                verify(bottom >= want - 32 - 0.5, "page " + k + ": content to " + bottom
                       + ", far above " + want)
            }
        }

        function test_geometry() {
            const h = make()
            const fuzz = 0.5
            function near(item, want, what) {
                const got = rect(item)
                for (let i = 0; i < want.length; ++i) {
                    if (want[i] === null) continue
                    fuzzyCompare(got[i], want[i], fuzz, what + " [" + i + "]")
                }
            }
            near(h.named(null, "tab_strip"), [0, 0, 1040, 80], "tab strip")
            near(h.named(null, "top_divider"), [0, 80, 1040, 1], "first divider")
            near(h.named(null, "page_area"), [0, 81, 1040, 634], "page area")
            near(h.named(null, "bottom_divider"), [0, 715, 1040, 1], "second divider")
            near(h.named(null, "bottom_bar"), [0, 716, 1040, 64], "bottom bar")
            near(h.page(0), [0, 81, 1040, 634], "page")
            const reset = h.named(null, "reset")
            near(reset, [24, 732, null, 32], "Reset to defaults")
            const caption = reset.children[0]
            compare(reset.width, Math.ceil(caption.implicitWidth) + 24)
            near(h.named(null, "cancel"), [728, 732, 88, 32], "Cancel")
            near(h.named(null, "apply"), [828, 732, 88, 32], "Apply")
            near(h.named(null, "ok"), [928, 732, 88, 32], "OK")
            for (let k = 0; k < 8; ++k) {
                const tab = h.named(null, "tab_" + k)
                near(tab, [154 + 92 * k, 12, 88, 56], "tab " + k)
                compare(tab.icon, h.api.tab_icons[k])
            }
        }
    }
}
