#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "record/record.hpp"

namespace server {

// The single-instance record in singleton-instance.json: where the first
// instance's local server listens and the token it requires.
struct InstanceRecord {
  std::uint16_t port = 0;
  std::string token;
  bool operator==(const InstanceRecord&) const = default;
  static const record::Table<InstanceRecord>& record_table();
};

// The app home joined with singleton-instance.json.
Result<std::filesystem::path> singleton_record_path();

// Reads the record: it must be the user's private ordinary file holding an
// object with both keys (or an array of the two values).
Result<InstanceRecord> read_instance_record(const std::filesystem::path& path);

// Writes {"port":P,"token":"..."} with no white space through a private
// temporary file beside the record, renamed over it in one step.
Status persist_instance_record(const std::filesystem::path& path, const InstanceRecord& record);

// 32 random bytes as 64 lower-case hex digits.
Result<std::string> generate_instance_token();

}  // namespace server
