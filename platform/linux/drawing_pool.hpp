#pragma once

// Gives the drawing library's shared-memory pool back once a window is gone:
//   platform::gtk::release_drawing_pool_later();  // on the toolkit's loop, after a destroy
namespace platform::gtk {

// On the toolkit's thread.
void release_drawing_pool_later();

}  // namespace platform::gtk
