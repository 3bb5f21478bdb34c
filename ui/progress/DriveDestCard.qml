// The card of one drive or folder destination: the drive glyph, the destination's name and
// folder, its role and state, the bar and the counts, wrapped at the card's width so the card
// grows with them. A lost destination (tone 3) turns the border and the bar red.
import QtQuick
import Korvel

ProgressCardFrame {
    id: root
    leading: Component { DriveGlyph { width: 59; height: 41 } }
    leading_width: 59
    leading_height: 41
    border.color: card.tone === Tone.Danger ? Theme.danger : Theme.border
    bar_tone: card.tone === Tone.Danger ? Tone.Danger : Tone.Accent
    wrap_counts: true
    counts_choose_form: true
}
