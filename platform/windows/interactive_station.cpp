#include "platform/windows/interactive_station.hpp"

#include <windows.h>

namespace platform::windows_impl {

bool interactive_station() {
  HWINSTA station = ::GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  return station && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace platform::windows_impl
