import QtQuick
import QtQuick.Controls as C
import QtTest
import KorvelTest
import Korvel

// The drawn menu bar and its menus as assistive technology meets them: each title and each item
// offers one action, the press, named by its title, an item heard checked while its checkable
// action is; the press does what a click does (a title opens and closes its menu, an item runs
// its action, checks a checkable one and closes the menu; a disabled item does nothing).
Item {
    id: tc
    width: 600
    height: 400

    property int ingests: 0
    property int closes: 0
    property int shows: 0

    Component {
        id: barC
        AppMenuBar {
            width: 600
            AppMenu {
                title: "File"
                C.Action { text: "Ingest…"; shortcut: "Ctrl+I"; onTriggered: ++tc.ingests }
                AppMenuSeparator {}
                C.Action { text: "Close Tab"; enabled: false; onTriggered: ++tc.closes }
            }
            AppMenu {
                title: "View"
                C.Action { text: "Show Selected"; checkable: true; onTriggered: ++tc.shows }
            }
        }
    }

    TestCase {
        name: "MenuAccess"
        when: windowShown

        function title(bar, i) { return bar.itemAt(i) }
        function item(menu, i) { return menu.itemAt(i) }
        function opened(menu, why) { tryVerify(() => menu.opened, 1000, why); return menu }
        function closed(menu, why) { tryVerify(() => !menu.visible, 1000, why) }

        function init() { tc.ingests = 0; tc.closes = 0; tc.shows = 0 }

        function test_titles() {
            const bar = createTemporaryObject(barC, tc)
            const names = []
            for (let i = 0; i < bar.count; ++i) {
                const t = title(bar, i)
                compare(Probe.role(t), 0x0C /* MenuItem */)
                compare(Probe.actions(t), ["Press"], "exactly one action, the default one")
                names.push(Probe.name(t))
            }
            compare(names, ["File", "View"])
            const file = bar.menuAt(0)
            verify(Probe.press(title(bar, 0)))
            opened(file, "the press opens the menu")
            verify(Probe.press(title(bar, 0)))
            closed(file, "a second press closes it")
            // As a click opens it.
            mouseClick(title(bar, 0))
            opened(file, "a click opens it")
            file.close()
            closed(file)
            // A press on another title while one is open moves to its menu.
            verify(Probe.press(title(bar, 0)))
            opened(file, "opened again")
            verify(Probe.press(title(bar, 1)))
            opened(bar.menuAt(1), "the other title's press opens its menu")
            closed(file, "and closes the first")
            bar.menuAt(1).close()
            closed(bar.menuAt(1))
        }

        function test_items() {
            const bar = createTemporaryObject(barC, tc)
            const file = bar.menuAt(0)
            verify(Probe.press(title(bar, 0)))
            opened(file)
            const ingest = item(file, 0)
            const close_tab = item(file, 2)
            compare([Probe.role(ingest), Probe.name(ingest)], [0x0C, "Ingest…"])
            compare([Probe.role(close_tab), Probe.name(close_tab)], [0x0C, "Close Tab"])
            compare(Probe.actions(ingest), ["Press"])
            compare(Probe.actions(close_tab), ["Press"], "offered while disabled too")
            verify(Probe.enabled(ingest))
            verify(!Probe.enabled(close_tab))

            verify(Probe.press(close_tab))
            compare(tc.closes, 0, "a disabled item does nothing")
            verify(file.opened, "and leaves the menu open")
            verify(Probe.press(ingest))
            compare(tc.ingests, 1, "the item's action, once")
            closed(file)

            const view = bar.menuAt(1)
            verify(Probe.press(title(bar, 1)))
            opened(view)
            const selected = item(view, 0)
            compare(Probe.actions(selected), ["Press"])
            compare(Probe.name(selected), "Show Selected")
            verify(!Probe.checked(selected))
            verify(Probe.press(selected))
            compare(tc.shows, 1)
            verify(selected.action.checked, "checks the checkable action as a click does")
            closed(view)
            verify(Probe.press(title(bar, 1)))
            opened(view)
            verify(Probe.checked(selected), "heard checked")
            mouseClick(selected)
            compare(tc.shows, 2)
            verify(!selected.action.checked, "a click unchecks it the same way")
            closed(view)
        }
    }
}
