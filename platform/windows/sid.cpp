#include "platform/windows/sid.hpp"

#include <sddl.h>

#include <fmt/format.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {

Result<std::string> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return last_error("failed to convert a SID to text");
  std::string out = narrow(text);
  ::LocalFree(text);
  return out;
}

Result<LocalSid> sid_from_text(std::string_view text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(wide(text).c_str(), &sid)) {
    return last_error(fmt::format("invalid SID {}", text));
  }
  return LocalSid(sid);
}

Result<LocalDescriptor> descriptor_from_sddl(std::string_view sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return last_error(fmt::format("failed to build the security descriptor {}", sddl));
  }
  return LocalDescriptor(descriptor);
}

}  // namespace platform::windows_impl
