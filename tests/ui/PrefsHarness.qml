import QtQuick
import Korvel

// A Preferences window on its own interface, shown and active, for the Preferences tests. The
// tests play the controller: they write the interface's properties and watch its callbacks.
Item {
    id: harness
    property alias api: dialog
    property alias window: view

    // The page item of a tab, or null while that tab's page does not exist.
    function page(tab) {
        const slot = named(view.contentItem, "page_" + tab)
        return slot ? slot.item : null
    }
    // The first item named `name` below `root` (the window's content when not given).
    function named(root, name) {
        const stack = [root || view.contentItem]
        while (stack.length > 0) {
            const it = stack.shift()
            if (it.objectName === name) return it
            for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
        }
        return null
    }

    PreferencesDialog { id: dialog }
    PreferencesWindow {
        id: view
        api: dialog
        visible: true
    }
}
