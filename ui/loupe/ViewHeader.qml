// A section header of the loupe's View tab: 376 px at x 12, its open state the window's flag
// named by `flag`. A click writes the flag and the header binds itself back to it, so a change
// of the flag made elsewhere shows at once. Raises no callback.
import QtQuick
import Korvel

SectionHeader {
    id: root
    required property LoupeWindow api
    required property string flag

    x: 12
    width: 376
    height: 28
    expanded: api[flag]
    onExpandedChanged: {
        if (api[flag] !== expanded) api[flag] = expanded
        expanded = Qt.binding(() => root.api[root.flag])
    }
}
