#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "yaml/value.hpp"

namespace manager::state {

// The security descriptor of the controller pipe: the current user,
// LocalSystem and the Administrators, nobody else.
std::string sidecar_pipe_sddl_for(std::string_view sid);
Result<std::string> sidecar_pipe_sddl();

// A kill-on-close job holding the process.
Result<platform::JobObject> create_sidecar_job(const platform::ChildProcess& process);

// Whether tun.enable is already false (tun a mapping holding it).
bool sidecar_tun_off(const yaml::Mapping& config);
// Sets tun.enable false (a missing or scalar tun becomes a mapping holding
// only that key); every other key stays in its place.
void disable_sidecar_tun(yaml::Mapping& config);

// The refusal of a second core, wrapped in the text for the user in the
// current language ("core.alreadyRunning"); any other error unchanged.
Error core_already_running_error(Error error);

// The core's arguments: data directory, runtime file and controller. The
// controller is the core's pipe option on Windows; elsewhere its Unix
// socket option with the socket that stands for the pipe.
Result<std::vector<std::string>> sidecar_arguments(const std::string& data_dir, const std::string& runtime_file,
                                                   const std::string& pipe_name);

}  // namespace manager::state
