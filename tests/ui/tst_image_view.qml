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
