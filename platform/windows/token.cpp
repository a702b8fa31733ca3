#include "platform/windows/token.hpp"

#include <sddl.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/identity.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/sid.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {

Result<std::string> token_user_sid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return last_error("failed to read the token's user");
  std::vector<std::uint8_t> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return last_error("failed to read the token's user");
  }
  return sid_text(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

Result<std::string> process_handle_user_sid(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return last_error("failed to open the process token");
  Handle token(raw);
  return token_user_sid(token.get());
}

Result<std::string> process_id_user_sid(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return last_error(fmt::format("failed to open process {}", pid));
  return process_handle_user_sid(process.get()).context(fmt::format("failed to read the user of process {}", pid));
}

Result<bool> is_trusted_sid(const std::string& sid) {
  if (is_system_sid(sid)) return true;
  QN_TRY(std::string own, process_user_sid());
  return sid == own;
}

}  // namespace platform::windows_impl
