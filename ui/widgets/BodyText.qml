// The ordinary text of the application: 13 px, vertically centred, elided when too narrow.
import QtQuick
import Korvel

TextStyle {}
