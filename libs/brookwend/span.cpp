/*
 * Reports a span to the installed pipeline's trace recorder; the constructor alone decides whether
 * it is recorded, and a null recorder makes record and the destructor do nothing.
 */
#include "brookwend/span.hpp"

#include <atomic>
#include <utility>

#include "brookwend/pipeline.hpp"

namespace brookwend {

namespace {
std::atomic<chrome::SpanId> g_next_span{1};
}  // namespace

Span::Span(std::string_view name, std::string_view target, Level level) {
  Pipeline* p = installed();
  if (!p || !p->trace_recorder() || !p->enabled(target, level)) return;
  recorder_ = p->trace_recorder();
  // Relaxed order is enough: the ids only have to differ.
  id_ = g_next_span.fetch_add(1, std::memory_order_relaxed);
  recorder_->on_new_span(id_, name, target);
}

void Span::record(std::string_view field, std::string value) {
  if (recorder_) recorder_->on_record(id_, field, std::move(value));
}

Span::~Span() {
  if (recorder_) recorder_->on_close(id_);
}

}  // namespace brookwend
