#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The WinINet and RAS stand-in as tests drive it (all under the platform
// root of the test): the call log, the phone book and the fault hook.
//
//   sysproxy::testing::set_phone_book({"vpn-a", "vpn-b"});
//   sysproxy::testing::fail_calls("2 5");   // the 2nd call fails with ERROR_ACCESS_DENIED
//   auto calls = sysproxy::testing::calls();  // "InternetSetOptionW\t75\tLAN\tflags=3\t..."
namespace sysproxy::testing {

struct Call {
  std::uint64_t index = 0;
  std::string text;  // the call and its arguments, tab-separated
  std::uint32_t code = 0;
};

std::vector<Call> calls();
// The texts of the calls that succeeded.
std::vector<std::string> successful_calls();
void clear_calls();
void set_phone_book(const std::vector<std::string>& names);
// Lines "N CODE" or "N+ CODE", counted in the call log from 1.
void fail_calls(const std::string& spec);
void clear_faults();

}  // namespace sysproxy::testing
