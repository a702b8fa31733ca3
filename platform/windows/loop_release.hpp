#pragma once

#include <memory>
#include <utility>

#include "platform/windows/com_object.hpp"
#include "platform/windows/ui_loop.hpp"

// WebView2 objects belong to the loop thread that made them: their last
// reference is dropped there, whichever thread lets go of the holder.
//   release_on_loop(std::move(environment_));
namespace platform::webview2 {

// Drops `object`'s reference on the loop thread, at once when called
// there. Once the loop has ended its apartment is gone, and the reference
// is dropped here.
template <class T>
void release_on_loop(Com<T> object) {
  if (!object) return;
  if (ui::on_loop_thread()) return;
  auto held = std::make_shared<Com<T>>(std::move(object));
  ui::invoke([held] { held->reset(); });
}

}  // namespace platform::webview2
