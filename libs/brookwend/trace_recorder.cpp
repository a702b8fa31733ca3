/*
 * Turns span and event callbacks into comma-separated JSON records in one growing buffer, which
 * write_file wraps into a complete document. A span waits in spans_ from on_new_span, through any
 * on_record calls, until on_close makes one record of it with start and duration; an event becomes
 * a record at once. The public callbacks take mutex_ before they touch the shared maps, counter or
 * buffer, and thread_number and push_event rely on the caller holding it.
 */
#include "brookwend/trace_recorder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "brookwend/field_collector.hpp"
#include "brookwend/text.hpp"

namespace brookwend::chrome {

namespace {

std::string_view level_word(Level level) { return kLevelNames[static_cast<std::size_t>(level)]; }

void append_string(std::string& out, std::string_view key, std::string_view value) {
  fmt::format_to(std::back_inserter(out), "\"{}\":\"", key);
  json_escape(out, value);
  out += '"';
}

}  // namespace

void json_escape(std::string& out, std::string_view text) {
  for (char c : text) {
    // Bytes of a UTF-8 sequence can be negative as plain char and would then pass the test for
    // control bytes; as unsigned they go out unchanged.
    auto u = static_cast<unsigned char>(c);
    if (append_common_escape(out, c)) continue;
    if (u < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", u);
    } else {
      out += c;
    }
  }
}

TraceRecorder::TraceRecorder(std::filesystem::path path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

std::int64_t TraceRecorder::now_micros() const {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
  return us < 0 ? 0 : us;
}

// Gives small numbers from 1 in the order threads first show up; a thread already in the map keeps
// its number.
std::uint32_t TraceRecorder::thread_number() {
  auto [it, added] = threads_.try_emplace(std::this_thread::get_id(), next_thread_);
  if (added) ++next_thread_;
  return it->second;
}

void TraceRecorder::on_new_span(SpanId id, std::string_view name, std::string_view target) {
  std::lock_guard lock(mutex_);
  spans_[id] = OpenSpan{name, target, now_micros(), thread_number(), {}};
}

void TraceRecorder::on_record(SpanId id, std::string_view field, std::string value) {
  std::lock_guard lock(mutex_);
  auto it = spans_.find(id);
  if (it == spans_.end()) return;
  auto& fields = it->second.fields;
  for (auto& [name, held] : fields) {
    if (name != field) continue;
    held = std::move(value);
    return;
  }
  fields.emplace_back(field, std::move(value));
}

void TraceRecorder::on_close(SpanId id) {
  std::lock_guard lock(mutex_);
  auto it = spans_.find(id);
  if (it == spans_.end()) return;
  OpenSpan span = std::move(it->second);
  spans_.erase(it);
  std::int64_t end = now_micros();
  // The clock may be set back while a span is open: with start 500 and end 480 the duration is 0,
  // not -20.
  std::int64_t duration = end > span.start ? end - span.start : 0;
  std::string record = "{\"ph\":\"X\",";
  append_string(record, "name", span.name);
  record += ',';
  append_string(record, "cat", span.target);
  // In a format string a doubled brace prints as one, so this leaves args open; the plain "}}"
  // appended later closes args and the record.
  fmt::format_to(std::back_inserter(record), ",\"ts\":{},\"dur\":{},\"pid\":{},\"tid\":{},\"args\":{{", span.start,
                 duration, ::getpid(), span.thread);
  for (std::size_t i = 0; i < span.fields.size(); ++i) {
    if (i > 0) record += ',';
    append_string(record, span.fields[i].first, span.fields[i].second);
  }
  record += "}}";
  push_event(record);
}

void TraceRecorder::on_event(const Event& event) {
  // The fields are gathered before the lock is taken, so other threads don't wait on that work.
  FieldCollector collector(false);
  collector.visit_all(event);
  std::string name = collector.message ? std::move(*collector.message) : std::string(event.meta.name);
  std::string target = collector.target ? std::move(*collector.target) : std::string(event.meta.target);
  std::lock_guard lock(mutex_);
  std::uint32_t thread = thread_number();
  std::int64_t ts = now_micros();
  std::string record = "{\"ph\":\"i\",\"scope\":\"t\",";
  append_string(record, "name", name);
  record += ',';
  append_string(record, "cat", target);
  record += ',';
  append_string(record, "level", level_word(event.meta.level));
  fmt::format_to(std::back_inserter(record), ",\"ts\":{},\"pid\":{},\"tid\":{},\"args\":{{}}}}", ts, ::getpid(),
                 thread);
  push_event(record);
}

// Spans and events share the one count. The comma goes in front of a record, except the first, so
// buffer_ is valid array content at any moment.
void TraceRecorder::push_event(const std::string& record) {
  if (count_ >= kEventCap) {
    truncated_ = true;
    return;
  }
  if (!buffer_.empty()) buffer_ += ',';
  buffer_ += record;
  ++count_;
}

void TraceRecorder::write_file() {
  std::lock_guard lock(mutex_);
  // The buffer is not cleared, so each call rewrites the file with the whole trace so far; spans
  // still open are not in it.
  std::string text = "{\"traceEvents\":[" + buffer_ + "]";
  if (truncated_) text += ",\"metadata\":{\"note\":\"brookwend: event cap reached, trace truncated\"}";
  text += '}';
  // A stream opens the path by its own characters, wide ones on Windows.
  errno = 0;
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what the stream still holds, so the check after it also catches a failure of
  // that last write.
  file.close();
  if (file) return;
  // Taken before the formatting below, which may change errno.
  const int code = errno;
  std::string line =
      fmt::format("brookwend: failed to write chrome trace to {}: {}\n", path_.string(), std::strerror(code));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace brookwend::chrome
