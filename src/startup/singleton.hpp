#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "platform/user_file.hpp"
#include "runtime/task.hpp"
#include "startup/local_server.hpp"

// The single-instance guard: the first start of the user takes the lock
// file, reserves the local server's port and writes the instance record;
// a later start hands its request over to it and ends.
namespace server {

// True when a running instance accepted this start's request (the process
// then exits with 0); false when this process is the first instance and its
// local server runs. `first_argument` is the first command-line argument
// after the program path.
runtime::Task<Result<bool>> app_init(std::shared_ptr<ServerHooks> hooks, std::optional<std::string> first_argument);
runtime::Task<Result<bool>> check_singleton(std::shared_ptr<ServerHooks> hooks,
                                            std::optional<std::string> first_argument);

Result<platform::UserFile> open_singleton_lock(const std::filesystem::path& lock_path);
// True when locked now, false when another process holds the lock.
Result<bool> try_lock_singleton(platform::UserFile& lock);

// One attempt of the hand-over loop.
enum class HandoverOutcome { Locked, HandedOver };
runtime::Task<Result<HandoverOutcome>> handover_attempt(std::chrono::steady_clock::time_point deadline,
                                                        platform::UserFile& lock,
                                                        const std::filesystem::path& record_path,
                                                        const std::optional<std::string>& first_argument);

}  // namespace server
