#pragma once

namespace manager {

class CoreManager;

// Holds the update flag; ending it clears the flag on every way out.
class UpdateGuard {
 public:
  explicit UpdateGuard(CoreManager& manager) : manager_(&manager) {}
  UpdateGuard(UpdateGuard&& other) noexcept : manager_(other.manager_) { other.manager_ = nullptr; }
  UpdateGuard& operator=(UpdateGuard&&) = delete;
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;
  ~UpdateGuard();

 private:
  CoreManager* manager_;
};

}  // namespace manager
