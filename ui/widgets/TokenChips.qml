// The token palette of the naming-template form: the header "Insert token" with its hint, and
// one TokenChip per entry of TemplateLogic.tokens flowing left to right onto lines 8 px apart.
// A click raises `token_clicked` with the entry's token text (braces included), never its
// caption. Its height follows its width: each added line of chips adds 36 px.
import QtQuick
import Korvel

Item {
    id: root
    signal token_clicked(string token)

    readonly property real widest_chip: {
        let w = 0
        for (let i = 0; i < chips.count; ++i) {
            const c = chips.itemAt(i)
            if (c) w = Math.max(w, c.width)
        }
        return w
    }

    implicitWidth: Math.max(title.implicitWidth + 16 + 24, widest_chip)
    implicitHeight: flow.y + flow.implicitHeight

    Item {
        id: header
        objectName: "header"
        x: 0
        y: 0
        width: root.width
        height: Math.max(title.implicitHeight, hint.implicitHeight)

        FieldTitle {
            id: title
            objectName: "title"
            x: 0
            width: implicitWidth
            height: header.height
            text: "Insert token"
        }
        BodyText {
            id: hint
            objectName: "hint"
            x: title.width + 16
            width: Math.max(0, header.width - x)
            height: header.height
            text: "Click a token to insert it at the cursor of the field you last edited."
            color: Theme.text_secondary
        }
    }

    Flow {
        id: flow
        objectName: "chips"
        x: 0
        y: header.height + 8
        width: root.width
        spacing: 8

        Repeater {
            id: chips
            model: TemplateLogic.tokens
            TokenChip {
                required property string label
                required property string token
                text: label
                onClicked: root.token_clicked(token)
            }
        }
    }
}
