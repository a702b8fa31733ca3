/*
 * Creates the configuration files that are absent, then makes sure the kestrin record names a
 * known clash_core. A table ties each file to the functions giving its path and default text;
 * create_missing_config_files walks it in order and stops at the first failure. The repair runs
 * last, because it reads the kestrin file that the walk may just have written. A corrected record
 * goes to disk and then into the live Config, or into the live Config alone when no copy of the
 * old file can be kept.
 */
#include <fmt/format.h>

#include "app/data_dir.hpp"
#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "config/kestrin/kestrin.hpp"
#include "config/profiles/profile_records.hpp"
#include "config/unreadable_file.hpp"
#include "logging/log.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"
#include "yaml/writer.hpp"

namespace init {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::init";
constexpr std::string_view kCreatedHeader = "# Tarnwell";
constexpr std::string_view kRepairedHeader = "# Tarnwell Config";
constexpr std::string_view kDefaultCore = "kestrin-mihomo";

// The function pointers delay the work: a path is resolved only when its row is reached, and
// default_text is handed on only if the file is absent.
struct ConfigFile {
  Result<std::filesystem::path> (*path)();
  Result<std::string> (*default_text)();
  // Both strings are runtime fmt patterns with one placeholder: created_line takes the path,
  // failure the error message.
  std::string_view created_line;
  std::string_view failure;
};

Result<std::string> clash_default_text() { return yaml::emit(IClashTemp::default_template().mapping); }
Result<std::string> kestrin_default_text() { return IKestrin::to_yaml_text(IKestrin::default_template()); }
Result<std::string> profiles_default_text() { return IProfiles::to_yaml_text(IProfiles{}); }

const ConfigFile kConfigFiles[] = {
    {&dirs::clash_path, &clash_default_text, "Created clash config at {}", "Failed to create clash config: {}"},
    {&dirs::kestrin_path, &kestrin_default_text, "Created kestrin config at {}", "Failed to create kestrin config: {}"},
    {&dirs::profiles_path, &profiles_default_text, "Created profiles config at {}",
     "Failed to create profiles config: {}"},
};

runtime::Task<Status> create_if_missing(const ConfigFile& file) {
  Result<std::filesystem::path> path = file.path();
  // A path that cannot be resolved counts as success, so that file is skipped without an error.
  if (!path.ok()) co_return Status{};
  std::error_code ignored;
  // With the error_code overload a failed lookup yields false instead of throwing, so the code
  // goes on to the write, whose own status then decides.
  if (std::filesystem::exists(*path, ignored)) co_return Status{};
  auto text = file.default_text;
  std::optional<std::string> header{std::string(kCreatedHeader)};
  Status written = co_await help::save_yaml(*path, text, std::move(header));
  if (!written.ok()) co_return Error(fmt::format(fmt::runtime(file.failure), written.error().message()));
  QN_LOG_INFO(LogCategory::Setup, fmt::runtime(file.created_line), path->string());
  co_return Status{};
}

Result<IKestrin> decode_kestrin(std::string_view text) { return IKestrin::from_yaml_text(text); }

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "  x y " first is 2 and the last non-space is 4, so 3 characters are kept: "x y". The
  // result is a view into the argument.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string optional_debug(const std::optional<TriStr>& value) {
  if (!value) return "None";
  return fmt::format("Some(\"{}\")", value->view());
}

runtime::Task<void> force_memory_update(IKestrin record) {
  QN_LOG_INFO(LogCategory::Config, "内存配置已强制更新，新的clash_core: {}", optional_debug(record.clash_core));
  Draft<IKestrin> layer = co_await Config::kestrin();
  layer.edit_draft([&](IKestrin& draft) { draft = std::move(record); });
  layer.apply();
}

}  // namespace

runtime::Task<Status> repair_clash_core() {
  constexpr std::string_view kLogModule = "app_lib::config::kestrin";
  QN_CO_TRY(std::filesystem::path path, dirs::kestrin_path());
  Result<IKestrin> read = co_await help::read_yaml<IKestrin>(path, &decode_kestrin);
  // After a failed read the checks below look at the default template's clash_core, not at
  // anything on disk.
  IKestrin record = read.ok() ? std::move(read).value() : IKestrin::default_template();
  if (!record.clash_core) {
    QN_LOG_INFO(LogCategory::Config, "启动时发现未配置clash_core, 将设置为默认值 'kestrin-mihomo'");
  } else if (std::string_view core = trim(record.clash_core->view());
             core.empty() || !IKestrin::is_known_clash_core(core)) {
    // The check uses the trimmed text, so a value of blanks alone lands here as empty, while the
    // message shows it untrimmed.
    QN_LOG_WARN(LogCategory::Config, "启动时发现无效的clash_core配置: '{}', 将自动修正为 'kestrin-mihomo'",
                record.clash_core->view());
  } else {
    QN_LOG_DEBUG(LogCategory::Config, "clash_core配置验证通过: {}", optional_debug(record.clash_core));
    co_return Status{};
  }
  record.clash_core = TriStr(kDefaultCore);
  // The file is written in the client's own form: what it held besides is
  // kept in the copy, and without a copy the file stays as it is.
  Status kept = co_await config::keep_copy_before_rewrite(path);
  if (!kept.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to keep a copy of {}, so it is not rewritten: {:#}", path.string(),
                 kept.error());
    // The caller still sees success: the corrected core is in the live Config while the file keeps
    // its old content.
    co_await force_memory_update(std::move(record));
    co_return Status{};
  }
  QN_LOG_DEBUG(LogCategory::Config, "正在保存修正后的配置文件...");
  // The lambda borrows record, so record may be moved from only after save_yaml has finished.
  auto encode = [&record] { return IKestrin::to_yaml_text(record); };
  std::optional<std::string> header{std::string(kRepairedHeader)};
  QN_CO_CHECK(co_await help::save_yaml(path, encode, std::move(header)));
  QN_LOG_INFO(LogCategory::Config, "配置文件修正完成，需要重新加载配置");
  co_await force_memory_update(std::move(record));
  co_return Status{};
}

runtime::Task<Status> create_missing_config_files() {
  for (const ConfigFile& file : kConfigFiles) {
    QN_CO_CHECK(co_await create_if_missing(file));
  }
  Status repaired = co_await repair_clash_core();
  if (!repaired.ok()) co_return Error(fmt::format("Failed to validate kestrin config: {}", repaired.error().message()));
  co_return Status{};
}

}  // namespace init
