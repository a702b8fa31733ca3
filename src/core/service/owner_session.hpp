#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "error/result.hpp"
#include "service-ipc/request_bodies.hpp"

// The owner session the service granted this client, with what the service
// could do when it granted it. Every request that must prove ownership
// takes its proof from here; the slot is locked only to copy in or out.
//
//   service::store_owner_session({proof, true, true, true});
//   auto proof = service::owner_session();  // or "service owner session is not active"
namespace service {

using tarnwell_service_ipc::OwnerSessionProof;

struct OwnerSession {
  std::shared_ptr<const OwnerSessionProof> session;
  bool supports_staging = false;
  bool supports_provider_sync = false;
  bool supports_runtime_file = false;
};

std::optional<OwnerSession> stored_owner_session();
Result<std::shared_ptr<const OwnerSessionProof>> owner_session();
// A session is stored and it may stage runtimes.
bool owner_session_active();
void store_owner_session(OwnerSession session);
void clear_owner_session();

}  // namespace service
