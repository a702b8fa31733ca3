#include "core/manager/lifecycle/sidecar_helpers.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "platform/pipe_name.hpp"
#include "utils/owner_identity.hpp"

namespace manager::state {

std::string sidecar_pipe_sddl_for(std::string_view sid) {
  return fmt::format("D:P(A;;GA;;;{})(A;;GA;;;SY)(A;;GA;;;BA)", sid);
}

Result<std::string> sidecar_pipe_sddl() {
  QN_TRY(auto identity, owner_identity::process_user_sid());
  if (auto* windows = std::get_if<tarnwell_service_ipc::WindowsOwner>(&identity.value)) {
    return sidecar_pipe_sddl_for(windows->sid);
  }
  return Error("failed to read process SID");
}

Result<platform::JobObject> create_sidecar_job(const platform::ChildProcess& process) {
  auto job = platform::JobObject::create();
  if (!job.ok()) return std::move(job).error().context("CreateJobObjectW failed");
  auto assigned = job->assign(process);
  if (!assigned.ok()) return std::move(assigned).error().context("AssignProcessToJobObject failed");
  return std::move(job).value();
}

bool sidecar_tun_off(const yaml::Mapping& config) {
  const yaml::YamlValue* tun = config.find("tun");
  if (tun == nullptr || !tun->is_mapping()) return false;
  const yaml::YamlValue* enable = tun->as_mapping().find("enable");
  return enable != nullptr && enable->is_bool() && !enable->as_bool();
}

void disable_sidecar_tun(yaml::Mapping& config) {
  yaml::YamlValue* tun = config.find("tun");
  if (tun == nullptr) {
    config.insert(yaml::YamlValue("tun"), yaml::YamlValue(yaml::Mapping()));
    tun = config.find("tun");
  } else if (!tun->is_mapping()) {
    *tun = yaml::YamlValue(yaml::Mapping());
  }
  tun->as_mapping().insert(yaml::YamlValue("enable"), yaml::YamlValue(false));
}

Error core_already_running_error(Error error) {
  const std::string& own = error.message();
  constexpr std::string_view kStart = "process kestrin-mihomo";
  constexpr std::string_view kEnd = "; refusing a second core";
  bool refused = own.size() >= kStart.size() + kEnd.size() && own.starts_with(kStart) && own.ends_with(kEnd);
  if (!refused) return error;
  return std::move(error).context(std::string(i18n::translate("core.alreadyRunning")));
}

Result<std::vector<std::string>> sidecar_arguments(const std::string& data_dir, const std::string& runtime_file,
                                                   const std::string& pipe_name) {
#if defined(_WIN32)
  return std::vector<std::string>{"-d", data_dir, "-f", runtime_file, "-ext-ctl-pipe", pipe_name};
#else
  QN_TRY(auto socket, platform::pipe_path(pipe_name));
  return std::vector<std::string>{"-d", data_dir, "-f", runtime_file, "-ext-ctl-unix", socket.string()};
#endif
}

}  // namespace manager::state
