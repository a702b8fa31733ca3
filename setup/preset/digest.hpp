#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/file.hpp"

// SHA-256 digests as 64 lower-case hexadecimal characters, the form the
// expected digests are fixed in at build time.
namespace preset {

std::string Digest(std::span<const std::uint8_t> bytes);

// Succeeds when the file's digest equals `expected` exactly (so an
// upper-case `expected` never matches).
Status CheckFile(const std::filesystem::path& path, std::string_view expected);
// The same for a file already open for reading at `path`, read from its start.
Status CheckFile(platform::File& file, const std::filesystem::path& path, std::string_view expected);

}  // namespace preset
