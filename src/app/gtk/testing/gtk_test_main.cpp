// The window tests' main. WebKit binds itself to the thread that first uses
// it and asserts on that binding when pages close; with the toolkit's loop on
// a thread other than the main one, that check failed under load. So the loop
// runs on the main thread, as in the program, and the tests beside it.
#include <gmock/gmock.h>

#include "app/gtk/testing/gtk_display.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  return app_testing::GtkDisplay::run_tests_beside_loop();
}
