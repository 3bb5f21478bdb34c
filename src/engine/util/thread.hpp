// Thread naming: worker threads carry their role as their system name ("xmp-writer",
// "cloud-upload", "thumbs-0"), visible in debuggers and `top -H`. Call from the thread itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::thread {

// Names the calling thread; the kernel keeps at most 15 bytes, so longer names are cut.
void set_name(std::string_view name);
// The calling thread's name, empty when unknown.
std::string name();

// Threads given up on at shut-down (detached while still busy, e.g. on a hung ExifTool) are
// counted here, so that the process can end without running its static destructors under them.
// Any thread.
void note_left_running();
// How many threads were given up on so far in this process.
size_t left_running();

}  // namespace korvel::thread
