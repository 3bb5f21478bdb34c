// One warning about the Primary or Backup drive, or about the source: the warning triangle and the
// title in the warning colour, the explanation, and "Check health…", which raises `open_health`
// with the warning's destination (0 Primary, 1 Backup); no link for a destination of -1.
import QtQuick
import Korvel

NoticeRow {
    id: root
    required property IngestDialog api
    // The DestWarning.
    property var record: null

    icon: "warning"
    icon_color: Theme.warning
    title: record ? record.title : ""
    title_color: Theme.warning
    detail: record ? record.detail : ""
    link: record && record.dest >= 0 ? "Check health\u2026" : ""
    onLink_clicked: root.api.open_health(root.record ? root.record.dest : 0)
}
