#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <string_view>
#include <vector>

#include "error/result.hpp"

// A test's certificate authority in one of the system's Root stores, as an
// administrator or the user would trust it, for the length of a scope:
//   QN_TRY(auto trusted, TrustedRoot::add(authority.ca_pem(), RootStore::CurrentUser));
namespace platform::windows_testing {

enum class RootStore { CurrentUser, LocalMachine };

class TrustedRoot {
 public:
  // The first certificate of the PEM text.
  static Result<TrustedRoot> add(std::string_view pem, RootStore store);
  TrustedRoot(TrustedRoot&& other) noexcept;
  TrustedRoot& operator=(TrustedRoot&&) = delete;
  TrustedRoot(const TrustedRoot&) = delete;
  // Takes the certificate out of the store again.
  ~TrustedRoot();

 private:
  TrustedRoot(std::vector<BYTE> der, DWORD location) : der_(std::move(der)), location_(location) {}
  std::vector<BYTE> der_;
  DWORD location_ = 0;
};

}  // namespace platform::windows_testing
