#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "runtime/mpsc.hpp"
#include "runtime/task.hpp"

namespace task {

using CountdownToken = std::uintptr_t;

struct Start {
  CountdownToken token;
};
struct Cancel {};
using CountdownCommand = std::variant<Start, Cancel>;

// A one-shot timer driven by commands. Idle, an accepted Start arms the
// timer; while counting, further Starts are ignored (the timer is not
// restarted) and Cancel disarms it; when the timer ends the action runs with
// the token of the Start that armed it. The task ends when every sender of
// the command queue is gone, dropping a running timer.
struct Countdown {
  runtime::mpsc::Receiver<CountdownCommand> commands;
  // Works out the length at arming time (so the latest settings apply) and
  // waits that long.
  std::function<runtime::Task<void>()> timer;
  std::function<bool(CountdownToken)> accepts;
  std::function<runtime::Task<void>(CountdownToken)> action;

  // The countdown task; spawn it: runtime::spawn(std::move(countdown).run()).
  runtime::Task<void> run() &&;
};

}  // namespace task
