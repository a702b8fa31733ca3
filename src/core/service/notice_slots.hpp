#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

// The service link's one-shot notices for a front end that may not have
// been listening when they were raised: the repair flag (the service
// answered 1003) and the owner notice (the service answered 1012).
namespace service {

inline constexpr std::string_view kRepairRequiredStatus = "service_core::repair_required";
inline constexpr std::string_view kAppDataNotOwnedStatus = "service_core::app_data_not_owned";

class ServiceNotices {
 public:
  static ServiceNotices& global();

  void set_repair_required(bool required) { repair_.store(required); }
  // True at most once per setting: one exchange, so a notice raised at the
  // same moment is either returned now or kept for the next call.
  bool take_repair_notice() { return repair_.exchange(false); }

  // Replaces an older text that was not taken.
  void store_owner_notice(std::string text);
  std::optional<std::string> take_owner_notice();

 private:
  std::atomic<bool> repair_{false};
  std::mutex owner_lock_;
  std::optional<std::string> owner_notice_;
};

bool take_service_repair_notice();
std::optional<std::string> take_service_owner_notice();

}  // namespace service
