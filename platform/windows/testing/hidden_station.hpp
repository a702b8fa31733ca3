#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "platform/windows/handle.hpp"

// A program started on the desktop of a window station of the test's own
// that is not interactive, as a service's is: the program finds no desktop
// to show anything on and runs as it runs without one. Its standard input
// and output are pipes held here; its standard error is the test's.
namespace platform::windows_testing {

class HiddenStationProgram {
 public:
  static Result<HiddenStationProgram> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const std::vector<std::pair<std::string, std::string>>& env);

  HiddenStationProgram(HiddenStationProgram&&) noexcept = default;
  HiddenStationProgram& operator=(HiddenStationProgram&&) noexcept = default;
  // Ends the program if it still runs.
  ~HiddenStationProgram();

  std::uint32_t id() const { return id_; }
  void write_line(std::string line);
  // The next line the program wrote (without its line break), waiting up
  // to `limit`; none on time-out or once the program's output has ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Takes in what the program has written so far, kept for read_line: a
  // program writing to a full pipe waits, so every wait of a test pumps.
  void pump();
  // Closes the program's standard input: it sees the end of its input.
  void close_input() { input_.reset(); }
  // The exit code once the program has ended within `limit` (pumping).
  std::optional<std::uint32_t> wait(std::chrono::milliseconds limit);

 private:
  HiddenStationProgram() = default;

  windows_impl::Handle process_;
  windows_impl::Handle input_;
  windows_impl::Handle output_;
  std::uint32_t id_ = 0;
  std::string pending_;
};

// The window station's flags as the started programs see them
// (GetUserObjectInformationW with UOI_FLAGS): WSF_VISIBLE is clear.
Result<std::uint32_t> hidden_station_flags();

}  // namespace platform::windows_testing
