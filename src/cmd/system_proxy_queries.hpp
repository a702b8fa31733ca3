#pragma once

#include <string>

#include "error/result.hpp"
#include "record/table.hpp"
#include "runtime/task.hpp"

// What the front end reads of the operating system's proxy settings. Both
// wait for a system-proxy write or clear in flight, then read without a lock.
namespace cmd {

struct SystemProxy {
  bool enable = false;
  std::string server;  // host ":" port, also while the proxy is off
  std::string bypass;
  static const record::Table<SystemProxy>& record_table();
  bool operator==(const SystemProxy&) const = default;
};

struct AutoProxy {
  bool enable = false;  // AutoConfigURL exists and reads as text
  std::string url;
  static const record::Table<AutoProxy>& record_table();
  bool operator==(const AutoProxy&) const = default;
};

// Fail only when the Internet Settings key cannot be opened.
runtime::Task<Result<SystemProxy>> get_sys_proxy();
runtime::Task<Result<AutoProxy>> get_auto_proxy();

}  // namespace cmd
