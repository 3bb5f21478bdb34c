// The lines of the result, each wrapped at the column's width.
import QtQuick
import Korvel

BodyText {
    required property IngestProgress api
    height: implicitHeight
    text: api.result_detail
    color: Theme.text_secondary
    wrap: Text.WordWrap
    overflow: Text.ElideNone
}
