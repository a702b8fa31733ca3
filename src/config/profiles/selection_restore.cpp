/*
 * Puts saved node choices back into the running core through one request slot and a worker
 * coroutine that waits on it. A request or cancellation raises the slot's generation, and a run
 * compares its own number with it around its waits, stopping once they differ. A run reads the
 * current profile's records, plans against the core's proxies and sends the selections. It then
 * either repairs the saved list or, when someone was waiting, keeps retrying nodes that load late.
 * Edits of a saved choice are saved first and then cancel the run.
 */
#include "config/profiles/selection_restore.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "config/profiles/selection_plan.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/notify.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace profiles {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::config::profiles";

using Waiter = std::shared_ptr<runtime::oneshot::Sender<bool>>;
using Applied = std::map<std::string, std::string>;

struct RestoreRequest {
  RestoreKind kind = RestoreKind::Idle;
  Waiter waiter;
  // Raised by each request and cancellation: a run holding 4 is stale once the slot says 5.
  std::uint64_t generation = 0;
};

// The process-wide request slot; creating it starts the worker.
struct RestoreSignal {
  // Guards value and running. worker_alive is atomic because it is read and written without this
  // lock.
  std::mutex lock;
  RestoreRequest value;
  runtime::Notify changed;
  // False once the worker's runtime has shut down (a test's runtime); the
  // next request then starts a new signal and worker.
  std::atomic<bool> worker_alive{true};
  // A run under way, to its tray refresh; told to those waiting when it ends.
  bool running = false;
  runtime::Notify ended;
};

// Guards the pointer below, not the signal's contents. Users copy the shared pointer, so a
// replaced signal lives on for those still holding it.
std::mutex signal_lock;
std::shared_ptr<RestoreSignal> restore_signal;

// Tells the waiter to go on; the value true does not mean the restore succeeded, as it is also
// sent on failure or when superseded. Clearing the pointer makes a second call harmless.
void release(Waiter& waiter) {
  if (waiter) (void)std::move(*waiter).send(true);
  waiter.reset();
}

std::shared_ptr<const mihomo::Mihomo> core_client() { return handle::Handle::global().mihomo(); }

runtime::Task<Result<mihomo::Proxies>> fetch_runtime_proxies() {
  auto client = core_client();
  if (!client) co_return Error("the core control client is not set up");
  auto proxies = co_await client->get_proxies();
  if (!proxies.ok()) QN_LOG_DEBUG(LogCategory::Config, "mihomo proxies are not ready yet: {:#}", proxies.error());
  co_return proxies;
}

// Sends the pairs one after another. A failed send is logged and left out of `applied`, so a later
// pass can try it again, while a pair already sent in this run is skipped. The one error returned
// means the run went stale, and callers stop on it.
runtime::Task<Result<std::size_t>> apply_activations(const std::vector<std::pair<std::string, std::string>>& pairs,
                                                     std::uint64_t generation, Applied& applied) {
  std::size_t count = 0;
  for (const auto& [group, node] : pairs) {
    if (auto done = applied.find(group); done != applied.end() && done->second == node) continue;
    if (!is_restore_current(generation)) co_return Error("aborted");
    auto selected = co_await select_node_for_group(group, node);
    // Checked again because a newer request may have arrived during the send; its outcome then no
    // longer belongs in this run's record.
    if (!is_restore_current(generation)) co_return Error("aborted");
    if (selected.ok()) {
      QN_LOG_INFO(LogCategory::Config, "Selected node for proxy: {}, node: {}", group, node);
      applied[group] = node;
      ++count;
    } else {
      QN_LOG_FAILURE(LogCategory::Config, selected.error());
    }
  }
  co_return count;
}

// True asks the caller for another pass; false means the run is stale, nothing is pending or the
// time is up. Failing to read the proxies counts as a reason to retry until the deadline.
runtime::Task<bool> retry_pending_selections(const std::vector<PrfSelected>& records, Applied& applied,
                                             std::uint64_t generation, runtime::Clock::time_point deadline) {
  if (!is_restore_current(generation)) co_return false;
  auto snapshot = co_await wait_for_runtime_proxies();
  if (!snapshot.ok()) co_return runtime::Clock::now() < deadline;
  if (!is_restore_current(generation)) co_return false;
  auto pending = pending_selection_groups(records, *snapshot);
  if (pending.empty()) co_return false;
  // Tested after the pending list, so a last pass that finds everything in place ends without the
  // warning.
  if (runtime::Clock::now() >= deadline) {
    QN_LOG_WARN(LogCategory::Config, "gave up putting back {} selected node(s) the core never loaded: {}",
                pending.size(), fmt::join(pending, ", "));
    co_return false;
  }
  // Just the activations are used here. With no earlier snapshot, nodes still missing from a
  // selectable group stay planned as they are.
  auto plan = build_selection_plan(records, *snapshot, nullptr);
  auto sent = co_await apply_activations(plan.activations, generation, applied);
  if (!sent.ok()) co_return false;
  if (is_restore_current(generation)) announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return true;
}

// Puts the repaired list in place of the one the run read, unless the
// current profile or its list changed since; an empty list becomes absent.
bool repair_selection(IProfiles& list, const std::string& uid, const std::vector<PrfSelected>& read,
                      const std::vector<PrfSelected>& repaired, Status& failure) {
  // Returning false with `failure` untouched means there is nothing to do, which is not an error.
  // `failure` is set when the current profile has no item in the list.
  if (!list.current || list.current->view() != uid || !list.items) return false;
  auto item = std::find_if(list.items->begin(), list.items->end(),
                           [&](const PrfItem& candidate) { return candidate.uid == uid; });
  if (item == list.items->end()) {
    failure = Error(fmt::format("failed to find the profile item \"uid:{}\"", uid));
    return false;
  }
  // An absent list compares as an empty one. If the user picked another node since the run read
  // its records, the lists differ and the pick is kept.
  if (item->selected.value_or(std::vector<PrfSelected>{}) != read) return false;
  if (repaired.empty()) {
    item->selected.reset();
  } else {
    item->selected = repaired;
  }
  return true;
}

// Unlike a recorded choice, the repair does not stop the restore.
runtime::Task<Status> repair_selected_nodes(std::string uid, std::vector<PrfSelected> read,
                                            std::vector<PrfSelected> repaired, std::uint64_t generation) {
  if (!is_restore_current(generation)) co_return Status{};
  {
    // Tries the repair on a copy first, so a list that needs no change is not saved again.
    Draft<IProfiles> layer = co_await Config::profiles();
    IProfiles probe = *layer.committed();
    Status failure;
    if (!repair_selection(probe, uid, read, repaired, failure)) co_return failure;
  }
  bool changed = false;
  // Repeats the checks on the list being saved, since it may have changed after the trial. The
  // captured references stay valid because this coroutine awaits the save before its locals go
  // away.
  ProfilesChange change = [&](IProfiles& list) -> runtime::Task<Status> {
    Status failure;
    changed = is_restore_current(generation) && repair_selection(list, uid, read, repaired, failure);
    co_return failure;
  };
  QN_CO_CHECK(co_await modify_and_save(std::move(change)));
  if (changed) announce::request_refresh(announce::RefreshKind::Profiles);
  co_return Status{};
}

// Each early return releases the waiter first, so a failed or stale run does not keep the caller
// waiting for its full time limit.
runtime::Task<Status> activate_selected_nodes(RestoreRequest request, std::uint64_t generation) {
  Draft<IProfiles> layer = co_await Config::profiles();
  auto list = layer.committed();
  // A first start has no profile yet, so nothing was ever chosen.
  if (!list->current) {
    QN_LOG_DEBUG(LogCategory::Config, "no current profile: no selected nodes to put back");
    release(request.waiter);
    co_return Status{};
  }
  auto item = list->get_item(list->current->view());
  if (!item.ok()) {
    release(request.waiter);
    co_return std::move(item).error().context("failed to get current profile");
  }
  std::vector<PrfSelected> records = (*item)->selected.value_or(std::vector<PrfSelected>{});

  Draft<IClashTemp> clash = co_await Config::clash();
  const yaml::YamlValue* mode = clash.latest()->mapping.find("mode");
  bool global_saved =
      std::any_of(records.begin(), records.end(), [](const PrfSelected& r) { return r.name == "GLOBAL"; });
  // In global mode without a saved GLOBAL record, the group would stay on DIRECT or REJECT if it
  // is there now. A saved record is left to the plan below. Failure here is logged and the restore
  // goes on.
  if (mode && mode->is_string() && mode->as_str() == "global" && is_restore_current(generation) && !global_saved) {
    auto moved = co_await move_global_off_default([generation] { return is_restore_current(generation); });
    if (!moved.ok()) QN_LOG_WARN(LogCategory::Config, "failed to move GLOBAL off its default: {:#}", moved.error());
  }
  if (!is_restore_current(generation)) {
    release(request.waiter);
    co_return Status{};
  }
  // The refresh is still needed without records, as GLOBAL may just have been moved.
  if (records.empty()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    release(request.waiter);
    co_return Status{};
  }

  auto first = co_await wait_for_runtime_proxies();
  if (!first.ok()) {
    release(request.waiter);
    co_return std::move(first).error();
  }
  // Shared by all passes of this run, so a group is not sent the same node twice.
  Applied applied;
  bool invalid = has_invalid_selection(records, *first);
  auto plan = build_selection_plan(records, *first, nullptr);
  QN_LOG_DEBUG(LogCategory::Config, "immediate selected nodes activation plan: {}", plan.debug());
  auto sent = co_await apply_activations(plan.activations, generation, applied);
  if (!sent.ok()) {
    release(request.waiter);
    co_return Status{};
  }
  if (is_restore_current(generation)) announce::request_refresh(announce::RefreshKind::ClashConfig);
  // Something saved was not found, perhaps because the core is still loading. A second look one
  // second later is planned against both snapshots: a node that has appeared is sent now, and one
  // absent from both lists of a selectable group gives way to the group's current member.
  if (invalid) {
    co_await runtime::sleep(std::chrono::seconds(1));
    // Starts as an error, so skipping the fetch in a stale run also skips the block below.
    Result<mihomo::Proxies> second = Error("stale");
    if (is_restore_current(generation)) second = co_await wait_for_runtime_proxies();
    if (second.ok() && is_restore_current(generation)) {
      auto confirmed = build_selection_plan(records, *second, &*first);
      QN_LOG_DEBUG(LogCategory::Config, "confirmed selected nodes activation plan: {}", confirmed.debug());
      // The repair further down must use the confirmed plan, not the first one, which could not
      // yet tell missing from late.
      plan = confirmed;
      auto again = co_await apply_activations(confirmed.activations, generation, applied);
      if (again.ok() && *again > 0 && is_restore_current(generation)) {
        announce::request_refresh(announce::RefreshKind::ClashConfig);
      }
    }
  }
  if (!is_restore_current(generation)) {
    release(request.waiter);
    co_return Status{};
  }
  // The waiter, not the request's kind, chooses the ending. Without one, the saved list is
  // repaired once if the plan changed it; with one, nothing is repaired and late nodes are retried
  // instead.
  if (!request.waiter) {
    if (plan.repaired_count == 0 || !is_restore_current(generation)) co_return Status{};
    // Taken from the list read at the start, so the repair is refused if the current profile has
    // changed since.
    const std::string uid(list->current->view());
    QN_LOG_INFO(LogCategory::Config, "repairing {} invalid selected node record(s) for profile {}", plan.repaired_count,
                uid);
    co_return co_await repair_selected_nodes(uid, records, plan.selected, generation);
  }
  // Released before the retries: the caller waits for the first selections, not for the half
  // minute that may follow.
  release(request.waiter);
  auto deadline = runtime::Clock::now() + std::chrono::seconds(30);
  co_await runtime::sleep(std::chrono::seconds(1));
  // Pass n starts at least n + 1 seconds after the deadline was set, so pass 29 is already at 30
  // seconds or more. The deadline therefore ends the loop before the count does, and the giving-up
  // warning can be logged.
  for (int attempt = 0; attempt < 31; ++attempt) {
    if (!co_await retry_pending_selections(records, applied, generation, deadline)) break;
    co_await runtime::sleep(std::chrono::seconds(1));
  }
  co_return Status{};
}

// The tray's tooltip names the current profile and its menu checks it, so
// both follow a switch once the run is done, unless a newer run took over.
runtime::Task<void> refresh_tray(std::uint64_t generation) {
  std::shared_ptr<desktop::DesktopSurface> desk = handle::Handle::global().desktop();
  if (!desk || !is_restore_current(generation)) co_return;
  co_await desk->update_tray_tooltip();
  if (!is_restore_current(generation)) co_return;
  Status menu = co_await desk->rebuild_tray_menu();
  if (!menu.ok()) QN_LOG_WARN(LogCategory::Tray, "Failed to refresh tray menu: {:#}", menu.error());
}

// A request superseded before it starts must release its waiter here; otherwise the waiter moves
// into the activation, which takes over that duty. A stale run ends without an error message or a
// tray refresh, while a failed current one still refreshes both view and tray.
runtime::Task<void> run_selection_restore(RestoreRequest request) {
  std::uint64_t generation = request.generation;
  if (!is_restore_current(generation)) {
    release(request.waiter);
    co_return;
  }
  auto result = co_await activate_selected_nodes(std::move(request), generation);
  if (!is_restore_current(generation)) co_return;
  if (!result.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to activate selected nodes: {:#}", result.error());
    announce::request_refresh(announce::RefreshKind::ClashConfig);
  }
  co_await refresh_tray(generation);
  QN_LOG_DEBUG(LogCategory::Config, "activating selected nodes done!");
}

runtime::Task<void> restore_worker(std::shared_ptr<RestoreSignal> signal) {
  // The loop has no exit of its own, so this destructor runs when the coroutine is torn down, for
  // example with its runtime. The coroutine's own shared pointer keeps the signal alive until
  // after that.
  struct Alive {
    RestoreSignal* signal;
    ~Alive() { signal->worker_alive.store(false); }
  } alive{signal.get()};
  for (;;) {
    co_await signal->changed.notified();
    RestoreRequest taken;
    {
      std::lock_guard guard(signal->lock);
      // Takes the request and empties the slot but leaves the generation there, since running code
      // compares itself with it. Requests that arrive during a run overwrite one another, and the
      // latest is taken next.
      taken.kind = std::exchange(signal->value.kind, RestoreKind::Idle);
      taken.waiter = std::move(signal->value.waiter);
      taken.generation = signal->value.generation;
      // Set under the same lock that empties the slot, so a watcher cannot see the request as
      // neither queued nor running.
      signal->running = taken.kind != RestoreKind::Idle;
    }
    if (taken.kind == RestoreKind::Idle) continue;
    co_await run_selection_restore(std::move(taken));
    {
      std::lock_guard guard(signal->lock);
      signal->running = false;
    }
    signal->ended.notify_one();
  }
}

std::shared_ptr<RestoreSignal> existing_signal() {
  std::lock_guard guard(signal_lock);
  return restore_signal;
}

// Holding the lock from the check to the spawn keeps two callers from starting two workers. It has
// to be called where a current runtime exists, as the worker is spawned on it.
std::shared_ptr<RestoreSignal> signal_creating() {
  std::lock_guard guard(signal_lock);
  if (!restore_signal || !restore_signal->worker_alive.load()) {
    restore_signal = std::make_shared<RestoreSignal>();
    runtime::RuntimeHandle::current().spawn(restore_worker(restore_signal));
  }
  return restore_signal;
}

// Swaps generation, waiter and kind under one lock, so the worker cannot take a mix of two
// requests. The waiter of a request not yet taken is released after the lock is given up; one
// already taken is released by its own run.
void replace_request(RestoreSignal& signal, RestoreKind kind, Waiter waiter) {
  Waiter dropped;
  {
    std::lock_guard guard(signal.lock);
    ++signal.value.generation;
    dropped = std::exchange(signal.value.waiter, std::move(waiter));
    signal.value.kind = kind;
  }
  release(dropped);
  signal.changed.notify_one();
}

// The current item's record of the group set to the node; false when the
// list already says so (or has no current item).
bool set_selection(IProfiles& list, const std::string& group, const std::string& node) {
  if (!list.current || !list.items) return false;
  auto item = std::find_if(list.items->begin(), list.items->end(),
                           [&](const PrfItem& candidate) { return candidate.uid == list.current->view(); });
  if (item == list.items->end()) return false;
  // Creates the list when it is absent. The argument is a full copy, made before emplace destroys
  // the old list.
  auto& records = item->selected.emplace(item->selected.value_or(std::vector<PrfSelected>{}));
  auto record = std::find_if(records.begin(), records.end(), [&](const PrfSelected& r) { return r.name == group; });
  if (record == records.end()) {
    records.push_back(PrfSelected{TriStr(group), TriStr(node)});
    return true;
  }
  if (record->now == node) return false;
  record->now = TriStr(node);
  return true;
}

// Removes every entry of the group from the current item's selected list;
// a list left empty becomes absent.
bool clear_selection(IProfiles& list, const std::string& group) {
  if (!list.current || !list.items) return false;
  auto item = std::find_if(list.items->begin(), list.items->end(),
                           [&](const PrfItem& candidate) { return candidate.uid == list.current->view(); });
  if (item == list.items->end() || !item->selected) return false;
  const std::size_t removed =
      std::erase_if(*item->selected, [&](const PrfSelected& record) { return record.name == group; });
  if (removed == 0) return false;
  if (item->selected->empty()) item->selected.reset();
  return true;
}

// Saves and commits an edit of the current item's selections; a commit that
// changed something stops a running restore and refreshes the view.
runtime::Task<Status> edit_selection(std::function<bool(IProfiles&)> edit) {
  Draft<IProfiles> layer = co_await Config::profiles();
  IProfiles probe = *layer.committed();
  if (!edit(probe)) co_return Status{};
  bool changed = false;
  ProfilesChange change = [&changed, &edit](IProfiles& list) -> runtime::Task<Status> {
    changed = edit(list);
    co_return Status{};
  };
  QN_CO_CHECK(co_await modify_and_save(std::move(change)));
  if (!changed) co_return Status{};
  // Reached after a successful save, so a failed one leaves the running restore alone.
  cancel_selection_restore();
  announce::request_refresh(announce::RefreshKind::Profiles);
  co_return Status{};
}

}  // namespace

runtime::Task<Status> clear_node_selection(std::string group) {
  std::function<bool(IProfiles&)> edit = [group](IProfiles& list) { return clear_selection(list, group); };
  co_return co_await edit_selection(std::move(edit));
}

runtime::Task<Status> record_node_selection(std::string group, std::string node) {
  std::function<bool(IProfiles&)> edit = [group, node](IProfiles& list) { return set_selection(list, group, node); };
  co_return co_await edit_selection(std::move(edit));
}

void request_selection_restore(RestoreKind kind, Waiter waiter) {
  QN_LOG_DEBUG(LogCategory::Config, "starting activating selected nodes");
  replace_request(*signal_creating(), kind, std::move(waiter));
}

void cancel_selection_restore() {
  // Looks up the signal without creating it, so cancelling never starts a worker. The Idle request
  // raises the generation, which is what stops a run under way.
  if (auto signal = existing_signal()) replace_request(*signal, RestoreKind::Idle, nullptr);
}

// The answer holds just for the moment it is given, so callers ask again after each wait that
// matters. It takes the signal's lock and must not be called with that lock held.
bool is_restore_current(std::uint64_t generation) {
  auto signal = existing_signal();
  if (!signal) return false;
  std::lock_guard guard(signal->lock);
  return signal->value.generation == generation;
}

runtime::Task<void> await_selection_restore(std::chrono::milliseconds limit) {
  if (co_await SkipRestoreWait::is_set()) co_return;
  auto [sender, receiver] = runtime::oneshot::channel<bool>();
  request_selection_restore(RestoreKind::RestoreWithWaiter,
                            std::make_shared<runtime::oneshot::Sender<bool>>(std::move(sender)));
  // A time out ends this wait but not the restore, which belongs to the worker.
  auto waited = co_await runtime::timeout(limit, receiver.receive());
  if (!waited.ok() && waited.error().is<runtime::TimedOut>()) {
    QN_LOG_WARN(LogCategory::Config, "starting without having put the selected nodes back yet; still trying");
  }
}

runtime::Task<void> await_selection_restore_ended(std::chrono::milliseconds limit) {
  std::shared_ptr<RestoreSignal> signal = existing_signal();
  if (!signal) co_return;
  const auto busy = [&signal] {
    std::lock_guard guard(signal->lock);
    return signal->running || signal->value.kind != RestoreKind::Idle;
  };
  const auto deadline = runtime::Clock::now() + limit;
  // Looped because an end may be followed by another queued request. The time left is worked out
  // anew on each turn, so several runs in a row still share one limit.
  while (busy()) {
    const auto left = deadline - runtime::Clock::now();
    if (left <= decltype(left)::zero()) co_return;
    (void)co_await runtime::timeout(left, signal->ended.notified());
  }
}

// Polls until the core answers. The 21 pauses of 500 ms add up to 10.5 seconds, so the 10 second
// limit ends the wait before all 22 attempts are used, and its time out becomes a plain error.
runtime::Task<Result<mihomo::Proxies>> wait_for_runtime_proxies() {
  auto attempts = []() -> runtime::Task<Result<mihomo::Proxies>> {
    Result<mihomo::Proxies> last = Error("timed out while waiting for mihomo proxies");
    for (int attempt = 0; attempt < 22; ++attempt) {
      last = co_await fetch_runtime_proxies();
      if (last.ok()) co_return last;
      if (attempt + 1 < 22) co_await runtime::sleep(std::chrono::milliseconds(500));
    }
    co_return last;
  };
  auto result = co_await runtime::timeout(std::chrono::seconds(10), attempts());
  if (!result.ok() && result.error().is<runtime::TimedOut>())
    co_return Error("timed out while waiting for mihomo proxies");
  co_return result;
}

// Takes the names by value so they stay valid while the coroutine is suspended. A time out and a
// refusal give different messages, both naming the node and the group.
runtime::Task<Status> select_node_for_group(std::string group, std::string node) {
  auto client = core_client();
  if (!client) co_return Error("the core control client is not set up");
  auto selected = co_await runtime::timeout(std::chrono::seconds(10), client->select_node_for_group(group, node));
  if (selected.ok()) co_return selected;
  if (selected.error().is<runtime::TimedOut>()) {
    co_return Error(fmt::format("timed out while selecting node [{}] for group [{}]", node, group));
  }
  co_return std::move(selected).error().context(fmt::format("failed to select node [{}] for group [{}]", node, group));
}

runtime::Task<Status> move_global_off_default(std::function<bool()> still_wanted) {
  QN_CO_TRY(auto snapshot, co_await wait_for_runtime_proxies());
  auto member = global_group_member(snapshot);
  if (!member) co_return Status{};
  // Asked after the proxies were fetched, which can take up to 10 seconds, so a superseded run
  // sends nothing. An empty function means no such check.
  if (still_wanted && !still_wanted()) co_return Status{};
  QN_CO_CHECK(co_await select_node_for_group("GLOBAL", *member));
  QN_LOG_INFO(LogCategory::Config, "moved GLOBAL off its built-in default to {}", *member);
  co_return Status{};
}

}  // namespace profiles
