// The stand-in installer. Run by the client, it prepares the installation
// (the library's preparation mode); run elevated by that preparation, it
// installs the service and the approved cores, registers and starts it.
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/service_layout.hpp"
#include "standins/service/approved_cores.hpp"
#include "standins/service/service_control.hpp"

namespace {

namespace fs = std::filesystem;
namespace ipc = tarnwell_service_ipc;

struct InstallCore {
  fs::path staged;
  std::string sha256;
};

struct Installation {
  bool service = false;
  bool ensure_service = false;
  std::vector<InstallCore> cores;
};

Result<Installation> parse(const std::vector<std::string>& args) {
  Installation plan;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--install-service") {
      plan.service = true;
    } else if (args[i] == "--ensure-service") {
      plan.ensure_service = true;
    } else if (args[i] == "--install-core" && i + 3 < args.size() && args[i + 2] == "--sha256") {
      plan.cores.push_back(InstallCore{args[i + 1], args[i + 3]});
      i += 3;
    } else {
      return Error(fmt::format("unknown installation argument: {}", args[i]));
    }
  }
  return plan;
}

// Copies under a temporary name and renames, so a running program's file is
// replaced, not rewritten.
Status install_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  const fs::path temporary = to.string() + ".new";
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out) return Error(fmt::format("failed to copy {} to {}", from.string(), temporary.string()));
  }
  fs::permissions(temporary, fs::perms(0755), ec);
  if (!ec) fs::rename(temporary, to, ec);
  if (ec) return Error(fmt::format("failed to install {}: {}", to.string(), ec.message()));
  return {};
}

Status install_core(const ipc::ServiceLayout& layout, const InstallCore& core) {
  QN_TRY(auto digest, ipc::management::file_sha256(core.staged));
  if (digest != core.sha256) return Error(fmt::format("{} does not have the approved digest", core.staged.string()));
  const std::string name = service_standin::protocol_name_of(core.staged);
  QN_CHECK(install_file(core.staged, service_standin::installed_core_path(layout, name)));
  return service_standin::approve_core(layout, name, core.sha256);
}

Status install(const Installation& plan) {
  QN_TRY(auto layout, ipc::program_data_dir());
  for (const InstallCore& core : plan.cores) QN_CHECK(install_core(layout, core));
  if (plan.service) {
    QN_TRY(auto own, platform::current_exe_dir());
    const fs::path binary = layout.bin_dir() / service_standin::kServiceProgram;
    QN_CHECK(service_standin::stop_service());
    QN_CHECK(install_file(own / service_standin::kServiceProgram, binary));
    QN_CHECK(service_standin::register_service(binary));
  }
  if (plan.service || plan.ensure_service) QN_CHECK(service_standin::start_service());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto prepared = ipc::management::install_service_and_cores(args);
  if (!prepared.ok()) {
    fmt::print(stderr, "{:#}\n", prepared.error());
    return 1;
  }
  if (*prepared == ipc::management::Preparation::Done) return 0;
  auto plan = parse(args);
  Status installed = plan.ok() ? install(*plan) : Status(std::move(plan).error());
  if (!installed.ok()) {
    fmt::print(stderr, "{:#}\n", installed.error());
    return 1;
  }
  return 0;
}
