// Thread naming: worker threads carry their role as their system name ("xmp-writer",
// "cloud-upload", "thumbs-0"), visible in debuggers and `top -H`. Call from the thread itself.
#pragma once

#include <string>
#include <string_view>

namespace korvel::thread {

// Names the calling thread; the kernel keeps at most 15 bytes, so longer names are cut.
void set_name(std::string_view name);
// The calling thread's name, empty when unknown.
std::string name();

}  // namespace korvel::thread
