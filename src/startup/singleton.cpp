#include "startup/singleton.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <boost/asio/this_coro.hpp>

#include "logging/log.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/system_error.hpp"
#include "startup/handover.hpp"
#include "startup/owner_identity.hpp"
#include "task/retry.hpp"
#include "utils/dirs.hpp"

namespace server {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::server";
constexpr auto kHandoverDeadline = std::chrono::seconds(20);
constexpr std::uint64_t kHandoverAttempts = 401;
constexpr auto kHandoverPause = std::chrono::milliseconds(50);
constexpr auto kHandoverRequestLimit = std::chrono::milliseconds(500);
constexpr std::string_view kStarting = "another app instance is starting";

struct LockSlot {
  std::mutex lock;
  std::optional<platform::UserFile> file;
};

LockSlot& lock_slot() {
  static LockSlot slot;
  return slot;
}

Error lock_failure(Error cause) {
  return std::move(cause).context("failed to lock singleton file").context("failed to acquire singleton lock");
}

// The listener on the preferred port, or on one the system chooses.
Result<tcp::acceptor> reserve_port(const asio::any_io_executor& executor, std::optional<std::uint16_t> preferred) {
  if (preferred) {
    if (auto listener = platform::listen_loopback(executor, *preferred); listener.ok()) return listener;
  }
  return platform::listen_loopback(executor, 0).context("failed to reserve embedded server port");
}

Status keep_lock(platform::UserFile lock) {
  auto& slot = lock_slot();
  std::lock_guard guard(slot.lock);
  if (slot.file) return Error("singleton lock is already initialized");
  slot.file.emplace(std::move(lock));
  return {};
}

runtime::Task<Result<bool>> become_first_instance(platform::UserFile lock, const fs::path& record_path,
                                                  std::shared_ptr<ServerHooks> hooks) {
  // An earlier run's port is taken again when free, so PAC addresses built
  // from it stay valid; its token is never reused.
  std::optional<std::uint16_t> preferred;
  if (auto previous = read_instance_record(record_path); previous.ok()) preferred = previous->port;
  auto executor = co_await asio::this_coro::executor;
  QN_CO_TRY(tcp::acceptor listener, reserve_port(executor, preferred));
  boost::system::error_code ec;
  auto local = listener.local_endpoint(ec);
  if (ec) co_return Error::from_os(ec.value(), ec.message()).context("failed to read embedded server address");
  QN_CO_TRY(std::string token, generate_instance_token().context("failed to generate singleton instance token"));
  InstanceRecord record{local.port(), std::move(token)};
  QN_CO_CHECK(persist_instance_record(record_path, record).context("failed to persist singleton instance record"));
  QN_CO_CHECK(keep_lock(std::move(lock)));
  store_embedded_server_port(record.port);
  start_embedded_server(std::move(listener), record, std::move(hooks));
  co_return false;
}

}  // namespace

Result<platform::UserFile> open_singleton_lock(const fs::path& lock_path) {
  if (!lock_path.has_parent_path()) return Error("singleton lock has no parent");
  QN_CHECK(dirs::create_private_dirs(lock_path.parent_path()));
  return owner_identity::open_user_lock(lock_path);
}

Result<bool> try_lock_singleton(platform::UserFile& lock) {
  Status locked = lock.try_lock();
  if (locked.ok()) return true;
  if (platform::system_error_code(locked.error()) == platform::kErrorLockViolation) return false;
  return lock_failure(std::move(locked).error());
}

runtime::Task<Result<HandoverOutcome>> handover_attempt(std::chrono::steady_clock::time_point deadline,
                                                        platform::UserFile& lock, const fs::path& record_path,
                                                        const std::optional<std::string>& first_argument) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) co_return task::permanent(Error(std::string(kStarting)));
  auto locked = try_lock_singleton(lock);
  if (!locked.ok()) co_return task::permanent(std::move(locked).error());
  if (*locked) co_return HandoverOutcome::Locked;
  auto record = read_instance_record(record_path);
  if (!record.ok()) co_return Error(std::string(kStarting));
  HandoverRequest request = handover_request(first_argument);
  // The last request ends with the deadline, so the whole hand-over does.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  Result<bool> accepted = co_await send_handover(*record, request, std::min(kHandoverRequestLimit, left));
  if (!accepted.ok()) co_return task::permanent(std::move(accepted).error());
  if (!*accepted) co_return Error(std::string(kStarting));
  co_return HandoverOutcome::HandedOver;
}

runtime::Task<Result<bool>> check_singleton(std::shared_ptr<ServerHooks> hooks,
                                            std::optional<std::string> first_argument) {
  QN_LOG_DEBUG(LogCategory::Setup, "开始检查单例实例...");
  QN_CO_TRY(fs::path record_path, singleton_record_path().context("failed to resolve singleton instance record path"));
  fs::path lock_path = record_path.parent_path() / owner_identity::kInstanceLockFile;
  QN_CO_TRY(platform::UserFile lock, open_singleton_lock(lock_path).context("failed to initialize singleton lock"));
  QN_CO_TRY(bool locked, try_lock_singleton(lock));
  if (!locked) {
    auto deadline = std::chrono::steady_clock::now() + kHandoverDeadline;
    auto attempt = [&](std::uint64_t) { return handover_attempt(deadline, lock, record_path, first_argument); };
    task::RetryPolicy policy{kHandoverAttempts, kHandoverPause};
    auto attempts = task::retry(policy, attempt);
    QN_CO_TRY(HandoverOutcome outcome, co_await std::move(attempts));
    if (outcome == HandoverOutcome::HandedOver) co_return true;
  }
  auto first = become_first_instance(std::move(lock), record_path, std::move(hooks));
  co_return co_await std::move(first);
}

runtime::Task<Result<bool>> app_init(std::shared_ptr<ServerHooks> hooks, std::optional<std::string> first_argument) {
  return check_singleton(std::move(hooks), std::move(first_argument));
}

}  // namespace server
