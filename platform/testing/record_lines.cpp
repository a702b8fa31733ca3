/*
 * Polls a file that another program may still be writing: each pass reads it again from the start,
 * until enough newline-ended lines are there or the bound has passed.
 */
#include "platform/testing/record_lines.hpp"

#include <fstream>
#include <thread>

namespace platform::testing {
namespace {

std::vector<std::string> whole_lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  // A line still being written has no end yet.
  while (std::getline(in, line) && !in.eof()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> record_lines(const std::filesystem::path& file, std::size_t count,
                                      std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    std::vector<std::string> lines = whole_lines(file);
    // The file is read before the clock, so a bound of zero still gives one look. A missing file
    // counts as no lines.
    if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace platform::testing
