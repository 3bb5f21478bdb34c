import QtQuick
import KorvelTest
import Korvel

// A Preferences window on its own interface, shown and active, for the Preferences tests. The
// tests play the controller: they write the interface's properties and watch its callbacks.
Item {
    id: harness
    property alias api: dialog
    property alias window: view

    // What the controller's fill of the Templates tab does, with the test handlers' factory
    // templates (TemplateHandlers must be installed) or the given three rows.
    function fill_templates(rows) {
        const list = rows || [TemplateHandlers.factory(0), TemplateHandlers.factory(1),
                              TemplateHandlers.factory(2)]
        dialog.edited_template = list[Math.max(0, Math.min(2, dialog.template_kind))]
        PrefsRows.set_templates(dialog, list)
        dialog.template_sample_project = "Your Project"
        TemplateLogic.revision = TemplateLogic.revision + 1
    }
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
