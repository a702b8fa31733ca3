#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "draft/draft_errors.hpp"
#include "draft/draft_layer.hpp"
#include "draft/edit_slot.hpp"
#include "error/result.hpp"

// A record type whose layer takes part in transactions names the layer:
//   static constexpr std::string_view kDraftLayerName = "...";
template <class T>
concept NamedDraftRecord = requires {
  { T::kDraftLayerName } -> std::convertible_to<std::string_view>;
};

namespace draft_detail {

// The deep copy a layer makes before changing a record somebody else can see.
// A record type with its own deep copy (clone_into_arc) is copied with it.
template <class T>
std::shared_ptr<T> deep_copy(const T& record) {
  if constexpr (requires {
                  { record.clone_into_arc() } -> std::convertible_to<std::shared_ptr<T>>;
                }) {
    return record.clone_into_arc();
  } else {
    return std::make_shared<T>(record);
  }
}

// The shared state of one layer. The mutex guards the two pointers only and
// is never held across a suspension.
template <class T>
struct LayerState {
  explicit LayerState(T initial) : committed(std::make_shared<T>(std::move(initial))) {}
  virtual ~LayerState() = default;

  std::shared_ptr<EditSlot> edit_slot = std::make_shared<EditSlot>();
  std::mutex lock;
  std::shared_ptr<T> committed;
  std::shared_ptr<T> draft;
  std::atomic<bool> transaction_taken{false};

  std::shared_ptr<T> latest() {
    std::lock_guard guard(lock);
    return draft ? draft : committed;
  }
  std::shared_ptr<T> committed_snapshot() {
    std::lock_guard guard(lock);
    return committed;
  }
  void apply() {
    std::shared_ptr<T> replaced;
    std::lock_guard guard(lock);
    if (!draft) return;
    replaced = std::exchange(committed, std::move(draft));
  }
  void discard() {
    std::shared_ptr<T> dropped;
    std::lock_guard guard(lock);
    dropped = std::move(draft);
  }
  // Installs the record only if the committed record is still `expected`
  // (the same object, not an equal one).
  bool replace_committed_if(const std::shared_ptr<T>& expected, std::shared_ptr<T> record) {
    std::lock_guard guard(lock);
    if (committed != expected) return false;
    record = std::exchange(committed, std::move(record));
    return true;
  }
  bool try_begin_edit() {
    bool expected = false;
    return transaction_taken.compare_exchange_strong(expected, true);
  }
  void end_edit() { transaction_taken.store(false); }
};

template <class T>
struct NamedLayerState final : LayerState<T>, DraftLayer {
  using LayerState<T>::LayerState;
  bool try_begin_edit() override { return LayerState<T>::try_begin_edit(); }
  void end_edit() override { LayerState<T>::end_edit(); }
  void apply() override { LayerState<T>::apply(); }
  void discard() override { LayerState<T>::discard(); }
  std::string_view layer_name() const override { return T::kDraftLayerName; }
};

// Copy on write: the pointer about to change a record must be its only one.
template <class T>
void make_exclusive(std::shared_ptr<T>& record) {
  if (record.use_count() == 1) {
    // Pairs with the release of the last other owner, so its reads of the
    // record happen before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return;
  }
  record = deep_copy(*record);
}

}  // namespace draft_detail

// A configuration layer: one committed record and, while somebody edits, one
// draft beside it. A Draft is a handle; copies share the layer. Readers get
// snapshots that never change under them: a record that another pointer can
// see is copied before it is changed.
template <class T>
class Draft {
 public:
  using Snapshot = std::shared_ptr<const T>;

  explicit Draft(T initial) : state_(make_state(std::move(initial))) {}

  // The draft if there is one, else the committed record.
  Snapshot latest() const { return state_->latest(); }
  Snapshot committed() const { return state_->committed_snapshot(); }

  // Runs a short synchronous change on the draft (opened from the committed
  // record if there is none) under the layer lock. A change that throws
  // leaves the layer without a draft.
  template <class F>
  auto edit_draft(F&& change) const -> std::decay_t<std::invoke_result_t<F&, T&>> {
    std::lock_guard guard(state_->lock);
    std::shared_ptr<T> record = std::move(state_->draft);
    if (!record) record = state_->committed;
    draft_detail::make_exclusive(record);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, T&>>) {
      change(*record);
      state_->draft = std::move(record);
    } else {
      std::decay_t<std::invoke_result_t<F&, T&>> result = change(*record);
      state_->draft = std::move(record);
      return result;
    }
  }

  void apply() const { state_->apply(); }
  void discard() const { state_->discard(); }

  // Runs an asynchronous change, `(T&) -> awaitable<Result<R>>`, on a private
  // copy of the committed record and installs the copy only if nobody
  // replaced the committed record meanwhile; else OptimisticLockError.
  // Changes of one layer run one at a time. The draft is left alone.
  template <class F>
  auto modify_committed(F change) const -> std::invoke_result_t<F&, T&> {
    // The coroutine keeps its own handle, so the layer outlives the change
    // whatever happens to this one. The change travels behind a pointer: g++ 12
    // destroys a closure passed by value into a coroutine twice.
    return run_modify(state_, std::make_shared<F>(std::move(change)));
  }

  boost::asio::awaitable<DraftEditGuard> wait_edit_slot() const { return EditSlot::wait(state_->edit_slot); }

  bool try_begin_edit() const { return state_->try_begin_edit(); }
  void end_edit() const { state_->end_edit(); }

  std::string_view layer_name() const requires NamedDraftRecord<T> { return T::kDraftLayerName; }

  // The layer as a transaction sees it.
  std::shared_ptr<DraftLayer> layer() const requires NamedDraftRecord<T> {
    return std::shared_ptr<DraftLayer>(state_, static_cast<draft_detail::NamedLayerState<T>*>(state_.get()));
  }

 private:
  static std::shared_ptr<draft_detail::LayerState<T>> make_state(T initial) {
    if constexpr (NamedDraftRecord<T>) {
      return std::make_shared<draft_detail::NamedLayerState<T>>(std::move(initial));
    } else {
      return std::make_shared<draft_detail::LayerState<T>>(std::move(initial));
    }
  }

  template <class F>
  static auto run_modify(std::shared_ptr<draft_detail::LayerState<T>> state, std::shared_ptr<F> change)
      -> std::invoke_result_t<F&, T&> {
    DraftEditGuard slot = co_await EditSlot::wait(state->edit_slot);
    std::shared_ptr<T> snapshot = state->committed_snapshot();
    std::shared_ptr<T> record = draft_detail::deep_copy(*snapshot);
    auto result = co_await (*change)(*record);
    if (!result.ok()) co_return result;
    if (!state->replace_committed_if(snapshot, std::move(record))) co_return optimistic_lock_error();
    co_return result;
  }

  std::shared_ptr<draft_detail::LayerState<T>> state_;
};
