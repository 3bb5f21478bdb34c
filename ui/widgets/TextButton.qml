// A frameless caption-only button of the Ingest window's sheets (pointing-hand cursor).
import QtQuick
import Korvel

TextButtonBase {
    cursor_shape: Qt.PointingHandCursor
}
