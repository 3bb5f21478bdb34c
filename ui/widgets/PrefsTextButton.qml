// A frameless caption-only button of the Preferences window (arrow cursor).
import QtQuick
import Korvel

TextButtonBase {
    cursor_shape: Qt.ArrowCursor
}
