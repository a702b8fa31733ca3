#include "app/gtk/testing/tray_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace app_testing {
namespace {

constexpr auto kAnswerLimit = std::chrono::seconds(10);

// The next line from `fd`, waiting up to `limit`; nothing on time-out or end.
std::optional<std::string> next_line(int fd, std::string& buffer, std::chrono::milliseconds limit) {
  // One deadline for the whole line: however many pieces it arrives in, the waits together stay
  // within `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Text left over from an earlier read is used first. With "a\nb" in the buffer, "a" is
    // returned and "b" stays as the start of the next line.
    const std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{fd, POLLIN, 0};
    // Reached on a time-out and on an interrupted wait alike; the deadline check above decides
    // whether to go on.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

const boost::json::array* items_of(const boost::json::object& level) {
  const boost::json::value* items = level.if_contains("items");
  return items != nullptr && items->is_array() ? &items->as_array() : nullptr;
}

}  // namespace

TrayHost::TrayHost() {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates do not inherit close-on-exec, so the host keeps its two ends as stdin and
  // stdout while the original descriptors close when it starts.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string program = QUENOR_TRAY_HOST_STANDIN;
  char* argv[] = {program.data(), nullptr};
  // Zero stands for "no child" in the ready check and in the destructor.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_host_ = in[1];
  from_host_ = out[0];
  // A host that has gone answers a command with an error, not the signal.
  ::signal(SIGPIPE, SIG_IGN);
  ready_ = pid_ != 0 && next_line(from_host_, buffer_, kAnswerLimit) == "ready";
}

TrayHost::~TrayHost() {
  if (to_host_ >= 0) ::close(to_host_);
  if (from_host_ >= 0) ::close(from_host_);
  // Needed because kill with pid 0 would signal the test's own process group.
  if (pid_ == 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

boost::json::object TrayHost::ask(const std::string& command) {
  const std::string line = command + "\n";
  if (::write(to_host_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return {{"error", "the host took no command"}};
  std::optional<std::string> answer = next_line(from_host_, buffer_, kAnswerLimit);
  if (!answer) return {{"error", "the host did not answer"}};
  boost::system::error_code failed;
  boost::json::value value = boost::json::parse(*answer, failed);
  if (failed || !value.is_object()) return {{"error", "the host answered " + *answer}};
  return std::move(value.as_object());
}

boost::json::object TrayHost::item() { return ask("item"); }
boost::json::object TrayHost::menu() { return ask("menu"); }
boost::json::object TrayHost::click(std::int64_t id) { return ask("click " + std::to_string(id)); }

const boost::json::object* TrayHost::entry(const boost::json::object& menu, const std::vector<std::string>& path) {
  const boost::json::object* level = &menu;
  for (const std::string& text : path) {
    const boost::json::array* items = items_of(*level);
    if (items == nullptr) return nullptr;
    const boost::json::object* next = nullptr;
    for (const boost::json::value& item : *items) {
      const boost::json::value* shown = item.is_object() ? item.as_object().if_contains("text") : nullptr;
      // The search does not stop at a match, so among entries with the same text the last one
      // wins.
      if (shown != nullptr && shown->is_string() && shown->as_string() == text) next = &item.as_object();
    }
    if (next == nullptr) return nullptr;
    level = next;
  }
  // An empty path names no entry, so it gives null rather than the menu itself.
  return level == &menu ? nullptr : level;
}

std::optional<std::int64_t> TrayHost::find(const boost::json::object& menu, const std::vector<std::string>& path) {
  const boost::json::object* found = entry(menu, path);
  if (found == nullptr) return std::nullopt;
  // An entry without an "id" makes at() throw; nullopt is kept for a path that leads nowhere.
  return found->at("id").to_number<std::int64_t>();
}

}  // namespace app_testing
