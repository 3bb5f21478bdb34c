import QtQuick
import QtTest
import KorvelTest
import Korvel

// What the loupe window's tests share: a loupe window made and shown at a given size, item
// lookup by objectName, rectangles in window coordinates, records and a spy per callback. The
// tests play the controller: they write the interface's properties and watch its callbacks.
TestCase {
    id: tc
    when: windowShown

    property var api: null
    property var win: null

    Component { id: spyC; SignalSpy {} }

    function cleanup() {
        Theme.dark = false
        api = null
        win = null
        LoupeStandIn.release_all()
    }

    // A new loupe window of w × h, shown, with the key handler focused.
    function make(w, h) {
        api = LoupeStandIn.create()
        verify(api !== null, "the loupe view loads")
        win = LoupeStandIn.view(api)
        win.width = w
        win.height = h
        win.show()
        win.requestActivate()
        // The window's own size properties follow the platform's answer, which comes later.
        tryVerify(() => win.active && win.stage_w === w - 401 && win.body_h === h - 44)
        return api
    }
    function resize(w, h) {
        win.width = w
        win.height = h
        tryVerify(() => win.stage_w === w - 401 && win.body_h === h - 44)
    }
    // The first item named `name` in the window; null when none exists.
    function n(name) {
        const stack = [win.contentItem]
        while (stack.length > 0) {
            const it = stack.shift()
            if (it.objectName === name) return it
            for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
        }
        return null
    }
    // Waits until the item named `name` exists (or, with `gone`, no longer exists).
    function wait_for(name, gone) {
        if (gone) tryVerify(() => n(name) === null, 1000, name + " is gone")
        else tryVerify(() => n(name) !== null, 1000, name + " exists")
        return n(name)
    }
    function rect(it) {
        const p = it.mapToItem(null, 0, 0)
        return [p.x, p.y, it.width, it.height]
    }
    function spy(signal) {
        return createTemporaryObject(spyC, tc, { target: api, signalName: signal })
    }
    function lane(track, name, fields) {
        const f = { take: "48 kHz · 24 bit", name: name, track: track, audible: true, on: true,
                    wave_path: "M0 50L500 2L1000 50L500 98Z" }
        for (const k in fields) f[k] = fields[k]
        return Probe.record("korvel::bridge::AudioLane", f)
    }
    function tick(label, position) {
        return Probe.record("korvel::bridge::RulerTick", { label: label, position: position })
    }
    function cell(index) {
        return Probe.record("korvel::bridge::CellData",
                            { index: index, line1: "A00" + index + ".MOV", rating: index % 6 })
    }
    function key_focused() { return n("key_handler").activeFocus }
    function unfocus_keys() {
        n("key_handler").focus = false
        verify(!key_focused())
    }
}
