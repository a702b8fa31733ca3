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

Result<EntryOwner> entry_owner(PSECURITY_DESCRIPTOR descriptor, std::string_view user) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    return last_error("failed to read the security descriptor");
  }
  if (owner == nullptr) return EntryOwner::Other;
  QN_TRY(std::string text, sid_text(owner));
  if (text == user) return EntryOwner::User;
  if (text == kAdministratorsSid) return EntryOwner::Administrators;
  return EntryOwner::Other;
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

Result<PrivacyFault> privacy_fault(PSECURITY_DESCRIPTOR descriptor, std::string_view user) {
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  BOOL present = FALSE;
  BOOL dacl_defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &owner_defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &dacl_defaulted)) {
    return last_error("failed to read the security descriptor");
  }
  // No DACL at all lets everyone in.
  if (owner == nullptr || sid_text(owner).value_or("") != user || !present || dacl == nullptr) {
    return PrivacyFault::OwnerOrDacl;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision) || (control & SE_DACL_PROTECTED) == 0) {
    return PrivacyFault::NotProtected;
  }
  bool user_seen = false;
  bool system_seen = false;
  bool administrators_seen = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return PrivacyFault::AceUnreadable;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return PrivacyFault::UnexpectedAce;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) return PrivacyFault::UnexpectedAce;
    PSID sid = &allowed->SidStart;
    if (!::IsValidSid(sid)) return PrivacyFault::InvalidSid;
    QN_TRY(std::string principal, sid_text(sid));
    if (principal == user) {
      user_seen = true;
    } else if (principal == kLocalSystemSid) {
      system_seen = true;
    } else if (principal == kAdministratorsSid) {
      administrators_seen = true;
    } else {
      return PrivacyFault::OtherPrincipal;
    }
  }
  if (!user_seen || !system_seen || !administrators_seen || dacl->AceCount != 3) return PrivacyFault::MissingPrincipal;
  return PrivacyFault::None;
}

Result<PrivacyFault> file_privacy(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return win_error(code, "failed to read the access list");
  LocalDescriptor kept(descriptor);
  QN_TRY(std::string user, process_user_sid());
  return privacy_fault(descriptor, user);
}

Result<bool> is_private(HANDLE handle) {
  QN_TRY(PrivacyFault fault, file_privacy(handle));
  return fault == PrivacyFault::None;
}

}  // namespace platform::windows_impl
