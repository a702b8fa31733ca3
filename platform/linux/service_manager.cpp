#include "platform/service_manager.hpp"
#include "platform/linux/service_table.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include "platform/linux/store_file.hpp"
#include "platform/process_exists.hpp"
#include "platform/system_error.hpp"

namespace platform::service_manager {
namespace fs = std::filesystem;
namespace json = boost::json;
namespace {

// What the Service Control Manager reports for a service whose process ended
// without reporting its stop (ERROR_PROCESS_ABORTED).
constexpr std::uint32_t kErrorProcessAborted = 1067;

Result<fs::path> table_path() {
  QN_TRY(fs::path dir, linux_impl::store_dir("services"));
  return dir / "services.json";
}

Result<json::object> load_table(const fs::path& path) {
  QN_TRY(auto text, linux_impl::read_store_file(path));
  if (!text || text->empty()) return json::object();
  boost::system::error_code ec;
  json::value parsed = json::parse(*text, ec);
  if (ec || !parsed.is_object()) return Error(fmt::format("the service table {} is damaged", path.string()));
  return std::move(parsed.as_object());
}

json::object encode(const ServiceInfo& info) {
  return json::object{{"state", static_cast<std::uint32_t>(info.state)},
                      {"pid", info.pid},
                      {"start_type", static_cast<std::uint32_t>(info.start_type)},
                      {"exit_code", info.exit_code},
                      {"binary_path", info.binary_path},
                      {"start_name", info.start_name}};
}

Result<ServiceInfo> decode(const json::value& stored) {
  try {
    const auto& object = stored.as_object();
    ServiceInfo info;
    info.state = static_cast<State>(object.at("state").to_number<std::uint32_t>());
    info.pid = object.at("pid").to_number<std::uint32_t>();
    info.start_type = static_cast<StartType>(object.at("start_type").to_number<std::uint32_t>());
    info.exit_code = object.at("exit_code").to_number<std::uint32_t>();
    info.binary_path = std::string(object.at("binary_path").as_string());
    // Entries written before the account was recorded have none.
    if (const auto* name = object.if_contains("start_name")) info.start_name = std::string(name->as_string());
    return info;
  } catch (const std::exception&) {
    return Error("the service table holds a damaged entry");
  }
}

}  // namespace

Result<ServiceInfo> query_service(std::string_view name) {
  QN_TRY(fs::path path, table_path());
  QN_TRY(json::object table, load_table(path));
  const json::value* stored = table.if_contains(name);
  if (stored == nullptr) {
    return Error(fmt::format("the service {} does not exist", name)).with(SystemError{kErrorServiceDoesNotExist});
  }
  QN_TRY(ServiceInfo info, decode(*stored));
  // The table holds what the installer last wrote; like the manager, report a
  // service whose process is gone as stopped.
  if (info.pid != 0 && !process_exists(info.pid)) {
    info.state = State::Stopped;
    info.pid = 0;
    info.exit_code = kErrorProcessAborted;
  }
  return info;
}

}  // namespace platform::service_manager

namespace platform::linux_impl {
namespace fs = std::filesystem;
namespace json = boost::json;

Status set_service_entry(std::string_view name, const service_manager::ServiceInfo& info) {
  QN_TRY(fs::path path, service_manager::table_path());
  QN_TRY(auto lock, StoreLock::take(path));
  QN_TRY(json::object table, service_manager::load_table(path));
  table[name] = service_manager::encode(info);
  return replace_store_file(path, json::serialize(table));
}

Status remove_service_entry(std::string_view name) {
  QN_TRY(fs::path path, service_manager::table_path());
  QN_TRY(auto lock, StoreLock::take(path));
  QN_TRY(json::object table, service_manager::load_table(path));
  table.erase(name);
  return replace_store_file(path, json::serialize(table));
}

}  // namespace platform::linux_impl
