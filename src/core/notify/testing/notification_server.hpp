/*
 * Runs a notification server as a child process and reads back the calls it logs, one JSON object
 * per line. The constructor spawns the child with its output on a pipe and waits for a ready line;
 * the wait functions then poll the log file until enough calls are there or time runs out. Check
 * ready() before relying on the server, because a failed start is reported only there. The
 * destructor ends the child and deletes the log.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

extern char** environ;

namespace desktop::testing {

// The recording notification server (standins/notification_server) as a
// process on the session bus the test runs under, for its lifetime. Its
// calls come back as the JSON objects it wrote.
class NotificationServer {
 public:
  explicit NotificationServer(bool refuse = false) {
    // The process id separates parallel test processes, the counter separates servers within one
    // process.
    log_ = std::filesystem::temp_directory_path() /
           ("quenor-notifications-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()) + ".jsonl");
    // A file left by an earlier process with the same id would otherwise show up as calls.
    std::filesystem::remove(log_);
    int out[2];
    // Without a pipe nothing is spawned: pid_ stays 0, ready() is false and the destructor has no
    // process to end.
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = QUENOR_NOTIFICATION_STANDIN;
    std::string log = log_.string();
    // argv holds raw pointers into program, log and refusing, so these strings must live until
    // posix_spawn returns. The list has to end with a null pointer.
    std::vector<char*> argv{program.data(), log.data()};
    std::string refusing = "--refuse";
    if (refuse) argv.push_back(refusing.data());
    argv.push_back(nullptr);
    // The pid is not to be relied on after a failed spawn; 0 marks that there is no child to
    // signal or wait for.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now. If the child dies early, the read sees end of file
    // and fails at once instead of waiting for the deadline.
    ready_ = pid_ != 0 && read_ready(out[0]);
    ::close(out[0]);
  }
  // Waiting after the signal reaps the child and ensures that it has stopped writing before the
  // log is removed.
  ~NotificationServer() {
    if (pid_ != 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(log_);
  }
  // A copy would signal the same process and remove the same log a second time.
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // The server owns the notification name.
  bool ready() const { return ready_; }

  // Every call so far, once `count` have been written or `limit` has passed.
  std::vector<boost::json::object> wait_for(std::size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads once before looking at the clock, so a zero limit still returns what is there. The
    // result may hold more or fewer than `count` calls.
    std::vector<boost::json::object> lines = calls();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = calls();
    }
    return lines;
  }
  // The Notify calls among them.
  std::vector<boost::json::object> wait_for_notify(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<boost::json::object> notes;
    do {
      // calls() reads the whole log again each round; without the reset, earlier calls would be
      // counted twice.
      notes.clear();
      for (boost::json::object& call : calls()) {
        if (call.at("method") == "Notify") notes.push_back(std::move(call));
      }
      if (notes.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return notes;
  }

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
  static bool read_ready(int fd) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      // Waits in slices of 100 ms, so the deadline is checked even if the child stays silent.
      pollfd wanted{fd, POLLIN, 0};
      if (::poll(&wanted, 1, 100) <= 0) continue;
      char buffer[64];
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) return false;
      // A read may end anywhere, for example "rea" and then "dy\n", so the pieces are joined
      // before the search.
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen.find("ready\n") != std::string::npos;
  }
  std::vector<boost::json::object> calls() const {
    std::vector<boost::json::object> lines;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      boost::system::error_code failed;
      boost::json::value value = boost::json::parse(line, failed);
      // A line that is only partly written fails to parse and is skipped; a later poll picks it up
      // once it is complete.
      if (!failed && value.is_object()) lines.push_back(value.as_object());
    }
    return lines;
  }

  std::filesystem::path log_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace desktop::testing
