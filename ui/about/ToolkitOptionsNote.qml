// The note under the UI toolkit's licence card: the toolkit's other licence options, a heading
// and two wrapped lines in the secondary colour, 8 px below the top and 4 apart.
import QtQuick
import Korvel

Column {
    id: root
    topPadding: 8
    spacing: 4
    HeadlineText {
        width: root.width
        height: implicitHeight
        text: "Other licence options for Qt"
    }
    BodyText {
        width: root.width
        height: implicitHeight
        wrap: Text.WordWrap
        overflow: Text.ElideNone
        color: Theme.text_secondary
        text: "GPL-3.0 — the app itself would have to be released under the GPL."
    }
    BodyText {
        width: root.width
        height: implicitHeight
        wrap: Text.WordWrap
        overflow: Text.ElideNone
        color: Theme.text_secondary
        text: "Qt commercial licence — paid, with its own terms."
    }
}
