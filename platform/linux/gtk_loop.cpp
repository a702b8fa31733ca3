/*
 * Carries closures from other threads to the thread that opened the display. A job enters a locked
 * queue, and drain, handed to the default main context, takes the whole queue and runs it in
 * order. invoke waits on the job's promise, while post returns at once. When the loop ends, run
 * closes the queue and answers waiting jobs with false, so no caller stays blocked.
 */
#include "platform/linux/gtk_loop.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::gtk {
namespace {

struct Job {
  std::function<void()> body;
  std::promise<bool> done;
  bool waited = false;
};

struct LoopState {
  std::mutex lock;
  std::deque<std::shared_ptr<Job>> queue;
  bool ended = false;
  bool quit_requested = false;
  std::thread::id loop_thread;
};

LoopState& state() {
  static LoopState loop;
  return loop;
}

gboolean drain(gpointer) {
  std::deque<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard guard(state().lock);
    // Taken out under the lock but run without it, because a job may itself call invoke or post,
    // which lock the same mutex.
    jobs.swap(state().queue);
  }
  for (auto& job : jobs) {
    job->body();
    if (job->waited) job->done.set_value(true);
  }
  return G_SOURCE_REMOVE;
}

// False when the loop has ended.
bool enqueue(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard guard(state().lock);
    // Checked under the lock that run() holds to set it, so a job is either refused here or found
    // by run()'s final swap.
    if (state().ended) return false;
    state().queue.push_back(job);
  }
  g_main_context_invoke(nullptr, drain, nullptr);
  return true;
}

}  // namespace

bool open_display() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  std::lock_guard guard(state().lock);
  state().loop_thread = std::this_thread::get_id();
  return true;
}

bool on_loop_thread() {
  std::lock_guard guard(state().lock);
  return state().loop_thread == std::this_thread::get_id();
}

bool invoke(std::function<void()> job) {
  // Waiting here for a queued job would block the very thread that has to run it.
  if (on_loop_thread()) {
    job();
    return true;
  }
  auto queued = std::make_shared<Job>(Job{std::move(job), {}, true});
  std::future<bool> done = queued->done.get_future();
  if (!enqueue(queued)) return false;
  return done.get();
}

bool post(std::function<void()> job) { return enqueue(std::make_shared<Job>(Job{std::move(job), {}, false})); }

void run() {
  bool quit_early = false;
  {
    std::lock_guard guard(state().lock);
    quit_early = state().quit_requested;
  }
  if (!quit_early) gtk_main();
  std::deque<std::shared_ptr<Job>> refused;
  {
    std::lock_guard guard(state().lock);
    state().ended = true;
    refused.swap(state().queue);
  }
  for (auto& job : refused)
    if (job->waited) job->done.set_value(false);
}

// A quit asked before the loop runs is remembered; one asked while it runs
// goes in as an idle source, which only the running loop dispatches.
void quit() {
  {
    std::lock_guard guard(state().lock);
    state().quit_requested = true;
  }
  g_idle_add(
      [](gpointer) -> gboolean {
        // gtk_main_quit is valid only inside a running main loop.
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace platform::gtk
