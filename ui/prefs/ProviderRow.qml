// One row of the Cloud page's provider list, 206 × 38.4: the cloud glyph and the provider's name.
// Selected (its index is `selected_provider`) it takes the selection colour and an accent glyph;
// hovered while not selected, the hover colour. A click raises `cloud_select_provider` with the
// row's index, also on the row already selected. Assistive technology sees a tab, selectable,
// selected with its provider, and without any action: the pointer alone picks a provider.
import QtQuick
import Korvel

ActionlessItem {
    id: row
    required property PreferencesDialog api
    required property int index
    required property string provider

    readonly property bool selected: api ? index === api.selected_provider : false

    width: 206
    height: 38.4
    Accessible.role: Accessible.PageTab
    Accessible.name: provider
    access_selectable: true
    access_selected: selected

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 6
        border.width: 0
        color: row.selected ? Theme.accent_soft
             : touch.containsMouse ? Theme.control_hover
             : "transparent"
    }
    Icon {
        objectName: "icon"
        x: 12
        y: (row.height - 16) / 2
        width: 16
        height: 16
        source: "cloud"
        color: row.selected ? Theme.accent : Theme.text_secondary
    }
    BodyText {
        objectName: "name"
        x: 40
        width: 166
        height: row.height
        font_weight: 600
        text: row.provider
    }
    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.api.cloud_select_provider(row.index)
    }
}
