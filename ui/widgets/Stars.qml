// A star rating 0–5 as five 12-px stars packed at the left, filled up to `rating`. A click on a
// star (while `editable`) asks for that star's rating through `rate`, or for 0 when it is the
// last filled star; the widget never changes `rating` itself. Assistive technology sees a
// slider "Rating" whose value is the rating and which offers no actions.
import QtQuick
import QtQuick.Layouts
import Korvel

ActionlessItem {
    id: root
    property int rating: 0
    property bool editable: true
    signal rate(int rating)

    implicitWidth: 72
    implicitHeight: 12
    Layout.minimumWidth: 72
    Layout.minimumHeight: 12
    Layout.maximumHeight: 12

    Accessible.role: Accessible.Slider
    Accessible.name: "Rating"
    access_value: rating
    access_minimum: 0
    access_maximum: 5

    Row {
        x: 0
        y: 0
        spacing: 3
        Repeater {
            model: 5
            Item {
                id: cell
                required property int index
                readonly property bool filled: index < root.rating
                width: 12
                height: 12
                Icon {
                    x: 0
                    y: 0
                    width: 12
                    height: 12
                    source: cell.filled ? "star" : "star_outline"
                    color: cell.filled ? Theme.text : Theme.border_hover
                }
                MouseArea {
                    x: 0
                    y: 0
                    width: 12
                    height: 12
                    enabled: root.editable
                    onClicked: root.rate(root.rating === cell.index + 1 ? 0 : cell.index + 1)
                }
            }
        }
    }
}
