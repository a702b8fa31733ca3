#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace logging {

// The sidecar core's most recent output lines, oldest first, for the window.
class CoreLogBuffer {
 public:
  static constexpr std::size_t kCapacity = 100;

  CoreLogBuffer();

  // Adds the newest line, pushing out the oldest once full.
  void append(std::string line);
  void clear();
  // A copy of every held line, oldest first.
  std::vector<std::string> snapshot() const;

 private:
  // A plain mutex: with mingw's reader-writer lock a snapshot under Wine
  // once missed a line, and the window reads this rarely.
  mutable std::mutex lock_;
  std::vector<std::string> ring_;  // kCapacity slots, reserved up front
  std::size_t head_ = 0;           // slot of the oldest line
  std::size_t size_ = 0;
};

}  // namespace logging
