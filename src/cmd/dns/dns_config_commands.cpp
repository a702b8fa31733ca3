// The front end's DNS editor: get_dns_config_content, validate_dns_config,
// save_dns_config and apply_dns_config on dns_config.yaml in the data home.
#include <filesystem>
#include <string>

#include "brookwend/text.hpp"
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "config/dns_config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/validate/declared_types.hpp"
#include "core/validate/file_check.hpp"
#include "enhance/fake_ip_filter.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"
#include "platform/system_error.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "utils/quoted_path.hpp"
#include "utils/read_file.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace cmd {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::cmd::clash";

Result<std::filesystem::path> dns_config_path() {
  QN_TRY(std::filesystem::path home, dirs::app_home_dir());
  return home / dns::kDnsConfigFile;
}

// Windows tells a missing data folder apart from a missing file in it.
bool is_missing(const Error& error) {
  const auto code = platform::system_error_code(error);
  return code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound;
}

// The file as UTF-8 text, read on a blocking thread.
runtime::Task<Result<std::string>> read_text(std::filesystem::path path) {
  auto read = [path] { return help::read_file(path); };
  Result<std::string> bytes = Error("background task failed");
  try {
    bytes = co_await runtime::spawn_blocking(std::move(read));
  } catch (...) {
    runtime::rethrow_if_cancellation();
  }
  if (bytes.ok() && !brookwend::is_valid_utf8(*bytes)) co_return Error("stream did not contain valid UTF-8");
  co_return bytes;
}

runtime::Task<bool> file_exists(std::filesystem::path path) {
  auto test = [path] {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
  };
  co_return co_await runtime::spawn_blocking(std::move(test));
}

runtime::Task<ipc::Answer> get_dns_config_content(const ipc::CallArgs&) {
  Result<std::filesystem::path> path = dns_config_path();
  if (!path.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(path.error()));
  Result<std::string> text = co_await read_text(*path);
  if (text.ok()) co_return ipc::resolve_with(*text);
  if (is_missing(text.error())) co_return ipc::resolve_null();
  co_return ipc::reject_with(CommandFailure::from_general_error(text.error()));
}

runtime::Task<ipc::Answer> validate_dns_config(const ipc::CallArgs&) {
  Result<std::filesystem::path> path = dns_config_path();
  if (!path.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(path.error()));
  validate::ValidationOutcome outcome = validate::ValidationOutcome::invalid("DNS config file not found");
  if (co_await file_exists(*path)) {
    Result<validate::ValidationOutcome> checked = co_await validate::validate_config_file(path->string(), false);
    if (!checked.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(checked.error()));
    outcome = std::move(checked).value();
  }
  Result<std::string> json = outcome.to_json_string();
  if (!json.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(json.error()));
  co_return ipc::resolve_json(std::move(json).value());
}

runtime::Task<ipc::Answer> save_dns_config(const ipc::CallArgs& args) {
  Result<yaml::Mapping> config = args.value<yaml::Mapping>("dnsConfig");
  if (!config.ok()) co_return ipc::reject_with(config.error().message());
  Result<std::filesystem::path> path = dns_config_path();
  if (!path.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(path.error()));
  Result<std::string> emitted = yaml::emit(yaml::YamlValue(std::move(*config)));
  if (!emitted.ok()) co_return ipc::reject_with(CommandFailure::from_display(emitted.error().message()));
  Status written = co_await help::atomic_write_file(*path, std::nullopt, mihomo_yaml::quote_fake_ip_filter(*emitted));
  if (!written.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(written.error()));
  QN_LOG_INFO(LogCategory::Config, "DNS config saved to {}", help::quoted(*path));
  co_return ipc::resolve_null();
}

// Only checks that the file reads as a mapping; the update decides whether
// the DNS settings go into the runtime configuration.
runtime::Task<std::optional<CommandFailure>> check_dns_file() {
  Result<std::filesystem::path> path = dns_config_path();
  if (!path.ok()) co_return CommandFailure::from_general_error(path.error());
  if (!co_await file_exists(*path)) {
    QN_LOG_WARN(LogCategory::Config, "DNS config file not found: {}", path->string());
    co_return CommandFailure::from_display("DNS config file not found");
  }
  Result<std::string> text = co_await read_text(*path);
  if (!text.ok()) {
    CommandFailure failure = CommandFailure::from_general_error(text.error());
    QN_LOG_ERROR(LogCategory::Config, "Failed to read DNS config {}: {}", path->string(), failure.detail);
    co_return failure;
  }
  Result<yaml::YamlValue> parsed = yaml::parse(*text);
  if (!parsed.ok() || !parsed->is_mapping()) {
    CommandFailure failure =
        CommandFailure::from_display(parsed.ok() ? "invalid type: expected a YAML mapping" : parsed.error().message());
    QN_LOG_ERROR(LogCategory::Config, "Failed to parse DNS config {}: {}", path->string(), failure.detail);
    co_return failure;
  }
  co_return std::nullopt;
}

runtime::Task<ipc::Answer> apply_dns_config(const ipc::CallArgs& args) {
  Result<bool> apply = args.value<bool>("apply");
  if (!apply.ok()) co_return ipc::reject_with(apply.error().message());
  if (*apply) {
    if (std::optional<CommandFailure> refused = co_await check_dns_file()) co_return ipc::reject_with(*refused);
  } else {
    QN_LOG_INFO(LogCategory::Config, "DNS settings disabled, regenerating config");
  }
  // A toggled switch sends applies in bursts; one within the window is refused.
  Status updated =
      co_await manager::CoreManager::global().update_config_expect_valid(manager::UpdateDebounce::Debounced);
  if (!updated.ok()) {
    if (*apply) {
      QN_LOG_ERROR(LogCategory::Config, "failed to apply the config with DNS: {:#}", updated.error());
    } else {
      QN_LOG_ERROR(LogCategory::Config, "failed to apply the regenerated config: {:#}", updated.error());
    }
    co_return ipc::reject_with(CommandFailure::from_error(updated.error()));
  }
  if (*apply) {
    QN_LOG_INFO(LogCategory::Config, "DNS config successfully applied");
  } else {
    QN_LOG_INFO(LogCategory::Config, "Config regenerated successfully");
  }
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return ipc::resolve_null();
}

}  // namespace

void add_dns_config_commands(BodyMap& bodies) {
  bodies.emplace(
      "get_dns_config_content",
      ipc::CommandBody{ipc::TaskBody(&get_dns_config_content), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{}, ipc::result_or_failure(r, declare::nullable(ipc::text_of(r)))};
                       }});
  bodies.emplace(
      "validate_dns_config",
      ipc::CommandBody{
          ipc::TaskBody(&validate_dns_config), [](declare::TypeRegistry& r) {
            return ipc::SignatureTypes{{}, ipc::result_or_failure(r, r.reference_of<::validate::ValidationOutcome>())};
          }});
  bodies.emplace("save_dns_config",
                 ipc::CommandBody{ipc::TaskBody(&save_dns_config), [](declare::TypeRegistry& r) {
                                    return ipc::SignatureTypes{{declare::yaml_mapping(r)}, profile::null_or_failure(r)};
                                  }});
  bodies.emplace(
      "apply_dns_config",
      ipc::CommandBody{ipc::TaskBody(&apply_dns_config), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{declare::shape_of<bool>(r)}, profile::null_or_failure(r)};
                       }});
}

}  // namespace cmd
