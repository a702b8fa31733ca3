#include "brookwend/pipeline.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "brookwend/early_records.hpp"
#include "brookwend/field_collector.hpp"
#include "brookwend/line_format.hpp"

namespace brookwend {

// A filter with a number no other filter of the process has, so that a
// verdict kept for it is never taken for one of a later filter.
struct NumberedFilter {
  EnvFilter filter;
  std::uint64_t number;
};

// The swappable filter. Filters are immutable and kept until the pipeline
// ends, so events read the current one with a single atomic load.
struct FilterSlot {
  explicit FilterSlot(EnvFilter first) { replace(std::move(first)); }

  const NumberedFilter& current() const { return *current_.load(std::memory_order_acquire); }

  void replace(EnvFilter filter) {
    static std::atomic<std::uint64_t> next_number{1};
    std::lock_guard lock(mutex_);
    all_.push_back(std::make_unique<NumberedFilter>(
        NumberedFilter{std::move(filter), next_number.fetch_add(1, std::memory_order_relaxed)}));
    current_.store(all_.back().get(), std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<NumberedFilter>> all_;
  std::atomic<const NumberedFilter*> current_{nullptr};
};

// The trace recorder's place in the pipeline, filled at most once.
struct TraceSlot {
  chrome::TraceRecorder* get() const { return recorder_.load(std::memory_order_acquire); }

  void place(std::shared_ptr<chrome::TraceRecorder> recorder) {
    std::lock_guard lock(mutex_);
    if (owner_) return;
    owner_ = std::move(recorder);
    recorder_.store(owner_.get(), std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<chrome::TraceRecorder> owner_;
  std::atomic<chrome::TraceRecorder*> recorder_{nullptr};
};

struct Builder {
  static Handle handle(std::optional<sink::LogSink> sink, std::weak_ptr<FilterSlot> filter,
                       filter::Directives directives, std::shared_ptr<TraceSlot> trace) {
    Handle h;
    h.sink_ = std::move(sink);
    h.filter_ = std::move(filter);
    h.env_directives_ = std::move(directives);
    h.trace_recorder_ = std::move(trace);
    return h;
  }
};

namespace {

std::atomic<Pipeline*> g_installed{nullptr};

// Guards installation and the records kept until then.
struct Installation {
  std::mutex mutex;
  std::shared_ptr<Pipeline> owner;
  EarlyRecords early;
};

Installation& installation() {
  static Installation* inst = new Installation();  // lives as long as any thread may log
  return *inst;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string line = fmt::format("brookwend: failed to write log line: {}\n", std::strerror(errno));
      (void)!::write(2, line.data(), line.size());
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Standard output on the null device shows nothing whatever is written to
// it, so its lines are not even made.
bool discards_everything(int fd) {
  struct stat output {};
  struct stat null_device {};
  if (::fstat(fd, &output) != 0 || ::stat("/dev/null", &null_device) != 0) return false;
  return S_ISCHR(output.st_mode) && output.st_rdev == null_device.st_rdev;
}

}  // namespace

Status Handle::set_level(FilterLevel level) {
  auto slot = filter_.lock();
  if (!slot) return Error("failed to reload tracing filter: the log pipeline is gone");
  slot->replace(filter::build_filter(level, *env_directives_));
  return {};
}

void Handle::flush() {
  if (sink_) (void)sink_->flush();
  if (auto* recorder = trace_recorder_->get()) recorder->write_file();
}

void Handle::place_trace_recorder(std::shared_ptr<chrome::TraceRecorder> recorder) {
  trace_recorder_->place(std::move(recorder));
}

Pipeline::Pipeline(std::shared_ptr<FilterSlot> filter, int console_fd, const Clock& clock,
                   std::optional<sink::SinkLayer> sink_layer, std::shared_ptr<TraceSlot> trace)
    : filter_(std::move(filter)),
      console_fd_(console_fd),
      console_discards_(discards_everything(console_fd)),
      clock_(clock),
      sink_layer_(std::move(sink_layer)),
      trace_(std::move(trace)) {}

Pipeline::~Pipeline() = default;

namespace {

// The verdict for the target a thread asked about last: calls name a few
// constant targets ("app" above all), and every log call asks twice.
struct TargetVerdict {
  static constexpr std::size_t kRoom = 48;
  std::uint64_t filter = 0;
  std::size_t size = 0;
  char target[kRoom];
  // The most verbose level let through.
  FilterLevel level = FilterLevel::Off;

  bool holds(const NumberedFilter& f, std::string_view t) const {
    return filter == f.number && size == t.size() && std::memcmp(target, t.data(), size) == 0;
  }
  void keep(const NumberedFilter& f, std::string_view t) {
    filter = f.number;
    size = t.size();
    if (!t.empty()) std::memcpy(target, t.data(), t.size());
    level = FilterLevel::Off;
    for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
      if (f.filter.enabled(t, l)) level = as_filter(l);
    }
  }
};
// Kept per thread, so trivially destructible (see write_console_line).
static_assert(std::is_trivially_destructible_v<TargetVerdict>);

}  // namespace

bool Pipeline::enabled(std::string_view target, Level level) const {
  const NumberedFilter& current = filter_->current();
  if (!passes(level, current.filter.max_level())) return false;
  if (target.size() > TargetVerdict::kRoom) return current.filter.enabled(target, level);
  thread_local TargetVerdict last;
  if (!last.holds(current, target)) last.keep(current, target);
  return passes(level, last.level);
}

chrome::TraceRecorder* Pipeline::trace_recorder() const { return trace_->get(); }

namespace {

// A record as the facade bridges it (log_record): the message as text, then
// the origin fields once each, texts and a line within 32 bits. Its fields
// are read in place, as the collector would read them; any other event goes
// through the collector.
struct PlainFields {
  std::string_view message;
  std::optional<std::string_view> target;
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
};

std::optional<PlainFields> plain_fields(const Event& event) {
  if (event.fields.empty() || event.fields[0].name != kMessageField) return std::nullopt;
  const auto* message = std::get_if<std::string_view>(&event.fields[0].value);
  if (message == nullptr) return std::nullopt;
  PlainFields plain{*message, {}, {}, {}, {}};
  for (const Field& field : event.fields.subspan(1)) {
    if (field.name == kLineField) {
      const auto* number = std::get_if<std::uint64_t>(&field.value);
      if (number == nullptr || *number > UINT32_MAX || plain.line) return std::nullopt;
      plain.line = static_cast<std::uint32_t>(*number);
      continue;
    }
    const auto* text = std::get_if<std::string_view>(&field.value);
    std::optional<std::string_view>* slot = field.name == kTargetField       ? &plain.target
                                            : field.name == kModulePathField ? &plain.module_path
                                            : field.name == kFileField       ? &plain.file
                                                                             : nullptr;
    if (text == nullptr || slot == nullptr || *slot) return std::nullopt;
    *slot = *text;
  }
  return plain;
}

}  // namespace

void Pipeline::dispatch(const Event& event) {
  if (!enabled(event.meta.target, event.meta.level)) return;
  // Both lines carry the time of the call: the file's writer formats later.
  const TimePoint at = event.time.value_or(clock_.now());
  LogRecord record;
  record.level = event.meta.level;
  // The layers differ only in whether they want the source fields, so one
  // collection serves the console and then the sink.
  if (std::optional<PlainFields> plain = plain_fields(event)) {
    record.target = plain->target.value_or(event.meta.target);
    record.module_path = plain->module_path ? plain->module_path : event.meta.module_path;
    record.file = plain->file ? plain->file : event.meta.file;
    record.line = plain->line ? plain->line : event.meta.line;
    record.message = plain->message;
    write_line(at, record);
  } else {
    FieldCollector collector(true);
    collector.visit_all(event);
    record.target = collector.target ? std::string_view(*collector.target) : event.meta.target;
    record.module_path =
        collector.module_path ? std::optional<std::string_view>(*collector.module_path) : event.meta.module_path;
    record.file = collector.file ? std::optional<std::string_view>(*collector.file) : event.meta.file;
    record.line = collector.line ? collector.line : event.meta.line;
    record.message = collector.message ? std::string_view(*collector.message) : std::string_view();
    write_line(at, record);
  }
  if (auto* recorder = trace_->get()) recorder->on_event(event);
}

void Pipeline::dispatch_record(const LogRecord& record) {
  if (!enabled(record.target, record.level)) return;
  write_line(clock_.now(), record);
}

void Pipeline::write_line(TimePoint at, const LogRecord& record) {
  if (!console_discards_) write_console_line(at, record);
  if (sink_layer_) sink_layer_->on_collected(record.level, record.message, record.target, at);
}

void Pipeline::write_console_line(TimePoint at, const LogRecord& record) {
  // On the stack, not per thread: with mingw's emulated thread-locals a
  // thread-local's destructor runs after its storage is freed. Lines up to
  // the buffer's inline size take no allocation.
  LineBuffer out;
  Now now(clock_, at);
  format_console_line(out, now, record);
  out.push_back('\n');
  write_all(console_fd_, std::string_view(out.data(), out.size()));
}

Result<Built> build(Options options, const Environment& environment) {
  std::optional<std::string_view> env_value;
  if (environment.env_value) env_value = *environment.env_value;
  auto directives = std::make_shared<const std::vector<filter::Directive>>(filter::parse_directives(env_value));
  FilterLevel default_level = filter::bare_level(env_value).value_or(options.default_level);
  auto slot = std::make_shared<FilterSlot>(filter::build_filter(default_level, *directives));

  std::optional<sink::LogSink> handle_sink;
  std::optional<sink::SinkLayer> layer;
  if (options.sink) {
    QN_TRY(auto started, sink::start(std::move(*options.sink), environment.sink_timing));
    handle_sink.emplace(started.handle);
    layer.emplace(started.layer);
  }
  auto trace = std::make_shared<TraceSlot>();
  auto pipeline = std::make_shared<Pipeline>(slot, environment.console_fd, *environment.clock, std::move(layer), trace);
  return Built{pipeline, Builder::handle(std::move(handle_sink), slot, directives, trace)};
}

Result<Handle> init(Options options) {
  Environment environment;
  environment.env_value = filter::read_env();
  QN_TRY(auto built, build(std::move(options), environment));
  return install(std::move(built));
}

Result<Handle> install(Built built) {
  Installation& inst = installation();
  std::deque<OwnedEvent> early;
  {
    std::lock_guard lock(inst.mutex);
    if (inst.owner) {
      return Error("global tracing subscriber already set: a global default trace dispatcher has already been set");
    }
    inst.owner = built.pipeline;
    g_installed.store(built.pipeline.get(), std::memory_order_release);
    early = inst.early.take();
  }
  for (const OwnedEvent& e : early) e.replay([&](const Event& event) { built.pipeline->dispatch(event); });
  return std::move(built.handle);
}

Pipeline* installed() { return g_installed.load(std::memory_order_acquire); }

bool enabled(std::string_view target, Level level) {
  Pipeline* p = installed();
  return p ? p->enabled(target, level) : true;
}

void dispatch(const Event& event) {
  if (Pipeline* p = installed()) {
    p->dispatch(event);
    return;
  }
  Installation& inst = installation();
  std::unique_lock lock(inst.mutex);
  if (Pipeline* p = installed()) {
    lock.unlock();
    p->dispatch(event);
    return;
  }
  inst.early.keep(event);
}

}  // namespace brookwend
