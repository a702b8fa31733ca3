#pragma once

#include <memory>

#include "error/result.hpp"

// Keeps the clipboard from being written while it lives, as another program
// holding it open does: a write meanwhile fails.
//
//   auto hold = platform::testing::ClipboardHold::take().value();
//   EXPECT_FALSE(platform::set_clipboard_text("x").ok());
namespace platform::testing {

class ClipboardHold {
 public:
  static Result<std::unique_ptr<ClipboardHold>> take();
  virtual ~ClipboardHold() = default;  // lets the clipboard go
};

}  // namespace platform::testing
