// The camera-clock notice of the Transfer preview (while `clock_level` is above 0): at level 1,
// a clock that looks off, the warning triangle and the title in the warning colour; at any other
// level, information, the grey clock and the title in the text colour. "Shift times…" raises
// `open_shift`.
import QtQuick
import Korvel

NoticeRow {
    id: root
    required property IngestDialog api
    readonly property bool warning: api.clock_level === 1

    icon: warning ? "warning" : "clock"
    icon_color: warning ? Theme.warning : Theme.text_secondary
    title: api.clock_title
    title_color: warning ? Theme.warning : Theme.text
    detail: api.clock_detail
    link: "Shift times\u2026"
    onLink_clicked: root.api.open_shift()
}
