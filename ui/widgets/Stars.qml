// A star rating 0–5 as five 12-px stars packed at the left, filled up to `rating`. A click on a
// star (while `editable`) asks for that star's rating through `rate`, or for 0 when it is the
// last filled star; the widget never changes `rating` itself. Assistive technology sees a
// slider "Rating" whose value is the rating (0 to 5, value text its digits), whose Increase and
// Decrease ask through `rate` for one star more or less, as a click would, with the five stars
// as unnamed images. The stars are drawn by one item (StarsView), as the contact sheet's many
// cells each carry one.
import QtQuick
import QtQuick.Layouts
import Korvel

StarsView {
    implicitWidth: 72
    implicitHeight: 12
    Layout.minimumWidth: 72
    Layout.minimumHeight: 12
    Layout.maximumHeight: 12

    filled_color: Theme.text
    empty_color: Theme.border_hover

    Accessible.role: Accessible.Slider
    Accessible.name: "Rating"
    access_text: String(rating)
}
