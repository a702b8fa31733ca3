#include <fmt/format.h>

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/logger.hpp"

namespace manager {
namespace {

std::string exit_text(const platform::ProcessExit& exit) {
  if (exit.code) return fmt::format("Process terminated with code: {}", *exit.code);
  if (exit.signal) return fmt::format("Process terminated by signal: {}", *exit.signal);
  return "Process terminated";
}

// Invalid UTF-8 sequences become U+FFFD, as the core log expects text.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    }
    if (valid && length > 1) {
      std::uint32_t cp = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMin[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace

runtime::Task<void> CoreLifecycleManager::watch_sidecar_exit(std::weak_ptr<CoreLifecycleManager> owner,
                                                             runtime::oneshot::Sender<bool> signal,
                                                             std::uint64_t generation, platform::ProcessEvents events) {
  std::optional<platform::ProcessExit> ended;
  while (!ended) {
    auto event = co_await events.next();
    if (!event) co_return;  // the stream was cut off: dropping the signal frees execution
    auto self = owner.lock();
    if (!self) co_return;
    if (auto* line = std::get_if<platform::OutputLine>(&*event)) {
      std::string text = utf8_lossy(line->bytes);
      logging::write_sidecar_line(logging::global(), logging::Level::Error, text);
      self->core_log_.append(std::move(text));
    } else if (auto* exit = std::get_if<platform::ProcessExit>(&*event)) {
      ended = *exit;
    }
  }
  (void)std::move(signal).send(true);
  auto self = owner.lock();
  if (!self) co_return;
  self->invalidate_readiness(generation);
  logging::write_sidecar_line(logging::global(), logging::Level::Info, exit_text(*ended));
  self->core_log_.clear();
  co_await self->clean_up_after_exit(generation);
}

runtime::Task<void> CoreLifecycleManager::clean_up_after_exit(std::uint64_t generation) {
  auto operation = co_await operation_lock_.lock();
  std::optional<SidecarRecord> record;
  {
    std::lock_guard guard(slot_lock_);
    if (sidecar_ && sidecar_->generation == generation && running_mode() == RunningMode::Sidecar) {
      record = std::exchange(sidecar_, std::nullopt);
    }
  }
  if (!record) co_return;
  record.reset();
  co_await options_.system_proxy->stop_guard();
  set_not_running();
}

}  // namespace manager
