#pragma once

#include <string>
#include <string_view>

namespace brookwend {

// Names the calling thread. The system keeps at most 15 bytes of it; log lines
// show the full name, up to 64 bytes.
void set_thread_name(std::string name);

// The calling thread's full name: the one set above, "main" on the main
// thread, else nothing.
std::string_view current_thread_name();

}  // namespace brookwend
