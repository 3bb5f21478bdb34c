// The colour of each state tone, shared by the singletons Tint and Tones: 1 success, 2 warning,
// 3 danger, 4 muted (the secondary text colour), 0 and any other value the accent. The colours
// are read from Theme when called, so a binding that calls Tint.of or Tones.color recolours when
// the appearance changes. A script library rather than a QML type of the module: two singletons
// of the module that both imported the module would form an import cycle.
.pragma library
.import Korvel 1.0 as Korvel

function color(tone) {
    switch (tone) {
    case 1: return Korvel.Theme.success
    case 2: return Korvel.Theme.warning
    case 3: return Korvel.Theme.danger
    case 4: return Korvel.Theme.text_secondary
    default: return Korvel.Theme.accent
    }
}
