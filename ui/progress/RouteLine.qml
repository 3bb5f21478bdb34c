// Where the data goes, one sentence wrapped at the column's width.
import QtQuick
import Korvel

BodyText {
    required property IngestProgress api
    height: implicitHeight
    text: api.route_note
    color: Theme.text_secondary
    wrap: Text.WordWrap
    overflow: Text.ElideNone
}
