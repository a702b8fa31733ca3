// The stand-in uninstaller: stops the service and removes its registration.
#include <cstdio>

#include <fmt/format.h>

#include "standins/service/service_control.hpp"

int main() {
  Status stopped = service_standin::stop_service();
  Status removed = stopped.ok() ? service_standin::unregister_service() : std::move(stopped);
  if (!removed.ok()) {
    fmt::print(stderr, "{:#}\n", removed.error());
    return 1;
  }
  return 0;
}
