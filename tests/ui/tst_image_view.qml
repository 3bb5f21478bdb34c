import QtQuick
import QtTest
import KorvelTest
import Korvel

Item {
    id: tc
    width: 200
    height: 200

    Rectangle { id: back; anchors.fill: parent; color: "#ffffff" }
    ImageView { id: view; x: 10; y: 10; width: 40; height: 30 }

    TestCase {
        name: "ImageView"
        when: windowShown

        function test_draws_the_image_over_its_bounds() {
            view.image = Probe.image(4, 4, "#ff0000")
            waitForRendering(view)
            const img = grabImage(tc)
            verify(Qt.colorEqual(img.pixel(30, 25), "#ff0000"))
            verify(Qt.colorEqual(img.pixel(12, 12), "#ff0000"))
            verify(Qt.colorEqual(img.pixel(60, 25), "#ffffff"), "nothing outside the item")
            view.image = Probe.image(4, 4, "#0000ff")
            waitForRendering(view)
            tryVerify(() => Qt.colorEqual(grabImage(tc).pixel(30, 25), "#0000ff"))
        }

        // Wider than one texture: the image is drawn as tiles, each in its place.
        function test_a_picture_larger_than_a_texture() {
            const w = 2 * 4096 + 100
            view.image = Probe.two_part_image(w, 10, 4096 + 2048, "#ff0000", "#0000ff")
            view.width = 160
            waitForRendering(view)
            let img = grabImage(tc)
            // Red up to 6144 of 8292 px: x < 10 + 160 × 0.741 ≈ 128.5.
            verify(Qt.colorEqual(img.pixel(12, 25), "#ff0000"), "first tile")
            verify(Qt.colorEqual(img.pixel(100, 25), "#ff0000"), "second tile, left part")
            verify(Qt.colorEqual(img.pixel(140, 25), "#0000ff"), "second tile, right part")
            verify(Qt.colorEqual(img.pixel(168, 25), "#0000ff"), "third tile")
            verify(Qt.colorEqual(img.pixel(175, 25), "#ffffff"), "nothing outside the item")
            // A new size moves the tiles.
            view.width = 80
            waitForRendering(view)
            img = grabImage(tc)
            verify(Qt.colorEqual(img.pixel(60, 25), "#ff0000"))
            verify(Qt.colorEqual(img.pixel(85, 25), "#0000ff"))
            verify(Qt.colorEqual(img.pixel(100, 25), "#ffffff"))
            view.width = 40
        }

        function test_null_image_draws_nothing() {
            view.image = Probe.image(4, 4, "#ff0000")
            waitForRendering(view)
            view.image = Probe.image(0, 0, "#ff0000")
            waitForRendering(tc)
            tryVerify(() => Qt.colorEqual(grabImage(tc).pixel(30, 25), "#ffffff"))
            compare(view.width, 40, "keeps its size")
        }
    }
}
