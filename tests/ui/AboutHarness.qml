import QtQuick
import KorvelTest
import Korvel

// The About and licences windows, each on its own interface, shown, for the About tests. The
// tests play the controller: they write the interfaces' properties and watch their callbacks.
Item {
    id: harness
    property alias about: about_api
    property alias about_window: about_view
    property alias licences: licences_api
    property alias licences_window: licences_view
    property bool show_about: true
    property bool show_licences: true

    // The first item named `name` below `root`.
    function named(root, name) {
        const stack = [root]
        while (stack.length > 0) {
            const it = stack.shift()
            if (it.objectName === name) return it
            for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
        }
        return null
    }
    // Every item named `name` below `root`, in tree order.
    function all_named(root, name) {
        const out = []
        const stack = [root]
        while (stack.length > 0) {
            const it = stack.shift()
            if (it.objectName === name) out.push(it)
            for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
        }
        return out
    }
    function tool(name, version, licence, link) {
        return Probe.record("korvel::bridge::ToolRow",
                            { name: name, version: version, licence: licence, has_link: link })
    }
    function item(fields) { return Probe.record("korvel::bridge::LicenceItem", fields) }
    // An item's rectangle in its window.
    function rect(it) {
        const p = it.mapToItem(null, 0, 0)
        return [p.x, p.y, it.width, it.height]
    }

    AboutDialog { id: about_api }
    AboutWindow {
        id: about_view
        api: about_api
        visible: harness.show_about
    }
    LicencesWindowApi { id: licences_api }
    LicencesWindow {
        id: licences_view
        api: licences_api
        visible: harness.show_licences
    }
}
