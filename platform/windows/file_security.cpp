#include "platform/windows/file_security.hpp"

#include <aclapi.h>

#include <fmt/format.h>

#include "platform/identity.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {
namespace {

constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
constexpr std::string_view kLocalSystemSid = "S-1-5-18";

}  // namespace

Result<LocalDescriptor> private_file_descriptor() {
  QN_TRY(std::string user, process_user_sid());
  return descriptor_from_sddl(fmt::format("O:{0}D:P(A;;FA;;;{0})(A;;FA;;;SY)(A;;FA;;;BA)", user));
}

Result<Handle> open_entry(const std::filesystem::path& path, DWORD access) {
  HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error(fmt::format("failed to open {}", path.string()));
  return Handle(handle);
}

Result<std::string> file_owner_sid(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                 &descriptor);
  if (code != ERROR_SUCCESS) return win_error(code, "failed to read the owner");
  LocalDescriptor kept(descriptor);
  if (owner == nullptr) return Error("the entry has no owner");
  return sid_text(owner);
}

Status make_private(HANDLE handle, const std::filesystem::path& path) {
  QN_TRY(LocalDescriptor descriptor, private_file_descriptor());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
    return last_error("failed to read the private access list");
  }
  DWORD code =
      ::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, dacl, nullptr);
  if (code != ERROR_SUCCESS) return win_error(code, fmt::format("failed to make {} private", path.string()));
  return {};
}

Result<bool> is_private(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return win_error(code, "failed to read the access list");
  LocalDescriptor kept(descriptor);
  QN_TRY(std::string user, process_user_sid());
  if (owner == nullptr || sid_text(owner).value_or("") != user) return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return last_error("failed to read the descriptor's control");
  }
  // No DACL at all lets everyone in.
  if (dacl == nullptr || (control & SE_DACL_PROTECTED) == 0) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return last_error("failed to read an access entry");
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    QN_TRY(std::string principal, sid_text(&allowed->SidStart));
    if (principal != user && principal != kLocalSystemSid && principal != kAdministratorsSid) return false;
  }
  return true;
}

}  // namespace platform::windows_impl
