#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "error/result.hpp"

// What the desktop was asked to open (folders, files and addresses of the
// given types), one line each in order, as the platform's opener received it:
// the desktop stand-in's record and an xdg-open on the search path here; on
// Windows a handler program registered for them in the shell's classes.
//
//   auto record = platform::testing::OpenedRecord::start({"yaml"}).value();
//   ... platform::open_file(profile) ...
//   EXPECT_EQ(record->lines(1), std::vector<std::string>{profile.string()});
namespace platform::testing {

class OpenedRecord {
 public:
  // extensions: the file types handed to the opener, without the dot;
  // schemes: the addresses' schemes (folders are always recorded).
  static Result<std::unique_ptr<OpenedRecord>> start(const std::vector<std::string>& extensions,
                                                     const std::vector<std::string>& schemes = {});
  virtual ~OpenedRecord() = default;  // the opener is the desktop's again

  // The lines so far once there are at least `count`, or once `bound` has
  // passed: handlers run apart from the program, so lines come late.
  virtual std::vector<std::string> lines(std::size_t count,
                                         std::chrono::milliseconds bound = std::chrono::seconds(60)) const = 0;
};

}  // namespace platform::testing
