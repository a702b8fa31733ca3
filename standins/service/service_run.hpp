#pragma once

#include <functional>

// One run of the stand-in service: it serves the service protocol on its
// pipe until asked to stop, SIGTERM or SIGINT comes, or its machine-wide
// folder is gone.
namespace service_standin {

// `ready`, when given, is called once the pipe is served, with the stop
// request (safe to call from any thread); the exit code comes back when the
// run has ended.
int run_service(const std::function<void(std::function<void()> stop)>& ready);

}  // namespace service_standin
