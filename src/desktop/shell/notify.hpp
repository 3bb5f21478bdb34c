// notify::send: a desktop notification (title, body) shown without making the caller wait.
//
// Linux: org.freedesktop.Notifications over the session D-Bus. Title and body travel as D-Bus
// string arguments, never as script or markup text of a command. Everything runs on a detached
// thread of its own; failures are logged under korvel::notify and otherwise ignored. With
// auto-hide the notification is closed 6 seconds after it was shown. Any thread may call it.
#pragma once

#include <chrono>
#include <string>

namespace korvel::notify {

void send(std::string title, std::string body, bool auto_hide);

// The same on the calling thread (blocks for the D-Bus call, and for the auto-hide delay). For
// tests and for callers that already run on a worker.
void send_blocking(const std::string& title, const std::string& body, bool auto_hide,
                   std::chrono::milliseconds hide_after = std::chrono::seconds(6));

}  // namespace korvel::notify
