import QtQuick
import QtQuick.Window
import QtTest
import KorvelTest
import Korvel

// The widget gallery: its window, its cards of real widgets, its size rules and its three
// sample values.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: galleryC; GalleryWindow { visible: true } }

    TestCase {
        name: "Gallery"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const g = createTemporaryObject(galleryC, tc)
            waitForItemPolished(named(g.contentItem, "content"))
            return g
        }
        // Scrolls the gallery so that `item` is in view, as the user would.
        function bring(g, item) {
            const scroll = named(g.contentItem, "scroll")
            const y = item.mapToItem(scroll.contentItem, 0, 0).y
            scroll.contentY = Math.max(0, Math.min(y - 24, scroll.contentHeight - scroll.height))
            waitForRendering(g.contentItem)
            return item
        }
        function named(root, name) {
            const stack = [root]
            while (stack.length > 0) {
                const it = stack.shift()
                if (it.objectName === name) return it
                for (let i = 0; i < it.children.length; ++i) stack.push(it.children[i])
            }
            return null
        }
        // The samples of a card, in their line's order.
        function samples(card) {
            const line = card.children[0]
            const out = []
            for (let i = 0; i < line.children.length; ++i)
                if (line.children[i].objectName !== "" || line.children[i].width > 0)
                    if (!(line.children[i] instanceof Repeater)) out.push(line.children[i])
            return out
        }

        function test_window_and_content() {
            const g = make()
            compare(g.title, "Korvel — widget gallery")
            compare(g.width, 720)
            // Taller content than the screen has room for scrolls inside a window that fits.
            const content_h = Math.ceil(named(g.contentItem, "content").height + 48)
            verify(content_h > 1180, content_h)
            verify(Screen.desktopAvailableHeight > 0)
            compare(g.height, Math.max(400, Math.min(content_h, Screen.desktopAvailableHeight - 48)))
            compare(g.minimumHeight, 400)
            const scroll = named(g.contentItem, "scroll")
            compare([scroll.width, scroll.height], [g.width, g.height])
            compare(scroll.contentHeight, content_h)
            verify(named(g.contentItem, "vertical_bar").visible)
            // Scrolled to the end, the last card lies inside the window.
            scroll.contentY = scroll.contentHeight - scroll.height
            waitForRendering(g.contentItem)
            const last = named(g.contentItem, "cells_card")
            const at = last.mapToItem(null, 0, 0)
            verify(at.y >= 0 && at.y + last.height <= g.height, "the last card in view: " + at.y)
            scroll.contentY = 0
            const content = named(g.contentItem, "content")
            compare(content.children.length, 21)
            compare([content.x, content.y, content.width, content.spacing], [24, 24, 672, 16])
            verify(g.minimumWidth >= 712, g.minimumWidth)
            const headings = []
            for (let i = 0; i < 21; ++i) {
                const c = content.children[i]
                compare(c.width, 672)
                if (c.text !== undefined) headings.push(c.text)
            }
            compare(headings, ["Icons", "Buttons", "Checkboxes", "Radio buttons", "Dropdowns",
                    "Text fields", "Icon buttons", "Rating", "Color labels",
                    "Cell checkbox (14px) and media actions"])
            // Fixed cards keep their sizes; samples stand at (16, 16).
            compare(named(content, "icons_card").height, 48)
            compare(named(content, "icons_card").minimum_width, 412)
            compare(named(content, "text_fields_card").minimum_width, 664)
            compare(named(content, "dropdowns_card").minimum_width, 528)
            compare(named(content, "icon_buttons_card").minimum_width, 280)
            compare(named(content, "icon_buttons_card").height, 64)
            compare(named(content, "cells_card").height, 132)
            compare(named(content, "cells_card").minimum_width, 252)
            const tile = named(content, "media_tile")
            compare([tile.width, tile.height], [160, 100])
            const slots = tile.children[0]
            compare([slots.x, slots.children[0].x, slots.children[1].x, slots.children[2].x],
                    [24, 0, 40, 80])
            compare(slots.children[0].children[0].y, 34)

            const icons = samples(named(content, "icons_card"))
            compare(icons.length, 14)
            compare([icons[0].source, icons[13].source], ["bolt", "arrow_right"])
            compare(icons[1].x - icons[0].x, 28, "icons 12 apart")

            // The window may grow; it never gets smaller than its content.
            g.width = 900
            tryCompare(content, "width", 852)
            compare(named(content, "icons_card").width, 852)
        }

        function test_radio_pair() {
            const g = make()
            const r1 = named(g.contentItem, "radio_1"), r3 = named(g.contentItem, "radio_3")
            const r2 = named(g.contentItem, "radio_2"), r4 = named(g.contentItem, "radio_4")
            compare([r1.checked, r3.checked], [true, false])
            mouseClick(r3)
            compare([r1.checked, r3.checked, g.radio_choice], [false, true, 1])
            mouseClick(r1)
            compare([r1.checked, r3.checked, g.radio_choice], [true, false, 0])
            mouseClick(r2)
            mouseClick(r4)
            compare([r1.checked, r2.checked, r3.checked, r4.checked], [true, false, false, true])
        }

        function test_rating() {
            const g = make()
            const stars = named(g.contentItem, "stars"), text = named(g.contentItem, "rating_text")
            compare(text.text, "click to rate: 3")
            compare(stars.rating, 3)
            bring(g, stars)
            // The third star of a rating of 3 clears it; clicked again it gives 3.
            mouseClick(stars, 2 * 15 + 6, 6)
            compare([g.rating, stars.rating, text.text], [0, 0, "click to rate: 0"])
            mouseClick(stars, 2 * 15 + 6, 6)
            compare([g.rating, text.text], [3, "click to rate: 3"])
            mouseClick(stars, 4 * 15 + 6, 6)
            compare(text.text, "click to rate: 5")
            // The examples never rate.
            const examples = samples(bring(g, named(g.contentItem, "rating_examples_card")))
            compare(examples.map(s => s.rating), [0, 1, 2, 3, 4, 5])
            mouseClick(examples[2], 6, 6)
            compare(g.rating, 5)
            compare(examples[2].rating, 2)
        }

        function test_swatches() {
            const g = make()
            const text = named(g.contentItem, "picked_text")
            compare(text.text, "picked: 2")
            bring(g, named(g.contentItem, "swatch_0"))
            mouseClick(named(g.contentItem, "swatch_0"))
            compare(text.text, "picked: 0")
            mouseClick(named(g.contentItem, "swatch_5"))
            compare(text.text, "picked: 5")
            compare(Probe.name(named(g.contentItem, "swatch_0")), "No color label")
            compare(Probe.name(named(g.contentItem, "swatch_5")), "Color label 5")
        }

        function test_colours_and_screenshots() {
            const g = make()
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(g.color, dark ? "#242426" : "#FFFFFF"))
                verify(Qt.colorEqual(named(g.contentItem, "icons_card").color,
                                     dark ? "#1C1C1E" : "#F5F5F5"))
                verify(Qt.colorEqual(named(g.contentItem, "media_tile").color,
                                     dark ? "#141414" : "#E3E3E3"))
                waitForRendering(g.contentItem)
                Probe.shot(g.contentItem, "gallery_" + (dark ? "dark" : "light"))
            }
        }
    }
}
