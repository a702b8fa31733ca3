#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tarnwell_service_ipc {

struct WindowsOwner {
  std::string sid;
  bool operator==(const WindowsOwner&) const = default;
};

struct UnixOwner {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const UnixOwner&) const = default;
};

// The user who owns a core run by the service: a Windows SID or a Unix
// uid/gid pair.
struct OwnerIdentity {
  std::variant<WindowsOwner, UnixOwner> value;

  static OwnerIdentity windows(std::string sid) { return OwnerIdentity{WindowsOwner{std::move(sid)}}; }
  static OwnerIdentity unix_user(std::uint32_t uid, std::uint32_t gid) { return OwnerIdentity{UnixOwner{uid, gid}}; }

  // The per-user id in core pipe names: the uid in decimal, or the SHA-256
  // of the SID text in lower-case hex (a SID holds characters a pipe name
  // should not, and its length varies).
  std::string pipe_id() const;

  bool operator==(const OwnerIdentity&) const = default;
};

// The pipe on which the service's core serves its controller for this user.
std::string core_pipe_name(const OwnerIdentity& identity);

}  // namespace tarnwell_service_ipc
