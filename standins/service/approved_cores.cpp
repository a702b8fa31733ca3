/*
 * Keeps a JSON map from a core's protocol name to its approved digest, and checks installed files
 * against it. Approving reads the map, changes one entry and replaces the file; inspecting reads
 * it afresh on each call, so no state is held in memory. File names drop the ".exe" that protocol
 * names carry.
 */
#include "standins/service/approved_cores.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "json/decode.hpp"
#include "json/writer.hpp"
#include "service-ipc/management.hpp"

namespace service_standin {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kExe = ".exe";

fs::path approvals_path(const tarnwell_service_ipc::ServiceLayout& layout) {
  return layout.root / "approved-cores.json";
}

json::JsonObject load(const tarnwell_service_ipc::ServiceLayout& layout) {
  std::ifstream in(approvals_path(layout));
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  // A missing or unreadable file counts as no approvals, so inspect_core then reports every core
  // as missing.
  if (!parsed.ok() || !parsed->is_object()) return {};
  return parsed->as_object();
}

}  // namespace

std::string core_file_name(std::string_view protocol_name) {
  if (protocol_name.ends_with(kExe)) protocol_name.remove_suffix(kExe.size());
  return std::string(protocol_name);
}

std::string protocol_name_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (!name.ends_with(kExe)) name += kExe;
  return name;
}

fs::path installed_core_path(const tarnwell_service_ipc::ServiceLayout& layout, std::string_view name) {
  return layout.cores_dir() / core_file_name(name);
}

Status approve_core(const tarnwell_service_ipc::ServiceLayout& layout, std::string_view name, std::string_view sha256) {
  json::JsonObject approvals = load(layout);
  // Approving a name again replaces its digest; other entries are kept.
  approvals[name] = sha256;
  const fs::path path = approvals_path(layout);
  // In the same folder as the target, so the rename replaces the file in one step and a reader
  // sees the old map or the new one.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << json::to_text(json::JsonValue(approvals));
    if (!out) return Error("failed to write the approved cores");
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) return Error::from_os(ec.value(), "failed to replace the approved cores");
  return {};
}

tarnwell_service_ipc::CoreAvailability inspect_core(const tarnwell_service_ipc::ServiceLayout& layout,
                                                    std::string_view name) {
  using tarnwell_service_ipc::CoreAvailability;
  const json::JsonObject approvals = load(layout);
  const auto* approved = approvals.if_contains(name);
  if (approved == nullptr || !approved->is_string()) return CoreAvailability{CoreAvailability::Kind::Missing, ""};
  // Hashed on every call, so a file changed after its approval is noticed.
  auto digest = tarnwell_service_ipc::management::file_sha256(installed_core_path(layout, name));
  if (!digest.ok()) return CoreAvailability{CoreAvailability::Kind::Missing, ""};
  // Compared as plain text, so the approved digest must be written the way file_sha256 writes it,
  // letter case included.
  if (*digest != approved->as_string()) return CoreAvailability{CoreAvailability::Kind::DigestMismatch, ""};
  return CoreAvailability{};
}

}  // namespace service_standin
