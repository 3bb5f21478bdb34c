// The notice of recording devices whose times do not overlap (while `overlap_text` is not
// empty): the grey clock, "Devices don't overlap", the devices, and "Shift times…", which
// raises `open_shift`.
import QtQuick
import Korvel

NoticeRow {
    id: root
    required property IngestDialog api

    icon: "clock"
    icon_color: Theme.text_secondary
    title: "Devices don't overlap"
    title_color: Theme.text
    detail: api.overlap_text
    link: "Shift times\u2026"
    onLink_clicked: root.api.open_shift()
}
