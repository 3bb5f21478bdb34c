import QtQuick
import QtTest
import KorvelTest
import Korvel

// PictureGroup: drawing its sources' pictures as one texture looks as the sources drawing
// themselves, and follows their pictures, places, visibility and lifetimes.
Item {
    id: tc
    width: 300
    height: 200

    Rectangle { anchors.fill: parent; color: Theme.canvas }

    Component {
        id: sceneC
        Item {
            id: scene
            width: 200
            height: 60
            property alias group: group
            property alias a: a
            property alias b: b
            Badge { id: a; x: 4; y: 4; text: "RAW"; icon: "kind_photos" }
            LabelSwatch { id: b; x: 120; y: 8; label: 3 }
            Stars { id: stars; x: 4; y: 36; rating: 2 }
            PictureGroup { id: group; width: 200; height: 60; sources: [a, b.picture, stars] }
        }
    }

    TestCase {
        name: "PictureGroup"
        when: windowShown

        // The scene as drawn, and as drawn with each source drawing itself.
        function same_as_ungrouped(s, what) {
            const sources = s.group.sources
            waitForRendering(tc)
            const grouped = grabImage(s)
            s.group.sources = []
            waitForRendering(tc)
            verify(grabImage(s).equals(grouped), what)
            s.group.sources = sources
            waitForRendering(tc)
        }

        function test_follows_its_sources() {
            const s = createTemporaryObject(sceneC, tc, { x: 10, y: 10 })
            compare(s.group.sources.length, 3)
            same_as_ungrouped(s, "as drawn")
            s.a.text = "MOV"
            same_as_ungrouped(s, "a new text")
            s.a.x = 30
            same_as_ungrouped(s, "moved")
            s.b.visible = false
            same_as_ungrouped(s, "a hidden source")
            s.b.visible = true
            Theme.dark = true
            same_as_ungrouped(s, "another appearance")
            Theme.dark = false
            s.a.destroy()
            wait(0)
            compare(s.group.sources.length, 2, "a source that goes away leaves the group")
            same_as_ungrouped(s, "without the destroyed source")
        }

        function test_items_that_are_no_pictures_are_left_out() {
            const s = createTemporaryObject(sceneC, tc)
            s.group.sources = [s.a, s.b, tc]
            compare(s.group.sources, [s.a], "only picture sources")
        }

        function test_sources_draw_again_without_their_group() {
            const s = createTemporaryObject(sceneC, tc, { x: 10, y: 10 })
            waitForRendering(tc)
            const grouped = grabImage(s)
            s.group.destroy()
            wait(0)
            waitForRendering(tc)
            verify(grabImage(s).equals(grouped))
        }
    }
}
