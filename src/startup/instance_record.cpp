#include "startup/instance_record.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "startup/owner_identity.hpp"
#include "utils/dirs.hpp"
#include "utils/hex.hpp"

namespace server {
namespace fs = std::filesystem;
namespace {

Result<std::string> random_hex(std::size_t bytes) {
  std::array<std::uint8_t, 32> buffer{};
  QN_CHECK(platform::fill_random(std::span(buffer).first(bytes)));
  return help::to_hex(std::span(buffer).first(bytes));
}

Result<fs::path> temp_record_path(const fs::path& path) {
  QN_TRY(std::string random, random_hex(32));
  fs::path temp = path;
  temp.replace_extension(fmt::format("json.tmp-{}-{}", ::getpid(), random.substr(0, 16)));
  return temp;
}

}  // namespace

const record::Table<InstanceRecord>& InstanceRecord::record_table() {
  static const record::Table<InstanceRecord> table{
      {.name = "InstanceRecord", .module_path = "app_lib::utils::server"},
      {record::field<&InstanceRecord::port>("port"), record::field<&InstanceRecord::token>("token")}};
  return table;
}

Result<fs::path> singleton_record_path() {
  QN_TRY(fs::path home, dirs::app_home_dir());
  return home / owner_identity::kInstanceRecordFile;
}

Result<InstanceRecord> read_instance_record(const fs::path& path) {
  QN_TRY(auto file, owner_identity::open_owned_file(path));
  QN_TRY(auto facts, file.facts());
  if (facts.directory || facts.link) return Error("singleton record is not an ordinary file");
  QN_TRY(std::string text, file.read_all());
  return json::from_text<InstanceRecord>(text);
}

Status persist_instance_record(const fs::path& path, const InstanceRecord& record) {
  if (!path.has_parent_path()) return Error("singleton record has no parent");
  QN_CHECK(dirs::create_private_dirs(path.parent_path()));
  QN_TRY(fs::path temp, temp_record_path(path));
  QN_TRY(auto file, owner_identity::create_owned_file(temp));
  std::string text = json::to_text(record);
  QN_CHECK(file.write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  QN_CHECK(file.sync());
  file.close();
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return Error::from_os(ec.value(), ec.message()).context("failed to replace singleton record");
  return {};
}

Result<std::string> generate_instance_token() { return random_hex(32); }

}  // namespace server
