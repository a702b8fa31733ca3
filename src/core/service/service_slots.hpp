#pragma once

// Empties every process-wide slot of the service link (owner session,
// fallback and owner notices, repair flag), so one process can run one test
// after another; the monitor trigger keeps its counter, which only grows.
namespace service {

void reset_service_slots();

}  // namespace service
