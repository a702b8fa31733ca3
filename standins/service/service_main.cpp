// The stand-in service: serves the service protocol on its pipe and runs the
// core for its owner. On Windows the Service Control Manager starts and stops
// it; started by hand it runs in the foreground as on Linux.
#include "standins/service/service_run.hpp"
#ifdef _WIN32
#include "standins/service/service_dispatch.hpp"
#endif

int main() {
#ifdef _WIN32
  if (auto code = service_standin::run_dispatched()) return *code;
#endif
  return service_standin::run_service({});
}
