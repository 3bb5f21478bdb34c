// What assistive technology hears of a text entry while the entry is disabled. Qt Quick reports
// no disabled state for a text input, so the entry hides its input from assistive technology
// while `shown` and this item stands in for it: the same role and label, the entry's text as its
// value text, heard disabled (it lies inside the disabled entry), and no actions.
import QtQuick
import Korvel

ActionlessItem {
    property bool shown: false
    property string label: ""
    property string text: ""
    property bool multi_line: false

    visible: shown
    access_text: text
    Accessible.role: Accessible.EditableText
    Accessible.name: label
    Accessible.description: label
    Accessible.multiLine: multi_line
    Accessible.editable: true
    Accessible.ignored: !shown
}
