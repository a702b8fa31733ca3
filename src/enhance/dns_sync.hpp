#pragma once

#include <memory>
#include <string_view>

#include "config/iruntime.hpp"
#include "config/kestrin/kestrin.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"
#include "task/triggered_task.hpp"

namespace dns {

inline constexpr std::string_view kOverrideAutoDisabledStatus = "dns_override::auto_disabled";

// Brings the settings' entry for the record's profile in line with what the
// build decided; true when the entry changed. Leaves settings that changed
// since the build alone.
bool update_override_entry(const RuntimeDnsOverride& decided, IKestrin& settings);

// Under the update lock: writes the committed runtime record's override
// decision back into the settings, tells the front end when an override was
// switched off, and saves the settings. Fails when the settings layer is
// busy or cannot be saved.
runtime::Task<Status> sync_override_state();

// The long-lived task that runs sync_override_state on each request of
// `signal` and logs its failure.
task::TriggeredTask make_dns_sync_task(std::shared_ptr<task::TriggerSignal> signal);

// Starts the process's DNS sync task on the calling runtime; later calls do
// nothing. Requests made before it starts wait for it.
void start_dns_sync_task();

// Asks the DNS sync task for a run, as after each newly committed runtime
// record. Never waits.
void request_override_sync();

// True once after the synchronisation switched an override off.
bool take_dns_override_notice();

}  // namespace dns
