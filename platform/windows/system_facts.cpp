#include "platform/system_facts.hpp"

#include <windows.h>

#include <vector>

#include <fmt/format.h>

#include "platform/registry.hpp"
#include "platform/windows/handle.hpp"

namespace platform {
namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// "Windows 10 Pro 22H2" from the product name and the display version.
std::optional<std::string> long_version() {
  auto key = registry::Key::open(registry::Root::LocalMachine, kCurrentVersionKey, registry::Access::Query);
  if (!key.ok()) return std::nullopt;
  auto product = key->get_value("ProductName");
  if (!product.ok() || product->text.empty()) return std::nullopt;
  std::string text = product->text;
  if (auto display = key->get_value("DisplayVersion"); display.ok() && !display->text.empty()) {
    text += " " + display->text;
  }
  return text;
}

// The true version: GetVersionEx answers what the program's manifest claims.
std::optional<std::string> kernel_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  auto get_version =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (get_version == nullptr) return std::nullopt;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (get_version(&info) != 0) return std::nullopt;
  return fmt::format("{}.{}.{}", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

std::string architecture() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown";
  }
}

bool high_integrity(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<std::uint8_t> buffer(size);
  if (!::GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  DWORD level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1);
  return level >= SECURITY_MANDATORY_HIGH_RID;
}

bool administrators_member(HANDLE token) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
    return false;
  }
  // Membership is checked on an impersonation token of this one.
  HANDLE duplicate = nullptr;
  BOOL member = FALSE;
  if (::DuplicateToken(token, SecurityIdentification, &duplicate)) {
    if (!::CheckTokenMembership(duplicate, administrators, &member)) member = FALSE;
    ::CloseHandle(duplicate);
  }
  ::FreeSid(administrators);
  return member != FALSE;
}

}  // namespace

SystemFacts system_facts() {
  SystemFacts facts;
  facts.name = "Windows";
  facts.version = long_version();
  facts.kernel_version = kernel_version();
  facts.arch = architecture();
  return facts;
}

// A fully elevated token, or one at high integrity in the administrators.
bool process_elevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) return false;
  windows_impl::Handle token(raw);
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = sizeof(type);
  if (!::GetTokenInformation(token.get(), TokenElevationType, &type, size, &size)) return false;
  if (type == TokenElevationTypeFull) return true;
  return high_integrity(token.get()) && administrators_member(token.get());
}

std::optional<unsigned> usable_processors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return std::nullopt;
  unsigned count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  if (count == 0) return std::nullopt;
  return count;
}

}  // namespace platform
