#pragma once

#include <atomic>
#include <memory>

#include "app/desktop.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace resolve {

// False until the start-up pipeline has run every step.
bool resolve_done();

// From the loaded configuration files to a started core: housekeeping,
// service detection, profile defaults, window, resource and DNS files, the
// runtime configuration, then the core start beside the deferred steps.
runtime::Task<void> init_pipeline(std::shared_ptr<app::Desktop> desktop);

// The steps the pipeline runs, in its order.
runtime::Task<Status> init_startup_script();
runtime::Task<void> init_service();
runtime::Task<Status> init_profile_defaults();
runtime::Task<void> disable_tun_without_service();
runtime::Task<Status> prepare_runtime_at_start();
runtime::Task<void> verify_runtime_at_start();
runtime::Task<void> init_core_manager();
runtime::Task<void> run_deferred_steps(std::shared_ptr<app::Desktop> desktop);

}  // namespace resolve
