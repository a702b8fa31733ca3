#include "platform/termination_watch.hpp"

#include <pthread.h>

#include <csignal>
#include <thread>

namespace platform {
namespace {

// SIGUSR2 ends the watch from its owner's thread.
sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, signal);
  return set;
}

}  // namespace

struct TerminationWatch::State {
  std::jthread watcher;
};

void block_termination_signals() {
  sigset_t set = termination_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The signals are blocked in every thread and taken here one by one.
TerminationWatch::TerminationWatch(std::function<void(Termination)> on_request) : state_(std::make_unique<State>()) {
  state_->watcher = std::jthread([on_request = std::move(on_request)] {
    sigset_t set = termination_signals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (signal == SIGUSR2) return;
      on_request(signal == SIGHUP ? Termination::SessionEnd : Termination::Quit);
    }
  });
}

TerminationWatch::~TerminationWatch() {
  pthread_kill(state_->watcher.native_handle(), SIGUSR2);
  state_->watcher.join();
}

}  // namespace platform
