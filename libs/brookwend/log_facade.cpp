#include "brookwend/log_facade.hpp"

#include <array>

#include "brookwend/pipeline.hpp"

namespace brookwend {

void log_record(const LogRecord& record) {
  // Only a trace recorder reads the event itself; the other layers take the
  // record as it is.
  if (Pipeline* p = installed(); p != nullptr && p->trace_recorder() == nullptr) {
    p->dispatch_record(record);
    return;
  }
  Metadata meta{"log event", record.target, record.level, std::nullopt, std::nullopt, std::nullopt};
  std::array<Field, 5> fields;
  std::size_t n = 0;
  fields[n++] = {kMessageField, record.message};
  fields[n++] = {kTargetField, record.target};
  if (record.module_path) fields[n++] = {kModulePathField, *record.module_path};
  if (record.file) fields[n++] = {kFileField, *record.file};
  if (record.line) fields[n++] = {kLineField, static_cast<std::uint64_t>(*record.line)};
  dispatch(Event{meta, std::span<const Field>(fields.data(), n)});
}

}  // namespace brookwend
