/*
 * Produces the runtime configuration, keeps it in the runtime layer and writes it to the runtime
 * file. generate() takes the current profile list, and generate_from_profiles builds, adjusts and
 * stores the record as a draft. generate_file() then renders that record to text and writes it.
 * Two process-wide caches save work: RuntimeTextCache avoids serialising an unchanged record, and
 * WrittenText avoids rewriting a file that still holds the text. They work together through
 * pointer identity, so a text has to come from the first for the second to recognise it.
 */
#include "enhance/runtime_generation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "config/config.hpp"
#include "config/port_fallback.hpp"
#include "config_render/name_set.hpp"
#include "config_render/owned_guard.hpp"
#include "enhance/enhance.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "yaml/writer.hpp"

namespace config {

namespace {

// False for a missing or non-string `proxy`, so such tunnels do not start a lookup of names.
bool names_other_than_builtin(const yaml::YamlValue& tunnel) {
  const yaml::YamlValue* proxy = tunnel.get("proxy");
  return proxy != nullptr && proxy->is_string() && proxy->as_str() != "DIRECT" && proxy->as_str() != "REJECT";
}

}  // namespace

// Gathers the names a tunnel may point at. Entries without a non-empty string `name` are passed
// over, and the two built-in names are added even when the configuration has neither list.
config_render::NameSet collect_entry_names(const yaml::Mapping& config) {
  config_render::NameSet names;
  for (std::string_view key : {"proxies", "proxy-groups"}) {
    const yaml::YamlValue* list = config.find(key);
    if (list == nullptr || !list->is_sequence()) continue;
    for (const auto& entry : list->as_sequence()) {
      const yaml::YamlValue* name = entry.get("name");
      if (name != nullptr && name->is_string() && !name->as_str().empty()) names.insert(name->as_string());
    }
  }
  names.insert(TriStr("DIRECT"));
  names.insert(TriStr("REJECT"));
  return names;
}

// Drops the `proxy` key, not the tunnel, when the name is unknown. With one proxy A, {proxy: gone,
// network: [tcp]} becomes {network: [tcp]} and {proxy: A} stays. Tunnels written as plain strings
// are left alone. Names are compared exactly, so "direct" is not the built-in "DIRECT".
void prune_tunnel_proxies(yaml::Mapping& config) {
  yaml::YamlValue* tunnels = config.find("tunnels");
  if (tunnels == nullptr || !tunnels->is_sequence()) return;
  auto& list = tunnels->as_sequence();
  // Collecting the names walks both entry lists, which is needless when no tunnel refers to one of
  // them.
  if (std::none_of(list.begin(), list.end(), names_other_than_builtin)) return;
  auto known = collect_entry_names(config);
  for (auto& tunnel : list) {
    yaml::Mapping* fields = tunnel.if_mapping();
    if (fields == nullptr) continue;
    const yaml::YamlValue* proxy = fields->find("proxy");
    if (proxy != nullptr && proxy->is_string() && !known.contains(proxy->as_str())) fields->remove("proxy");
  }
}

}  // namespace config

namespace runtime_gen {

namespace {

// The text of the last serialised configuration. The hash only narrows the
// search: a configuration with the same hash reuses the text only when it is
// the same record or equal entry for entry, in order.
class RuntimeTextCache {
 public:
  // Order counts because it shows in the text: {a: 1, b: 2} and {b: 2, a: 1} hold the same entries
  // but serialise differently.
  static bool same_entries(const yaml::Mapping& a, const yaml::Mapping& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!yaml::identical(a.at(i).key(), b.at(i).key()) || !yaml::identical(a.at(i).value, b.at(i).value))
        return false;
    }
    return true;
  }
  static RuntimeTextCache& global() {
    static RuntimeTextCache cache;
    return cache;
  }
  // A record the cache holds is copied before anyone changes it, so the
  // very record it was made from needs no hashing.
  std::shared_ptr<const std::string> find_same(const std::shared_ptr<const IRuntime>& record) {
    std::lock_guard guard(lock_);
    return record == source_ ? text_ : nullptr;
  }
  std::shared_ptr<const std::string> find(std::uint64_t hash, const std::shared_ptr<const IRuntime>& record) {
    std::lock_guard guard(lock_);
    // store() sets text and source together and clear() resets both, so past this check source_
    // can be dereferenced.
    if (!text_ || hash != hash_) return nullptr;
    if (record != source_ && !same_entries(*record->config, *source_->config)) return nullptr;
    return text_;
  }
  void store(std::uint64_t hash, std::shared_ptr<const IRuntime> record, std::shared_ptr<const std::string> text) {
    // One lock covers the three assignments, so a reader cannot pair the text of one record with
    // the hash of another.
    std::lock_guard guard(lock_);
    hash_ = hash;
    source_ = std::move(record);
    text_ = std::move(text);
  }
  bool empty() {
    std::lock_guard guard(lock_);
    return !text_;
  }
  // Compares pointers, not characters: an equal text rendered separately does not lead back to the
  // record.
  std::shared_ptr<const IRuntime> source_of(const std::shared_ptr<const std::string>& text) {
    std::lock_guard guard(lock_);
    return text != nullptr && text == text_ ? source_ : nullptr;
  }
  // The hash stays behind, which does no harm because find() looks at text_ first.
  void clear() {
    std::lock_guard guard(lock_);
    source_.reset();
    text_.reset();
  }

 private:
  std::mutex lock_;
  std::uint64_t hash_ = 0;
  std::shared_ptr<const IRuntime> source_;
  std::shared_ptr<const std::string> text_;
};

// The text this process last wrote to the runtime file, and the file as it
// was then: while both still match, writing that text again changes nothing.
// A write that another write overtook records nothing.
class WrittenText {
 public:
  static WrittenText& global() {
    static WrittenText written;
    return written;
  }
  // The text the file at `path` still holds from this process's last write.
  std::shared_ptr<const std::string> held(const std::filesystem::path& path) {
    std::lock_guard guard(lock_);
    std::shared_ptr<const std::string> text = text_.lock();
    // The file's present stamp is taken on each call. A file that has gone gives none, which
    // differs from the stored stamp and so counts as not held.
    if (!text || !stamp_ || stamp_ != stamp_of(path) || path_ != path) return nullptr;
    return text;
  }
  bool holds(const std::filesystem::path& path, const std::shared_ptr<const std::string>& text) {
    return text != nullptr && held(path) == text;
  }
  // Before every write of the file; the number goes to record().
  std::uint64_t begin_write() {
    // The old record is cleared before the write starts, so a write that fails or is cancelled
    // halfway leaves no claim about what the file holds.
    std::lock_guard guard(lock_);
    text_.reset();
    stamp_.reset();
    return ++writes_;
  }
  void record(std::uint64_t write, const std::filesystem::path& path, const std::shared_ptr<const std::string>& text) {
    std::lock_guard guard(lock_);
    // If write 1 is still running when write 2 begins, writes_ is 2 and record(1, ...) does
    // nothing; only the latest write may describe the file.
    if (write != writes_) return;
    text_ = text;
    path_ = path;
    stamp_ = stamp_of(path);
  }

 private:
  struct Stamp {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
    std::error_code ec;
    auto modified = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return Stamp{modified, size};
  }

  std::mutex lock_;
  std::uint64_t writes_ = 0;
  // Weak, so that this record does not keep a whole configuration text in memory once the cache
  // has dropped it.
  std::weak_ptr<const std::string> text_;
  std::filesystem::path path_;
  std::optional<Stamp> stamp_;
};

// Takes the build result by value to move its parts out. The keys are sorted, and the log lines
// keep their order under the uid of their item.
IRuntime runtime_record(enhance::EnhanceResult result) {
  IRuntime record;
  record.config = std::move(result.config);
  for (const TriStr& key : result.profile_keys) record.exists_keys.push_back(key.str());
  std::sort(record.exists_keys.begin(), record.exists_keys.end());
  for (auto& [uid, log] : result.item_logs) {
    auto& lines = record.chain_logs[uid.str()];
    for (auto& entry : log) lines.emplace_back(std::move(entry.level), std::move(entry.output));
  }
  enhance::DnsOverrideDecision& dns = result.dns_override;
  record.dns_override = RuntimeDnsOverride{std::move(dns.digest), std::move(dns.confirmation), dns.profile_uid.str(),
                                           dns.apply, dns.enabled};
  return record;
}

}  // namespace

// The steps after the build change the finished configuration, so they must come before
// runtime_record moves it away. An error in any of them returns before the layer is touched, which
// leaves the previous runtime record in place. `profiles` is used by reference across a suspension
// and must outlive the task.
runtime::Task<Status> generate_from_profiles(const IProfiles& profiles) {
  auto enhancing = enhance::enhance(profiles);
  QN_CO_TRY(enhance::EnhanceResult result, co_await std::move(enhancing));
  QN_CO_TRY(std::filesystem::path home, dirs::app_home_dir());
  QN_CO_CHECK(runtime_bundle::RuntimeBundle::separate_shared_caches(result.config, home));
  config::prune_tunnel_proxies(result.config);
  // Port 0 means that no fallback is set; any other value replaces the configured `mixed-port`.
  if (std::uint16_t port = port::mixed_port_fallback(); port != 0) result.config.insert("mixed-port", port);
  IRuntime record = runtime_record(std::move(result));
  auto layer_task = Config::runtime();
  Draft<IRuntime> layer = co_await std::move(layer_task);
  layer.edit_draft([&](IRuntime& draft) { draft = std::move(record); });
  co_return Status();
}

runtime::Task<Status> generate() {
  auto layer_task = Config::profiles();
  Draft<IProfiles> layer = co_await std::move(layer_task);
  // Holding the snapshot in this frame keeps the list alive while generate_from_profiles works on
  // a reference to it.
  Draft<IProfiles>::Snapshot snapshot = layer.latest();
  auto task = generate_from_profiles(*snapshot);
  co_return co_await std::move(task);
}

// Prefers the latest record and falls back to the committed one when the latest has no
// configuration. The lookup goes from cheap to dear: the same record by pointer, then an equal one
// by fingerprint, and only then a new serialisation.
Result<std::shared_ptr<const std::string>> render_runtime_text(const Draft<IRuntime>& layer) {
  std::shared_ptr<const IRuntime> record = layer.latest();
  if (!record->config) record = layer.committed();
  if (!record->config) return Error("failed to generate runtime config, might need to restart application");
  if (auto cached = RuntimeTextCache::global().find_same(record)) return cached;
  std::uint64_t hash = 0;
  // Declared after `hash` and `record`, which the thread uses by reference: if emit fails and the
  // function returns early, the jthread is destroyed first and joins while both still exist.
  std::optional<std::jthread> fingerprint;
  if (RuntimeTextCache::global().empty()) {
    // Nothing to find by fingerprint: take it while the text is written.
    fingerprint.emplace([&] { hash = config_render::mapping_fingerprint(*record->config); });
  } else {
    hash = config_render::mapping_fingerprint(*record->config);
    if (auto cached = RuntimeTextCache::global().find(hash, record)) return cached;
  }
  QN_TRY(std::string text, yaml::emit(*record->config));
  // Joins the thread. Without this, `hash` could be read below before it is set, and `record`
  // moved away while the thread still reads it.
  fingerprint.reset();
  // The cache keeps the text for the whole run: without the writer's spare
  // capacity, which is up to a third of it.
  text.shrink_to_fit();
  auto shared = std::make_shared<const std::string>(std::move(text));
  RuntimeTextCache::global().store(hash, std::move(record), shared);
  return shared;
}

void forget_rendered_text() { RuntimeTextCache::global().clear(); }

// Gives the record behind the runtime file, but only while the file is unchanged since this
// process wrote it and the cache still holds that very text.
std::optional<WrittenRuntime> written_runtime(const std::filesystem::path& path) {
  std::shared_ptr<const std::string> text = WrittenText::global().held(path);
  std::shared_ptr<const IRuntime> record = RuntimeTextCache::global().source_of(text);
  if (!record || !record->config) return std::nullopt;
  return WrittenRuntime{std::move(record), std::move(text)};
}

runtime::Task<Result<std::filesystem::path>> write_runtime_file(std::string text) {
  QN_CO_TRY(std::filesystem::path home, dirs::app_home_dir());
  std::filesystem::path path = home / kRuntimeFile;
  // The write number is dropped on purpose of effect: with nothing recorded for this text, the
  // next write_runtime_text writes the file again.
  WrittenText::global().begin_write();
  auto write = help::atomic_write_file(path, std::string(kRuntimeHeader), std::move(text));
  QN_CO_CHECK(co_await std::move(write));
  co_return path;
}

runtime::Task<Result<std::filesystem::path>> write_runtime_text(std::shared_ptr<const std::string> text) {
  QN_CO_TRY(std::filesystem::path home, dirs::app_home_dir());
  std::filesystem::path path = home / kRuntimeFile;
  // True only for the same text object, so the shared text from render_runtime_text has to be
  // passed on, not a copy.
  if (WrittenText::global().holds(path, text)) co_return path;
  std::uint64_t written = WrittenText::global().begin_write();
  // The text is copied because the cache shares it and the writer takes a string of its own.
  auto write = help::atomic_write_file(path, std::string(kRuntimeHeader), std::string(*text));
  QN_CO_CHECK(co_await std::move(write));
  WrittenText::global().record(written, path, text);
  co_return path;
}

runtime::Task<Result<std::filesystem::path>> generate_file() {
  auto layer_task = Config::runtime();
  Draft<IRuntime> layer = co_await std::move(layer_task);
  auto render = [layer] { return render_runtime_text(layer); };
  auto rendering = runtime::spawn_blocking(std::move(render));
  std::optional<Result<std::shared_ptr<const std::string>>> text;
  try {
    text.emplace(co_await std::move(rendering));
  } catch (const std::exception& e) {
    // Cancellation also arrives here as an exception; it has to travel on instead of being
    // reported as a serialisation error.
    runtime::rethrow_if_cancellation();
    co_return Error(fmt::format("runtime serialization task failed: {}", e.what()));
  }
  if (!text->ok()) co_return std::move(*text).error();
  auto write = write_runtime_text(std::move(**text));
  co_return co_await std::move(write);
}

// Tries up to 11 times with 10 pauses between: 100, 200, 400, 800 and 1600 ms, then five of 2 s,
// about 13.1 s in all. The layer is looked at again before each try, so a configuration generated
// elsewhere in the meantime ends the wait with success.
runtime::Task<Status> ensure_runtime_config() {
  using namespace std::chrono_literals;
  constexpr int kPauses = 10;
  runtime::Duration pause = 100ms;
  Status last;
  for (int attempt = 0;; ++attempt) {
    auto layer_task = Config::runtime();
    Draft<IRuntime> layer = co_await std::move(layer_task);
    if (layer.latest()->config) co_return Status();
    auto generating = generate();
    last = co_await std::move(generating);
    if (last.ok()) co_return last;
    // The last try is not followed by a pause; its error is the one returned.
    if (attempt == kPauses) break;
    co_await runtime::sleep(pause);
    pause = std::min<runtime::Duration>(pause * 2, 2s);
  }
  co_return last;
}

}  // namespace runtime_gen
