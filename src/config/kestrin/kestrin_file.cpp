#include <filesystem>
#include <string>

#include "config/kestrin/kestrin.hpp"
#include "config/unreadable_file.hpp"
#include "logging/log.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"

namespace {

constexpr std::string_view kLogModule = "app_lib::config::kestrin";
using logging::LogCategory;

Result<IKestrin> decode(std::string_view text) { return IKestrin::from_yaml_text(text); }

// What loading keeps of a record read from the file: everything as written,
// except the retired start page "/home" and a core name the client does not
// ship.
void clean_loaded(IKestrin& record) {
  if (record.start_page && record.start_page->view() == "/home") record.start_page = TriStr("/");
  if (record.clash_core && !IKestrin::is_known_clash_core(record.clash_core->view())) {
    record.clash_core = TriStr(IKestrin::kDefaultClashCore);
  }
}

}  // namespace

runtime::Task<IKestrin> IKestrin::load() {
  Result<std::filesystem::path> path = dirs::kestrin_path();
  if (!path.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to get kestrin config path: {:#}", path.error());
    co_return default_template();
  }
  Result<IKestrin> read = co_await help::read_yaml<IKestrin>(*path, &decode);
  if (!read.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to read kestrin config: {:#}", read.error());
    co_await config::keep_unreadable_copy(*path);
    co_return default_template();
  }
  IKestrin record = std::move(read).value();
  clean_loaded(record);
  co_return record;
}

runtime::Task<Status> IKestrin::save_file(const IKestrin& record) {
  QN_CO_TRY(std::filesystem::path path, dirs::kestrin_path());
  if (config::skip_save_of_kept_file(path)) co_return Status{};
  auto encode = [&record] { return to_yaml_text(record); };
  std::optional<std::string> header{std::string(kFileHeader)};
  co_return co_await help::save_yaml(std::move(path), encode, std::move(header));
}
