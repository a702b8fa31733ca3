#pragma once

#include <source_location>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "brookwend/level.hpp"
#include "error/error.hpp"
#include "brookwend/log_facade.hpp"
#include "brookwend/pipeline.hpp"
#include "logging/log_category.hpp"

// Every log call names a level and a category; its record has the target
// "app", the module path `kLogModule` found where the call is written (each
// module declares one, e.g.
//   constexpr std::string_view kLogModule = "app_lib::core::lightweight";
// inside its namespace or source file), and the call's source position.
//
//   QN_LOG_INFO(LogCategory::Core, "core started on {}", pipe);
//   QN_LOG(level, LogCategory::Config, "...");
//   QN_LOG_FAILURE(LogCategory::Config, error);   // "[[Config]] <error chain>"
//
// The message is the category's tag, one blank and the formatted text. URLs
// must pass help::mask_url (or help::mask_urls_in_text) before they reach a
// call: the logger writes messages as given.
namespace logging {

using Level = brookwend::Level;

inline constexpr std::string_view kAppTarget = "app";

bool enabled(Level level);
bool enabled_for(std::string_view target, Level level);

namespace detail {

void emit(Level level, std::string_view target, std::string_view module_path, const std::source_location& where,
          fmt::memory_buffer& message);

template <class... Args>
void log(Level level, LogCategory category, std::string_view module_path, const std::source_location& where,
         fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer message;
  message.append(tag(category));
  message.push_back(' ');
  fmt::format_to(fmt::appender(message), format, std::forward<Args>(args)...);
  emit(level, kAppTarget, module_path, where, message);
}

template <class... Args>
void log_to(Level level, std::string_view target, std::string_view module_path, const std::source_location& where,
            fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer message;
  fmt::format_to(fmt::appender(message), format, std::forward<Args>(args)...);
  emit(level, target, module_path, where, message);
}

// An error value's text: an Error shows its whole chain of context.
template <class E>
void log_failure(LogCategory category, std::string_view module_path, const std::source_location& where,
                 const E& error) {
  fmt::memory_buffer message;
  if constexpr (std::is_same_v<std::decay_t<E>, Error>) {
    fmt::format_to(fmt::appender(message), "[{}] {:#}", category, error);
  } else {
    fmt::format_to(fmt::appender(message), "[{}] {}", category, error);
  }
  emit(Level::Error, kAppTarget, module_path, where, message);
}

}  // namespace detail
}  // namespace logging

#define QN_LOG(level, category, ...)                                                                     \
  do {                                                                                                   \
    if (::logging::enabled(level))                                                                       \
      ::logging::detail::log(level, category, kLogModule, std::source_location::current(), __VA_ARGS__); \
  } while (0)

#define QN_LOG_ERROR(category, ...) QN_LOG(::logging::Level::Error, category, __VA_ARGS__)
#define QN_LOG_WARN(category, ...) QN_LOG(::logging::Level::Warn, category, __VA_ARGS__)
#define QN_LOG_INFO(category, ...) QN_LOG(::logging::Level::Info, category, __VA_ARGS__)
#define QN_LOG_DEBUG(category, ...) QN_LOG(::logging::Level::Debug, category, __VA_ARGS__)
#define QN_LOG_TRACE(category, ...) QN_LOG(::logging::Level::Trace, category, __VA_ARGS__)

// The error form: level Error, message "[" tag "] " and the error's text.
#define QN_LOG_FAILURE(category, error)                                                             \
  do {                                                                                              \
    if (::logging::enabled(::logging::Level::Error))                                                \
      ::logging::detail::log_failure(category, kLogModule, std::source_location::current(), error); \
  } while (0)

// Records of code that logs under its own target and no category (the
// core-control plugin logs under its module path).
#define QN_LOG_TARGET(level, target, ...)                                                                 \
  do {                                                                                                    \
    if (::logging::enabled_for(target, level))                                                            \
      ::logging::detail::log_to(level, target, kLogModule, std::source_location::current(), __VA_ARGS__); \
  } while (0)
