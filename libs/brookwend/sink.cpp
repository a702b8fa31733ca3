#include "brookwend/sink.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "brookwend/bounded_queue.hpp"
#include "brookwend/field_collector.hpp"
#include "brookwend/thread_name.hpp"

namespace brookwend::sink {

namespace {

// One line, its target and text kept inside the queue slot when short: a
// text allocated by one thread and freed by another would have both meet on
// the allocator's shared locks. The fields are packed ahead of the text, so
// that a short line touches few cache lines of its slot; those cross over to
// the writer's core.
class Line {
 public:
  Line(Level level, std::optional<TimePoint> time, std::string_view target, std::string_view text)
      : level_(level),
        has_time_(time.has_value()),
        target_size_(static_cast<std::uint32_t>(target.size())),
        size_(static_cast<std::uint32_t>(target.size() + text.size())),
        time_(time ? time->time_since_epoch().count() : 0) {
    char* out = inline_;
    if (size_ > kInline) {
      heap_.reset(new char[size_]);
      out = heap_.get();
    }
    if (!target.empty()) std::memcpy(out, target.data(), target.size());
    if (!text.empty()) std::memcpy(out + target.size(), text.data(), text.size());
  }
  // A move copies only the bytes in use.
  Line(Line&& other) noexcept
      : level_(other.level_),
        has_time_(other.has_time_),
        target_size_(other.target_size_),
        size_(other.size_),
        time_(other.time_),
        heap_(std::move(other.heap_)) {
    if (size_ <= kInline) std::memcpy(inline_, other.inline_, size_);
  }

  Level level() const { return level_; }
  std::optional<TimePoint> time() const {
    return has_time_ ? std::optional<TimePoint>(TimePoint(TimePoint::duration(time_))) : std::nullopt;
  }
  std::string_view target() const { return std::string_view(data(), target_size_); }
  std::string_view text() const { return std::string_view(data() + target_size_, size_ - target_size_); }

 private:
  static constexpr std::size_t kInline = 232;
  const char* data() const { return size_ > kInline ? heap_.get() : inline_; }

  Level level_;
  bool has_time_;
  std::uint32_t target_size_;
  std::uint32_t size_;
  TimePoint::rep time_;
  std::unique_ptr<char[]> heap_;
  char inline_[kInline];
};
struct Flush {
  std::promise<void> reply;
};
struct Reset {
  FileWriterSettings settings;
  std::promise<std::optional<std::string>> reply;
};
using Message = std::variant<Line, Flush, Reset>;

}  // namespace

// The writer sleeps while there is little to do: a line wakes it only once
// lines pile up, so a steady trickle costs the producers no system call; the
// writer also looks on its own after kIdleWake.
constexpr std::size_t kWakeDepth = 256;
constexpr std::chrono::milliseconds kIdleWake{10};

struct Channel {
  explicit Channel(Timing t) : timing(t), queue(kQueueCapacity) {}

  // A line, built in its slot. There is no fence: a writer that goes to
  // sleep without seeing it looks again after kIdleWake, and lines wake it
  // only once they pile up anyway.
  bool try_send_line(Level level, std::optional<TimePoint> time, std::string_view target, std::string_view text) {
    if (closed.load(std::memory_order_acquire)) return false;
    if (!queue.try_emplace(std::in_place_type<Line>, level, time, target, text)) return false;
    if (sleeping.load(std::memory_order_relaxed) && queue.size_approx() >= kWakeDepth) wake_once();
    return true;
  }

  // A control message wakes the writer at once; the fence pairs with the one
  // in wait_for_work, so the writer either sees the message or is woken.
  bool try_send_control(Message& message) {
    if (closed.load(std::memory_order_acquire)) return false;
    if (!queue.try_push(message)) return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_relaxed)) wake_once();
    return true;
  }

  // One producer per sleep does the (locking) wake-up.
  void wake_once() {
    if (!wake_pending.exchange(true, std::memory_order_acq_rel)) wake();
  }

  // Taking the lock first means the writer is either before its emptiness
  // check or already waiting, so the notification is never lost.
  void wake() {
    { std::lock_guard lock(wait_mutex); }
    wake_cv.notify_one();
  }

  void wait_for_work() {
    std::unique_lock lock(wait_mutex);
    wake_pending.store(false, std::memory_order_relaxed);
    sleeping.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!queue.has_item() && !closed.load(std::memory_order_acquire)) wake_cv.wait_for(lock, kIdleWake);
    sleeping.store(false, std::memory_order_relaxed);
  }

  // Offers a control message until the deadline, retrying while full.
  bool send_control(Message& message) {
    auto deadline = std::chrono::steady_clock::now() + timing.deadline;
    for (;;) {
      if (try_send_control(message)) return true;
      if (closed.load(std::memory_order_acquire)) return false;
      if (!(std::chrono::steady_clock::now() + timing.retry < deadline)) return false;
      std::this_thread::sleep_for(timing.retry);
    }
  }

  Timing timing;
  BoundedQueue<Message> queue;
  std::atomic<std::size_t> senders{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> sleeping{false};
  std::atomic<bool> wake_pending{false};
  std::mutex wait_mutex;
  std::condition_variable wake_cv;
  // Counted apart by each thread's share, so that threads dropping lines
  // together do not fight over one counter.
  struct alignas(64) DropCount {
    std::atomic<std::uint64_t> n{0};
  };
  static constexpr std::size_t kDropShares = 16;
  std::array<DropCount, kDropShares> dropped;

  void count_drop() {
    static std::atomic<std::size_t> next_share{0};
    thread_local const std::size_t share = next_share.fetch_add(1, std::memory_order_relaxed) % kDropShares;
    dropped[share].n.fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t drops() const {
    std::uint64_t total = 0;
    for (const DropCount& d : dropped) total += d.n.load(std::memory_order_relaxed);
    return total;
  }
};

namespace {

// The file writer and the most verbose level it writes, owned by the writer
// thread.
struct Writer {
  std::unique_ptr<RollingFileWriter> file;
  FilterLevel level;
};

void handle_message(Writer& writer, Message& message) {
  if (auto* line = std::get_if<Line>(&message)) {
    if (!passes(line->level(), writer.level)) return;
    LogRecord record{line->level(), line->target(), std::nullopt, std::nullopt, std::nullopt, line->text()};
    (void)writer.file->write(record, line->time());
    return;
  }
  if (auto* flush = std::get_if<Flush>(&message)) {
    (void)writer.file->flush();
    flush->reply.set_value();
    return;
  }
  auto& reset = std::get<Reset>(message);
  auto result = writer.file->reset(std::move(reset.settings));
  writer.level = writer.file->max_level();
  reset.reply.set_value(result ? std::nullopt : std::optional<std::string>(result.error().chain()));
}

void run_writer(const std::shared_ptr<Channel>& channel, std::unique_ptr<RollingFileWriter> file) {
  set_thread_name("brookwend-writer");
  Writer writer{std::move(file), FilterLevel::Off};
  writer.level = writer.file->max_level();
  for (;;) {
    while (auto message = channel->queue.try_pop()) handle_message(writer, *message);
    if (channel->closed.load(std::memory_order_acquire) && !channel->queue.has_item()) break;
    channel->wait_for_work();
  }
  (void)writer.file->flush();
}

}  // namespace

LogSink::LogSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
  channel_->senders.fetch_add(1, std::memory_order_relaxed);
}

LogSink::LogSink(const LogSink& other) : LogSink(other.channel_) {}

LogSink& LogSink::operator=(const LogSink& other) {
  if (this == &other) return *this;
  other.channel_->senders.fetch_add(1, std::memory_order_relaxed);
  release();
  channel_ = other.channel_;
  return *this;
}

LogSink::~LogSink() { release(); }

void LogSink::release() {
  if (channel_->senders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  channel_->closed.store(true, std::memory_order_release);
  channel_->wake();
}

void LogSink::offer_line(Level level, std::string_view text, std::string_view target,
                         std::optional<TimePoint> time) const {
  if (!channel_->try_send_line(level, time, target, text)) channel_->count_drop();
}

bool LogSink::flush() const {
  std::promise<void> reply;
  std::future<void> answer = reply.get_future();
  Message message(Flush{std::move(reply)});
  if (!channel_->send_control(message)) return false;
  if (answer.wait_for(channel_->timing.deadline) != std::future_status::ready) return false;
  try {
    answer.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

Status LogSink::reset(FileWriterSettings settings) const {
  std::promise<std::optional<std::string>> reply;
  auto answer = reply.get_future();
  Message message(Reset{std::move(settings), std::move(reply)});
  if (!channel_->send_control(message)) return Error("log writer channel unavailable for reset");
  if (answer.wait_for(channel_->timing.deadline) != std::future_status::ready) {
    return Error("timed out waiting for log writer reset");
  }
  try {
    std::optional<std::string> failure = answer.get();
    if (failure) return Error(*failure);
    return {};
  } catch (const std::future_error&) {
    return Error("log writer channel unavailable for reset");
  }
}

std::uint64_t LogSink::dropped() const { return channel_->drops(); }

Result<Started> start(FileWriterSettings settings, Timing timing) {
  QN_TRY(auto writer, RollingFileWriter::open(std::move(settings)));
  auto channel = std::make_shared<Channel>(timing);
  try {
    std::thread(run_writer, channel, std::move(writer)).detach();
  } catch (const std::system_error& e) {
    return Error::from_exception(e, "failed to start the log writer thread");
  }
  LogSink layer(channel);
  LogSink handle(channel);
  return Started{std::move(layer), std::move(handle)};
}

void SinkLayer::on_event(const Event& event) {
  FieldCollector collector(false);
  collector.visit_all(event);
  on_collected(event.meta.level, collector.message ? std::string_view(*collector.message) : std::string_view(),
               collector.target ? std::string_view(*collector.target) : event.meta.target, event.time);
}

}  // namespace brookwend::sink
