#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "service-ipc/request_bodies.hpp"

// Small pieces of the service protocol the link shares.
namespace service {

// 64 lower-case hexadecimal digits of 32 random bytes: the session token a
// start through the service proposes.
Result<std::string> generate_session_token();

// Pairs of hexadecimal digits (either case) to bytes.
Result<std::vector<std::uint8_t>> decode_hex_chunk(std::string_view text);

// The shell command that gives a Unix owner its data folder back; none for a
// Windows owner.
std::optional<std::string> owner_repair_command(const tarnwell_service_ipc::OwnerCredentials& credentials);

}  // namespace service
