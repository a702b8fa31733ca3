#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace platform::windows_impl {

// The string form of a SID (ConvertSidToStringSidW).
Result<std::string> sid_text(PSID sid);

// A SID from its string form, freed with LocalFree.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using LocalSid = std::unique_ptr<void, LocalFreeDeleter>;
// An invalid text fails with ERROR_INVALID_SID (1337).
Result<LocalSid> sid_from_text(std::string_view text);

// A security descriptor from SDDL at revision 1, freed with LocalFree.
using LocalDescriptor = std::unique_ptr<void, LocalFreeDeleter>;
Result<LocalDescriptor> descriptor_from_sddl(std::string_view sddl);

}  // namespace platform::windows_impl
