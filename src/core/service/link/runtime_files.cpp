#include "core/service/link/runtime_files.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "core/service/owner_session.hpp"
#include "core/service/wire_helpers.hpp"
#include "logging/log.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "service-ipc/endpoints.hpp"
#include "task/retry.hpp"
#include "utils/app_home_canonical.hpp"
#include "utils/dirs.hpp"

namespace service {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";

constexpr std::array<std::string_view, 6> kGeoDatabases{"Country.mmdb", "ASN.mmdb",     "geoip.dat",
                                                        "geosite.dat",  "geoip.metadb", "GeoSite.dat"};
constexpr std::uint64_t kStateOffset = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSettleNanos = 2'000'000'000;
constexpr std::uint64_t kTempAttempts = 8;

std::atomic<std::uint64_t> temp_counter{0};

std::uint64_t now_nanos() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

fs::file_time_type file_time_of(std::uint64_t mtime_ns) {
  std::chrono::sys_time<std::chrono::nanoseconds> at{std::chrono::nanoseconds(mtime_ns)};
  return std::chrono::file_clock::from_sys(at);
}

bool younger_than_settle(const std::optional<std::uint64_t>& mtime_ns) {
  if (!mtime_ns) return false;
  std::uint64_t now = now_nanos();
  std::uint64_t age = now > *mtime_ns ? now - *mtime_ns : 0;
  return age < kSettleNanos;
}

Result<TempFile> try_create_temp_beside(const fs::path& target) {
  std::uint64_t counter = temp_counter.fetch_add(1);
  fs::path path =
      target.parent_path() / fmt::format(".{}.sync-{}-{}.tmp", target.filename().string(), ::getpid(), counter);
  auto file = help::NewFile::create_new(path);
  if (file.ok()) return TempFile{path, std::make_shared<help::NewFile>(std::move(file).value())};
  if (platform::system_error_code(file.error()) == platform::kErrorFileExists) {
    return task::transient(Error(fmt::format("no free temporary name beside {}", target.string())));
  }
  return task::permanent(std::move(file).error());
}

}  // namespace

Result<fs::path> resolve_sync_target(const fs::path& data_dir, const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) {
    return Error(fmt::format("sync target {} is not below the data directory", relative.string()));
  }
  for (const fs::path& part : relative) {
    if (part == "..") return Error(fmt::format("sync target {} leaves the data directory", relative.string()));
  }
  std::error_code ec;
  fs::path root = fs::weakly_canonical(data_dir, ec);
  if (ec) return Error(fmt::format("failed to canonicalize {}", data_dir.string()));
  fs::path target = data_dir / relative;
  fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return Error(fmt::format("failed to canonicalize {}", target.parent_path().string()));
  auto [root_end, parent_at] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
  if (root_end != root.end()) {
    return Error(fmt::format("sync target {} resolves outside the data directory", relative.string()));
  }
  return target;
}

runtime::Task<Result<RuntimeFetch>> fetch_runtime_file(ipc::OwnerCredentials credentials,
                                                       std::optional<ipc::OwnerSessionProof> session,
                                                       std::string destination, std::uint64_t offset) {
  ipc::RuntimeFileRequest request{std::move(destination), offset};
  auto reply = co_await ipc::client::clash_runtime_file(std::move(credentials), std::move(session), request);
  if (!reply.ok()) co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  if (reply->code == 1002 || reply->code == 1008) co_return RuntimeFetch{RuntimeFileUnavailable{}};
  if (reply->code != 0) co_return Error(reply->message);
  if (!reply->data) co_return Error("服务未返回运行时文件");
  if (reply->data->kind == ipc::RuntimeFileOutcome::Kind::Absent) co_return RuntimeFetch{RuntimeFileAbsent{}};
  co_return RuntimeFetch{RuntimeChunk{std::move(reply->data->hex), reply->data->len, reply->data->mtime_ns}};
}

runtime::Task<Result<TempFile>> create_temp_beside(fs::path target) {
  fs::path parent = target.parent_path();
  if (!parent.empty()) {
    auto make = [parent]() -> Status {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec)
        return Error(ec.message())
            .context(fmt::format("failed to create provider cache directory {}", parent.string()));
      return Status{};
    };
    Status made = co_await runtime::spawn_blocking(make);
    if (!made.ok()) co_return std::move(made).error();
  }
  auto attempt = [target](std::uint64_t) -> runtime::Task<Result<TempFile>> {
    auto create = [target] { return try_create_temp_beside(target); };
    co_return co_await runtime::spawn_blocking(create);
  };
  co_return co_await task::retry(task::RetryPolicy{kTempAttempts, std::chrono::nanoseconds(0)}, attempt);
}

runtime::Task<Result<Transfer>> write_runtime_chunks(ipc::OwnerCredentials credentials, ipc::OwnerSessionProof session,
                                                     std::string destination, TempFile temp) {
  std::uint64_t offset = 0;
  std::optional<RuntimeChunk> reference;
  for (;;) {
    auto fetched = co_await fetch_runtime_file(credentials, session, destination, offset);
    if (!fetched.ok()) co_return std::move(fetched).error();
    if (std::holds_alternative<RuntimeFileUnavailable>(*fetched))
      co_return Transfer{Transfer::Kind::Unavailable, 0, std::nullopt};
    if (std::holds_alternative<RuntimeFileAbsent>(*fetched))
      co_return Transfer{Transfer::Kind::NotSettled, 0, std::nullopt};
    RuntimeChunk chunk = std::get<RuntimeChunk>(std::move(*fetched));
    if (chunk.len == 0 || younger_than_settle(chunk.mtime_ns))
      co_return Transfer{Transfer::Kind::NotSettled, 0, std::nullopt};
    if (!reference) reference = RuntimeChunk{"", chunk.len, chunk.mtime_ns};
    if (chunk.len != reference->len || chunk.mtime_ns != reference->mtime_ns) {
      co_return Transfer{Transfer::Kind::NotSettled, 0, std::nullopt};
    }
    if (offset == chunk.len) {
      auto flush = [file = temp.file] { return file->close(); };
      Status flushed = co_await runtime::spawn_blocking(flush);
      if (!flushed.ok()) co_return std::move(flushed).error();
      Transfer::Kind kind = chunk.mtime_ns ? Transfer::Kind::Complete : Transfer::Kind::CompleteUndated;
      co_return Transfer{kind, chunk.len, chunk.mtime_ns};
    }
    auto bytes = decode_hex_chunk(chunk.hex);
    if (!bytes.ok()) co_return std::move(bytes).error().context("服务返回了无效的运行时文件");
    if (bytes->empty()) co_return Error("the service returned an empty chunk before the end of the file");
    std::uint64_t size = bytes->size();
    auto write = [file = temp.file, data = std::move(*bytes)] {
      return file->write_all(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    };
    Status written = co_await runtime::spawn_blocking(std::move(write));
    if (!written.ok()) co_return std::move(written).error();
    offset += size;
    if (offset > chunk.len) co_return Transfer{Transfer::Kind::NotSettled, 0, std::nullopt};
  }
}

runtime::Task<void> remove_file_async(fs::path path) {
  auto remove = [path] {
    std::error_code ec;
    fs::remove(path, ec);
  };
  co_await runtime::spawn_blocking(remove);
}

runtime::Task<Status> sync_runtime_file(ipc::OwnerCredentials credentials, ipc::OwnerSessionProof session,
                                        std::string destination, fs::path local) {
  auto local_time = [local]() -> std::optional<fs::file_time_type> {
    std::error_code ec;
    auto time = fs::last_write_time(local, ec);
    if (ec || !fs::exists(local, ec)) return std::nullopt;
    return time;
  };
  std::optional<fs::file_time_type> local_written = co_await runtime::spawn_blocking(local_time);
  if (!local_written) co_return Status{};
  auto state = co_await fetch_runtime_file(credentials, session, destination, kStateOffset);
  if (!state.ok()) co_return std::move(state).error();
  auto* chunk = std::get_if<RuntimeChunk>(&*state);
  if (chunk == nullptr || !chunk->mtime_ns) co_return Status{};
  if (file_time_of(*chunk->mtime_ns) <= *local_written) co_return Status{};
  QN_CO_TRY(TempFile temp, co_await create_temp_beside(local));
  fs::path temp_path = temp.path;
  auto transfer = co_await write_runtime_chunks(std::move(credentials), std::move(session), std::move(destination),
                                                std::move(temp));
  Status result;
  if (!transfer.ok()) {
    result = std::move(transfer).error();
  } else if (transfer->kind == Transfer::Kind::Complete) {
    auto install = [temp_path, local, mtime = *transfer->mtime_ns]() -> Status {
      std::error_code ec;
      fs::last_write_time(temp_path, file_time_of(mtime), ec);
      if (ec) return Error(ec.message()).context(fmt::format("failed to set the time of {}", temp_path.string()));
      fs::rename(temp_path, local, ec);
      if (ec) return Error(ec.message()).context(fmt::format("failed to rename {}", temp_path.string()));
      return Status{};
    };
    result = co_await runtime::spawn_blocking(install);
  }
  co_await remove_file_async(temp_path);
  co_return result;
}

runtime::Task<void> sync_geo_databases() {
  std::optional<OwnerSession> stored = stored_owner_session();
  if (!stored || !stored->supports_runtime_file) co_return;
  auto credentials = dirs::app_home_dir_canonical();
  auto session = owner_session();
  auto data_dir = dirs::app_home_dir();
  if (!credentials.ok() || !session.ok() || !data_dir.ok()) co_return;
  for (std::string_view name : kGeoDatabases) {
    Status synced = co_await sync_runtime_file(*credentials, **session, std::string(name), *data_dir / name);
    if (!synced.ok()) {
      QN_LOG_WARN(LogCategory::Service, "failed to sync geo database {}: {:#}", name, synced.error());
    }
  }
}

}  // namespace service
