/*
 * Checks a configuration text with the core, but skips the run when nothing in its fingerprint has
 * changed since the last accepted check. check_config_with_core claims the in-progress flag, lets
 * the runtime files be synchronised, computes the fingerprint and compares it with the remembered
 * one; if they differ, it writes the check file and passes it to run_core_check. Both the flag and
 * the remembered fingerprint live in the process-wide Validator.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "config_render/siphash.hpp"
#include "core/validate/core_check.hpp"
#include "core/validate/core_name.hpp"
#include "core/validate/sidecar_program.hpp"
#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"

namespace validate {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::validate";
using logging::LogCategory;
namespace fs = std::filesystem;

// The geo data files the core reads from the data home; replacing one can
// change the core's verdict.
constexpr std::array<std::string_view, 6> kDataFiles{"Country.mmdb", "ASN.mmdb",     "geoip.dat",
                                                     "geosite.dat",  "geoip.metadb", "GeoSite.dat"};

// The process-wide check state: one check at a time, and the fingerprint of
// the last configuration the core accepted (never persisted).
class Validator {
 public:
  static Validator& global() {
    static Validator instance;
    return instance;
  }

  // The exchange tests and sets in one step, so of two simultaneous callers at most one gets true.
  bool try_begin() { return !in_progress_.exchange(true); }
  void finish() { in_progress_.store(false); }

  bool passed_before(std::uint64_t fingerprint) {
    std::lock_guard guard(lock_);
    // Before the first accepted check the optional is empty and equals no fingerprint.
    return last_passed_ == fingerprint;
  }
  void remember_passed(std::uint64_t fingerprint) {
    std::lock_guard guard(lock_);
    last_passed_ = fingerprint;
  }

 private:
  std::atomic<bool> in_progress_{false};
  std::mutex lock_;
  std::optional<std::uint64_t> last_passed_;
};

// Clears the in-progress flag on every way out, cancellation included.
class CheckScope {
 public:
  CheckScope() = default;
  CheckScope(const CheckScope&) = delete;
  CheckScope& operator=(const CheckScope&) = delete;
  ~CheckScope() { Validator::global().finish(); }
};

// Uses size and modification time instead of the content; a file that is missing or cannot be
// queried adds one fixed marker, so its later appearance changes what is hashed.
void hash_file(config_render::SipHasher13& hasher, const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  auto modified = ec ? fs::file_time_type{} : fs::last_write_time(path, ec);
  if (ec) {
    hasher.write_u8(0);
    return;
  }
  hasher.write_u64(size);
  hasher.write_u64(1);
  hasher.write_u64(static_cast<std::uint64_t>(modified.time_since_epoch().count()));
}

std::atomic<RuntimeFileSync> runtime_file_sync{nullptr};

}  // namespace

void set_runtime_file_sync(RuntimeFileSync sync) { runtime_file_sync.store(sync); }

std::uint64_t check_fingerprint(std::string_view config_text, std::string_view core_name) {
  config_render::SipHasher13 hasher;
  hasher.write_str(config_text);
  // 0xFF cannot occur in UTF-8 text, so it marks where a string ends: "ab" with "c" hashes other
  // bytes than "a" with "bc".
  hasher.write_u8(0xFF);
  hasher.write_str(core_name);
  hasher.write_u8(0xFF);
  if (auto program = sidecar_program_path(core_name); program.ok()) hash_file(hasher, *program);
  if (auto home = dirs::app_home_dir(); home.ok()) {
    for (std::string_view name : kDataFiles) hash_file(hasher, *home / name);
  }
  return hasher.finish();
}

runtime::Task<Result<ValidationOutcome>> check_config_with_core(std::string config_text) {
  Validator& validator = Validator::global();
  if (!validator.try_begin()) {
    QN_LOG_INFO(LogCategory::Validate, "验证已在进行中，跳过新的验证请求");
    co_return ValidationOutcome::busy();
  }
  // Created after the flag was won; a refused caller must not clear the flag of the check that is
  // running.
  CheckScope scope;
  QN_LOG_INFO(LogCategory::Validate, "生成临时配置文件用于验证");
  // Comes before the fingerprint, so files the sync replaces are counted in it.
  if (RuntimeFileSync sync = runtime_file_sync.load()) co_await sync();

  std::string core = co_await current_core_name();
  std::uint64_t fingerprint = check_fingerprint(config_text, core);
  if (validator.passed_before(fingerprint)) {
    QN_LOG_INFO(LogCategory::Validate, "配置与上次通过验证的字节一致，跳过内核检查");
    co_return ValidationOutcome::valid();
  }

  QN_CO_TRY(auto home, dirs::app_home_dir());
  fs::path check_file = home / kCheckFileName;
  QN_CO_CHECK(co_await help::atomic_write_file(check_file, std::nullopt, std::move(config_text)));
  QN_CO_TRY(auto outcome, co_await run_core_check(check_file));
  if (!outcome.is_valid()) co_return outcome;

  // The fingerprint dates from before the run, so if the core fetched a geo file meanwhile, the
  // next check computes a different one and runs the core again.
  validator.remember_passed(fingerprint);
  // A check file left behind is overwritten by the next check.
  Status removed = co_await dirs::remove_file_if_exists(check_file);
  (void)removed;
  co_return outcome;
}

}  // namespace validate
