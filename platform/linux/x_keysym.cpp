#include "platform/linux/x_keysym.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

namespace platform {

unsigned long keysym_of(std::uint32_t key) {
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70);
  switch (key) {
    case 0x20:
      return XK_space;
    case 0x0D:
      return XK_Return;
    case 0x09:
      return XK_Tab;
    case 0x1B:
      return XK_Escape;
    case 0x08:
      return XK_BackSpace;
    case 0x2E:
      return XK_Delete;
    case 0x2D:
      return XK_Insert;
    case 0x24:
      return XK_Home;
    case 0x23:
      return XK_End;
    case 0x21:
      return XK_Page_Up;
    case 0x22:
      return XK_Page_Down;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    default:
      return NoSymbol;
  }
}

}  // namespace platform
