#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"
#include "record/enum.hpp"
#include "service-ipc/tagged_enum.hpp"

// The outcomes and states the service reports. All but ServiceLifecycleState
// are internally tagged (see tagged_enum.hpp); each type names its variant in
// `kind` and keeps the data of the variants that carry some beside it.
namespace tarnwell_service_ipc {

struct CoreAvailability {
  enum class Kind { Ready, Missing, Rejected, DigestMismatch };
  Kind kind = Kind::Ready;
  std::string reason;  // Rejected

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  // Compact JSON, "state" first.
  void write_json(std::string& out) const;
  bool operator==(const CoreAvailability&) const = default;
};

struct ProxyApplyOutcome {
  enum class Kind { NotRequested, Applied, DirectFallback };
  Kind kind = Kind::NotRequested;
  std::string message;  // DirectFallback

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  bool operator==(const ProxyApplyOutcome&) const = default;
};

struct StageRejection {
  enum class Kind { CoreNotRunning, CorePathChanged, RuntimeUnwritable, CoreRestarted };
  Kind kind = Kind::CoreNotRunning;
  std::string detail;  // RuntimeUnwritable

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  bool operator==(const StageRejection&) const = default;
};

struct StageRuntimeOutcome {
  enum class Kind { Staged, RestartRequired };
  Kind kind = Kind::Staged;
  std::string config_path;  // Staged
  StageRejection reason;    // RestartRequired

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  bool operator==(const StageRuntimeOutcome&) const = default;
};

struct RuntimeFileOutcome {
  enum class Kind { Chunk, Absent };
  Kind kind = Kind::Absent;
  std::string hex;                        // Chunk: the chunk's bytes
  std::uint64_t len = 0;                  // Chunk: the whole file's length
  std::optional<std::uint64_t> mtime_ns;  // Chunk

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  bool operator==(const RuntimeFileOutcome&) const = default;
};

// A bare name, or {"Name": null}.
enum class ServiceLifecycleState { Starting, Running, RecoveringCore, RecoveringIpc, Fatal };
const record::EnumSpec<ServiceLifecycleState>& record_enum(ServiceLifecycleState);

}  // namespace tarnwell_service_ipc
