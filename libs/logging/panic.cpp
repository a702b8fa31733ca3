/*
 * Records a fatal failure in the log before the process dies. The terminate handler turns the
 * current exception into text, log_panic writes and flushes it through the global Logger, and the
 * process then aborts.
 */
#include "logging/panic.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "logging/logger.hpp"

namespace logging {

namespace {

constexpr std::string_view kLogModule = "tarnwell_logging";

// C++ exceptions carry no throw site, so a terminate names none.
[[noreturn]] void on_terminate() {
  log_panic(PanicInfo{panic_text(std::current_exception()), "<unknown>", 0});
  // A terminate handler must not return.
  std::abort();
}

}  // namespace

void log_panic(const PanicInfo& info) {
  std::string_view text = info.text ? std::string_view(*info.text) : std::string_view("Unknown panic payload");
  QN_LOG_ERROR(LogCategory::System, "Panic occurred at {}:{}: {}", info.file, info.line, text);
  flush(global());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::optional<std::string> panic_text(const std::exception_ptr& payload) {
  // std::terminate can run with no exception in flight, and rethrowing a null pointer is
  // undefined.
  if (!payload) return std::nullopt;
  try {
    // An exception_ptr can't be inspected directly, so its type is found by rethrowing.
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return std::string(s);
  } catch (...) {
    return std::nullopt;
  }
}

void install_panic_handler() { std::set_terminate(on_terminate); }

}  // namespace logging
