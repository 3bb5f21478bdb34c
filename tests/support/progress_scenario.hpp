// Scripted states of the ingest progress window: a scenario is a JSON list of steps applied in
// order to an IngestProgress, as its controller would write them. Tests and the screenshots play
// scenario files (tests/ui/scenarios/*.json) or steps built in the test.
//
// A file holds {"about": "...", "steps": [...]} or the list alone. Steps, one key each:
//   {"set": {"<property>": value, ...}}      root properties by name (kind_counts a list of ints)
//   {"drive_cards": [card, ...]}             replaces the cards (DestCard fields by name)
//   {"cloud_cards": [card, ...]}
//   {"file_rows": [row, ...]}                new rows; a row's "cells" is a list of DestCell fields
//   {"file_row": {"row": i, ...}}            replaces row i; its cells model is kept unless given
//   {"cell": {"row": i, "column": j, ...}}   changes one cell of row i in place
//   {"log": entry}                           appends one LogRow
//   {"log_rows": [entry, ...]}               replaces the log
// In any list, an element {"repeat": n, "item": x} stands for n copies of x in which "{i}" in a
// string is the copy's number from 0, "{i+k}" that number plus k, "{i+1:03}" zero-padded to 3
// digits.
// Anything else, an unknown field or property, or a value of the wrong type is an error: a
// scenario never half applies silently (steps before the faulty one stay applied).
//
// UI thread only.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QString>
#include <expected>
#include <string>

namespace korvel::ingest {
class IngestProgress;
}

namespace korvel::test {

std::expected<void, std::string> play_progress(ingest::IngestProgress& api,
                                               const QJsonArray& steps);
// Reads and plays a scenario file.
std::expected<void, std::string> play_progress_file(ingest::IngestProgress& api,
                                                    const QString& path);

}  // namespace korvel::test
