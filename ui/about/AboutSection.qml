// One section of the About window's content column: its texts stacked 8 apart, 480 wide, with
// 16 px above the first and below the last.
import QtQuick

Column {
    width: 480
    spacing: 8
    topPadding: 16
    bottomPadding: 16
}
