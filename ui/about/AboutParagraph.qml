// A paragraph of the About window: body text wrapped at the column's 480 px, in the secondary
// text colour unless its user says otherwise, as tall as its lines.
import QtQuick
import Korvel

BodyText {
    width: 480
    height: implicitHeight
    wrap: Text.WordWrap
    overflow: Text.ElideNone
    color: Theme.text_secondary
}
