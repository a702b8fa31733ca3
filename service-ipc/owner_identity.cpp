#include "service-ipc/owner_identity.hpp"

#include <openssl/sha.h>

#include <array>
#include <iterator>

#include <fmt/format.h>

namespace tarnwell_service_ipc {
namespace {

std::string sha256_hex(const std::string& text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char byte : digest) fmt::format_to(std::back_inserter(out), "{:02x}", byte);
  return out;
}

struct PipeId {
  std::string operator()(const WindowsOwner& owner) const { return sha256_hex(owner.sid); }
  std::string operator()(const UnixOwner& owner) const { return std::to_string(owner.uid); }
};

}  // namespace

std::string OwnerIdentity::pipe_id() const { return std::visit(PipeId{}, value); }

std::string core_pipe_name(const OwnerIdentity& identity) {
  return fmt::format("\\\\.\\pipe\\kestrin-mihomo-production-{}", identity.pipe_id());
}

}  // namespace tarnwell_service_ipc
