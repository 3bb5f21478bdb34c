// One menu of the main window's menu bar, in the colours of Theme. It is as wide as its widest
// item, so no title and no shortcut is cut; its items show their shortcut at the right
// (AppMenuItem). Separators are AppMenuSeparators. Escape closes it through the bar.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.Menu {
    id: menu

    // Follows every item's natural width, so a title that changes (the delete item, the cloud
    // item) widens the menu too.
    readonly property real widest_item: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item) widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            widest_item + leftPadding + rightPadding)
    margins: 0
    padding: 1
    overlap: 2
    // Escape is the bar's (AppMenuBar), which closes the menu through its title.
    closePolicy: C.Popup.CloseOnPressOutside

    delegate: AppMenuItem {}

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        color: Theme.popup
        border.color: Theme.border
    }
}
