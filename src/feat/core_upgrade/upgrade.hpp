#pragma once

#include "error/result.hpp"
#include "runtime/task.hpp"

// The replacement of the managed core by the newest build of its channel.
//
//   QN_CO_TRY(bool upgraded, co_await core_upgrade::upgrade_core(force));
namespace core_upgrade {

// One upgrade at a time: a second waits for the first. False when the
// installed core already reports the latest version and `force` is false.
// The archive is used only when it comes over verified HTTPS, matches the
// digest published beside it (when one is), and its core answers -v with
// the expected version; a replaced core that leaves no core running is put
// back.
runtime::Task<Result<bool>> upgrade_core(bool force);

}  // namespace core_upgrade
