#include "brookwend/sink.hpp"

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

// A line's text, kept inside the queue slot when short: a text allocated by
// one thread and freed by another would have both meet on the allocator's
// shared locks.
class LineText {
 public:
  explicit LineText(std::string_view text) : size_(text.size()) {
    if (size_ > kInline) {
      heap_ = std::string(text);
      return;
    }
    if (size_ > 0) std::memcpy(inline_, text.data(), size_);
  }
  // A move copies only the bytes in use: the slot goes to the writer's
  // core, and each cache line of it that was written crosses over.
  LineText(LineText&& other) noexcept : size_(other.size_), heap_(std::move(other.heap_)) {
    if (size_ <= kInline) std::memcpy(inline_, other.inline_, size_);
  }
  std::string_view view() const { return size_ > kInline ? std::string_view(heap_) : std::string_view(inline_, size_); }

 private:
  static constexpr std::size_t kInline = 232;
  std::size_t size_;
  std::string heap_;
  char inline_[kInline];
};

// The text last, so that a short line fills the start of its slot only.
struct Line {
  Level level;
  std::optional<TimePoint> time;
  std::string target;
  LineText text;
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

  // Lock-free for lines; a control message also wakes the writer at once.
  bool try_send(Message& message, bool urgent) {
    if (closed.load(std::memory_order_acquire)) return false;
    if (!queue.try_push(message)) return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping.load(std::memory_order_relaxed)) return true;
    if (!urgent && queue.size_approx() < kWakeDepth) return true;
    // One producer per sleep does the (locking) wake-up.
    if (!wake_pending.exchange(true, std::memory_order_acq_rel)) wake();
    return true;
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
      if (try_send(message, true)) return true;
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
  std::atomic<std::uint64_t> dropped{0};
};

namespace {

void handle_message(RollingFileWriter& writer, Message& message) {
  if (auto* line = std::get_if<Line>(&message)) {
    if (!passes(line->level, writer.max_level())) return;
    LogRecord record{line->level, line->target, std::nullopt, std::nullopt, std::nullopt, line->text.view()};
    (void)writer.write(record, line->time);
    return;
  }
  if (auto* flush = std::get_if<Flush>(&message)) {
    (void)writer.flush();
    flush->reply.set_value();
    return;
  }
  auto& reset = std::get<Reset>(message);
  auto result = writer.reset(std::move(reset.settings));
  reset.reply.set_value(result ? std::nullopt : std::optional<std::string>(result.error().chain()));
}

void run_writer(const std::shared_ptr<Channel>& channel, std::unique_ptr<RollingFileWriter> writer) {
  set_thread_name("brookwend-writer");
  for (;;) {
    while (auto message = channel->queue.try_pop()) handle_message(*writer, *message);
    if (channel->closed.load(std::memory_order_acquire) && !channel->queue.has_item()) break;
    channel->wait_for_work();
  }
  (void)writer->flush();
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
  Message message(Line{level, time, std::string(target), LineText(text)});
  if (!channel_->try_send(message, false)) channel_->dropped.fetch_add(1, std::memory_order_relaxed);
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

std::uint64_t LogSink::dropped() const { return channel_->dropped.load(std::memory_order_relaxed); }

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
  on_collected(event, collector.message, collector.target, event.time);
}

void SinkLayer::on_collected(const Event& event, std::optional<std::string_view> message,
                             std::optional<std::string_view> target, std::optional<TimePoint> at) {
  sink_.offer_line(event.meta.level, message.value_or(std::string_view()), target.value_or(event.meta.target), at);
}

}  // namespace brookwend::sink
