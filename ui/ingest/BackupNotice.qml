// The notice about the Backup (while there is none, or while `backup_warning` says it shares the
// Primary's drive): the warning triangle and the title in the warning colour, no link. Without a
// Backup it always reads "No backup", whatever `backup_warning` holds.
import QtQuick
import Korvel

NoticeRow {
    required property IngestDialog api

    icon: "warning"
    icon_color: Theme.warning
    title: api.has_backup ? "Backup is on the same drive as Primary" : "No backup"
    title_color: Theme.warning
    detail: api.has_backup
        ? api.backup_warning
        : "Only one copy will exist after ingest. Drop a volume on Backup to add a second."
}
