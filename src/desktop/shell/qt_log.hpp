// Qt's and QML's own messages in Korvel's log: warnings of the toolkit, of the QML engine and of
// the views' scripts become log lines of the target korvel::qt at their own level (debug, info,
// warn, error; a fatal message is logged as critical before Qt ends the program). A message of a
// logging category other than Qt's default one starts with the category's name. Installed once,
// as early as possible, so that the platform plugin's messages are caught too. Any thread.
#pragma once

namespace korvel::qt_log {

void install();

}  // namespace korvel::qt_log
