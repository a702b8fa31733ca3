#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <stdlib.h>
#endif

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace platform::testing {

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh directory with a short path (socket paths are limited), removed
// with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    auto base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
      auto candidate = base / ("qnp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        break;
      }
    }
#else
    std::string pattern = "/tmp/qnp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every platform test gets its own data, state and runtime folders.
class PlatformEnvTest : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedEnv home_{"HOME", (root_.path() / "home").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  ScopedEnv state_{"XDG_STATE_HOME", (root_.path() / "state").string()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.path() / "run").string()};
  ScopedEnv platform_root_{"QUENOR_PLATFORM_ROOT", (root_.path() / "platform").string()};
};

// Runs the coroutine on the context until it finishes, within a bound.
inline void run(boost::asio::io_context& io, boost::asio::awaitable<void> task,
                std::chrono::seconds limit = std::chrono::seconds(10)) {
  bool done = false;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    failure = e;
    done = true;
    io.stop();
  });
  io.restart();
  io.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  ASSERT_TRUE(done) << "the coroutine did not finish in time";
}

// Whether the process behind the handle (a pidfd here, a process HANDLE in
// its int form on Windows) ends within the bound.
inline bool ends_within(int handle, std::chrono::milliseconds limit) {
#ifdef _WIN32
  return ::WaitForSingleObject(::LongToHandle(handle), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
#else
  pollfd entry{handle, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
#endif
}

}  // namespace platform::testing
