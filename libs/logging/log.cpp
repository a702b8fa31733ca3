#include "logging/log.hpp"

namespace logging {

bool enabled(Level level) { return brookwend::enabled(kAppTarget, level); }

bool enabled_for(std::string_view target, Level level) { return brookwend::enabled(target, level); }

namespace detail {

void emit(Level level, std::string_view target, std::string_view module_path, const std::source_location& where,
          fmt::memory_buffer& message) {
  brookwend::log_record(brookwend::LogRecord{level, target, module_path, std::string_view(where.file_name()),
                                             where.line(), std::string_view(message.data(), message.size())});
}

}  // namespace detail
}  // namespace logging
