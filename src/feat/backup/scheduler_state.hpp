#pragma once

#include <cstdint>
#include <mutex>

#include "runtime/watch.hpp"

namespace auto_backup {

// Why an automatic backup runs: 0 the scheduler's period, 1 a merge file
// was saved, 2 a script file was saved; 255 stands for none pending.
inline constexpr std::uint8_t kTriggerScheduled = 0;
inline constexpr std::uint8_t kTriggerMerge = 1;
inline constexpr std::uint8_t kTriggerScript = 2;
inline constexpr std::uint8_t kNoTrigger = 255;

// The change switch: off, on, or not yet set before the settings first
// reached the scheduler.
enum class ChangeSwitch : std::uint8_t { Off = 0, On = 1, Unset = 2 };

// The shared state of the automatic backup, created on first use and kept
// for the process; every field is read and written under `lock`.
struct SchedulerState {
  std::mutex lock;
  std::uint64_t interval_hours = 24;
  bool schedule_enabled = false;
  ChangeSwitch on_change = ChangeSwitch::Unset;
  std::uint8_t pending_change = kNoTrigger;
  std::uint8_t early_change = kNoTrigger;  // a change that came while the switch was unset
  // Every scheduler task that waits subscribes; send() wakes them all.
  runtime::watch::Sender<std::uint64_t> wake{0};
  std::uint64_t wakes = 0;
};

SchedulerState& scheduler_state();

}  // namespace auto_backup
