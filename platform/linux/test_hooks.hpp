#pragma once

#include <string_view>

// Hooks through which tests, which run as root, reach the branches a normal
// user would meet: a file of that name in the "hooks" folder of the platform
// root switches the behaviour on.
namespace platform::linux_impl {

// "deny-coordination-create": creating a coordination file is refused as if
// the user lacked the right; "decline-elevation": the elevation prompt is
// declined; "not-elevated": the process does not count as elevated;
// "image-lock": the program file of a running process cannot be replaced,
// as on Windows.
bool test_hook_set(std::string_view name);

}  // namespace platform::linux_impl
