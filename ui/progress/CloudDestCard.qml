// The card of one cloud account: the cloud outline, the account's name and "Cloud", its role and
// state, a bar only while the uploads are under way (0 < progress < 1; amber for tone 2) and the
// summary wrapped at the card's width, so the card grows with it. The border never changes.
import QtQuick
import Korvel

ProgressCardFrame {
    id: root
    leading: Component {
        Icon {
            width: 40
            height: 40
            source: "cloud"
            color: Theme.text_secondary
        }
    }
    leading_width: 40
    leading_height: 40
    border.color: Theme.border
    bar_shown: card.progress > 0 && card.progress < 1
    bar_tone: card.tone === Tone.Warning ? Tone.Warning : Tone.Accent
    wrap_counts: true
}
