#pragma once

#include <string>
#include <string_view>

#include "brookwend/level.hpp"
#include "brookwend/trace_recorder.hpp"

namespace brookwend {

// A traced stretch of work, recorded from construction to destruction when a
// trace recorder is in the pipeline and the filter admits it. Name, target
// and field names must outlive the program (call-site constants).
//   Span span("perform_profile_update", kLogModule, Level::Info);
//   span.record("uid", uid);   // the span's args in the trace
class Span {
 public:
  Span(std::string_view name, std::string_view target, Level level);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // Sets a field, replacing its earlier value; a span that is not recorded
  // keeps nothing.
  void record(std::string_view field, std::string value);

 private:
  chrome::TraceRecorder* recorder_ = nullptr;
  chrome::SpanId id_ = 0;
};

}  // namespace brookwend
