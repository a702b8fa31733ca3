#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error/result.hpp"

// Answers the message boxes this process shows, as a user at the desktop
// would: a thread of its own finds each box (a top-level "#32770" window of
// this process once it is visible), reads it as the screen shows it and
// presses the next button it was given, or the box's default button when it
// has none left.
//   platform::windows_testing::MessageBoxAnswerer boxes({IDYES});
//   int pressed = platform::message_box(params);
//   auto shown = boxes.wait_for(1, std::chrono::seconds(60));
namespace platform::windows_testing {

struct ShownButton {
  int id = 0;
  std::string text;
  bool operator==(const ShownButton&) const = default;
};

struct ShownBox {
  std::string title;
  std::string text;
  std::vector<ShownButton> buttons;
  // The button shown as the default, which Enter presses: Wine's box marks
  // it as the default push button but leaves DM_GETDEFID at IDOK, a button
  // a Yes/No box hides. 0 when it has none.
  int default_button = 0;
  // GetWindow(GW_OWNER) as a number; 0 when it has no owner.
  std::uint64_t owner = 0;
  // The icon its icon control shows (STM_GETICON); 0 when it shows none.
  std::uint64_t icon = 0;
  // Whether it was the foreground window when it was read.
  bool foreground = false;
  int pressed = 0;
};

class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(std::vector<int> answers = {});
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
  ~MessageBoxAnswerer();  // stops answering

  // The boxes answered so far, once there are at least `count`, waiting up
  // to `limit` for them.
  Result<std::vector<ShownBox>> wait_for(std::size_t count, std::chrono::milliseconds limit);

 private:
  void watch();
  void answer_waiting();
  void answer(void* box);

  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::deque<int> answers_;
  std::vector<void*> answered_;
  std::vector<ShownBox> shown_;
  std::thread watcher_;
};

}  // namespace platform::windows_testing
