#pragma once

#include <string_view>

#include "brookwend/level.hpp"
#include "brookwend/trace_recorder.hpp"

namespace brookwend {

// A traced stretch of work, recorded from construction to destruction when a
// trace recorder is in the pipeline and the filter admits it. Name and target
// must outlive the program (call-site constants).
class Span {
 public:
  Span(std::string_view name, std::string_view target, Level level);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  chrome::TraceRecorder* recorder_ = nullptr;
  chrome::SpanId id_ = 0;
};

}  // namespace brookwend
