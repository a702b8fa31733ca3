#include "brookwend/sink.hpp"

#include <future>
#include <thread>
#include <variant>

#include "brookwend/bounded_queue.hpp"
#include "brookwend/field_collector.hpp"
#include "brookwend/thread_name.hpp"

namespace brookwend::sink {

namespace {

struct Line {
  Level level;
  std::string text;
  std::string target;
  std::optional<TimePoint> time;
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

struct Channel {
  explicit Channel(Timing t) : timing(t), queue(kQueueCapacity) {}

  // Lock-free for producers; the writer is woken only when it sleeps.
  bool try_send(Message& message) {
    if (closed.load(std::memory_order_acquire)) return false;
    if (!queue.try_push(message)) return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_relaxed)) wake();
    return true;
  }

  void wake() {
    signal.fetch_add(1, std::memory_order_release);
    signal.notify_one();
  }

  // Offers a control message until the deadline, retrying while full.
  bool send_control(Message& message) {
    auto deadline = std::chrono::steady_clock::now() + timing.deadline;
    for (;;) {
      if (try_send(message)) return true;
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
  std::atomic<std::uint32_t> signal{0};
  std::atomic<std::uint64_t> dropped{0};
};

namespace {

void handle_message(RollingFileWriter& writer, Message& message) {
  if (auto* line = std::get_if<Line>(&message)) {
    if (!passes(line->level, writer.max_level())) return;
    LogRecord record{line->level, line->target, std::nullopt, std::nullopt, std::nullopt, line->text};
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
    std::uint32_t seen = channel->signal.load(std::memory_order_acquire);
    channel->sleeping.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!channel->queue.has_item() && !channel->closed.load(std::memory_order_acquire)) channel->signal.wait(seen);
    channel->sleeping.store(false, std::memory_order_relaxed);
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

void LogSink::offer_line(Level level, std::string text, std::string target, std::optional<TimePoint> time) const {
  Message message(Line{level, std::move(text), std::move(target), time});
  if (!channel_->try_send(message)) channel_->dropped.fetch_add(1, std::memory_order_relaxed);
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
  std::string target = collector.target ? std::move(*collector.target) : std::string(event.meta.target);
  sink_.offer_line(event.meta.level, collector.message.value_or(std::string()), std::move(target), event.time);
}

}  // namespace brookwend::sink
