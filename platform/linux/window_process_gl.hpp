#pragma once

// Keeps the GL driver out of the process that shows the webviews:
//   platform::gtk::keep_gl_out_of_window_process();  // before the first web context
// The webviews' own processes, started later, keep theirs.
namespace platform::gtk {

// Once per process, before any GL call of the toolkit's.
void keep_gl_out_of_window_process();

}  // namespace platform::gtk
