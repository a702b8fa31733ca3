// The stand-in core's entry: the core's flags, -v and -t, then the run mode
// with the control API, the inbound listeners and the signals.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "mihomo_standin/api.hpp"
#include "mihomo_standin/command_line.hpp"
#include "mihomo_standin/controller.hpp"
#include "mihomo_standin/engine.hpp"
#include "mihomo_standin/faults.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace standin;

namespace {

#if defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "amd64";
#endif
#ifdef _WIN32
constexpr const char* kOs = "windows";
// The user's home as Go's os.UserHomeDir finds it on Windows.
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kOs = "linux";
constexpr const char* kHomeVariable = "HOME";
#endif

// Where the configuration text comes from; a reload goes back to the same source.
enum class SourceKind { file, stdin_text, base64 };

struct Source {
  SourceKind kind = SourceKind::file;
  fs::path path;  // the file, or <home>/config.yaml for the other kinds
  std::string base64;
};

// Prints at any log level and ends the process with status 1, so code after a failed check can
// count on the checked value.
[[noreturn]] void fatal(Log& log, const std::string& message) {
  log.write(Level::fatal, message);
  std::exit(1);
}

fs::path default_home() {
  const char* home = std::getenv(kHomeVariable);
  fs::path dir = fs::path(home ? home : "/") / ".config" / "mihomo";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG directory is used only while ~/.config/mihomo does not exist. If neither applies, the
  // missing directory is returned, and read_source creates it for a file source.
  if (!fs::exists(dir) && xdg && *xdg) return fs::path(xdg) / "mihomo";
  return dir;
}

Result<std::string> decode_base64(const std::string& text) {
  // Four characters decode to three bytes; 8 characters get 8 / 4 * 3 + 3 = 9 bytes of room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) return Error("illegal base64 data");
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" yields n = 3 with two padding
  // characters, so 3 - 2 = 1 byte is kept, "M".
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The home and a missing config are created for file sources only.
Result<std::string> read_source(Log& log, const Source& source, const fs::path& home) {
  if (source.kind == SourceKind::base64) return decode_base64(source.base64);
  if (source.kind == SourceKind::stdin_text) {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return text;
  }
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) fatal(log, fmt::format("Initial configuration directory error: {}", ec.message()));
  if (!fs::exists(source.path)) {
    // The temporary stream closes at the end of this statement, so the text is on file before
    // read_config_file opens it.
    std::ofstream(source.path) << "mixed-port: 7890";
    log.info("Can't find config, create a initial config file");
  }
  return read_config_file(source.path);
}

// Shared by the test mode, the start and the reload, which differ in how they take a failure:
// run_test returns 1, the start exits, and a reload keeps the running configuration.
Result<CoreConfig> load(Log& log, const Source& source, const fs::path& home) {
  QN_TRY(auto text, read_source(log, source, home));
  return parse_logged(log, text, home);
}

int run_test(Log& log, const Source& source, const fs::path& home) {
  auto config = load(log, source, home);
  if (config.ok()) {
    std::printf("configuration file %s test is successful\n", source.path.string().c_str());
    return 0;
  }
  log.error(config.error().message());
  // For the other kinds source.path is just the default location, so the failure line leaves it
  // out.
  if (source.kind == SourceKind::file) {
    std::printf("configuration file %s test failed\n", source.path.string().c_str());
  } else {
    std::printf("configuration test failed\n");
  }
  return 1;
}

// A non-empty option beats the configuration. It has to be applied again on each reload, because
// the freshly parsed settings know nothing of the command line.
void apply_overrides(const Options& options, Settings& settings) {
  if (!options.ext_ctl.empty()) settings.external_controller = options.ext_ctl;
  if (!options.ext_ctl_unix.empty()) settings.external_controller_unix = options.ext_ctl_unix;
  if (!options.ext_ctl_pipe.empty()) settings.external_controller_pipe = options.ext_ctl_pipe;
  if (!options.secret.empty()) settings.secret = options.secret;
}

ControllerSettings controller_settings(const Settings& s, const fs::path& home) {
  ControllerSettings out;
  out.tcp_address = s.external_controller;
  out.secret = s.secret;
  out.allow_origins = s.cors_allow_origins;
  out.allow_private_network = s.cors_allow_private_network;
  // A relative socket path is taken from the home, not from the working directory.
  auto in_home = [&](const std::string& path) { return fs::path(path).is_absolute() ? fs::path(path) : home / path; };
  if (!s.external_controller_unix.empty()) out.sockets.push_back(in_home(s.external_controller_unix));
#ifdef _WIN32
  if (!s.external_controller_pipe.empty()) out.pipes.push_back(s.external_controller_pipe);
#else
  // A Windows pipe name means nothing here; any other pipe value is the
  // socket path that stands in for the pipe.
  const std::string& pipe = s.external_controller_pipe;
  // rfind with position 0 tests for the prefix alone: "\\.\pipe\name" matches, "/run/name.sock"
  // does not.
  bool windows_name = pipe.rfind("\\\\.\\pipe\\", 0) == 0;
  // A pipe value naming the same path as the unix socket is skipped, or one path would be listened
  // on twice.
  if (!pipe.empty() && !windows_name && (out.sockets.empty() || out.sockets.front() != in_home(pipe))) {
    out.sockets.push_back(in_home(pipe));
  }
#endif
  return out;
}

#ifdef _WIN32
// Windows has no exec: a child of the same command line, on the same
// standard handles, takes over and this process ends, as the core does.
void restart_in_place(std::vector<std::string>) {
  // _Exit below does not flush, so buffered log lines would be lost.
  std::fflush(stdout);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // The child receives just the handles marked inheritable, so the valid standard ones are marked
  // before it is created.
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle && handle != INVALID_HANDLE_VALUE)
      ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  // CreateProcessW may write into the command line, so it gets a modifiable copy.
  std::wstring command_line = ::GetCommandLineW();
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    // Without a child this process keeps running.
    return;
  }
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  std::_Exit(0);
}
#else
// Re-executes this program in place with the same arguments: same PID and
// stdout, every inherited descriptor but stdio closed.
void restart_in_place(std::vector<std::string> argv) {
  // execv replaces the process image, and with it any output still buffered.
  std::fflush(stdout);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::atoi(entry.path().filename().c_str());
    // Marked, not closed: the directory being read here has a descriptor of its own, and after a
    // failed execv the process still needs the others.
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  // execv finds the end of the list by this null. The other pointers lead into argv, which stays
  // alive for the call.
  args.push_back(nullptr);
  ::execv("/proc/self/exe", args.data());
}
#endif

int run(Log& log, const Options& options, const Source& source, const fs::path& home, std::vector<std::string> argv) {
  auto config = load(log, source, home);
  if (!config.ok()) fatal(log, "Parse config error: " + config.error().message());
  // Done before install, so the engine starts with the overridden values.
  apply_overrides(options, config->settings);

  // One thread runs this context, so its handlers and coroutines do not overlap.
  asio::io_context io(1);
  Engine engine(io, log, home);
  TestSupport support = TestSupport::from_environment();
  engine.install(std::move(*config), true);
  // The arguments are copied into the callback, which may run long after this statement.
  Api api(engine, STANDIN_VERSION, source.path, [argv] { restart_in_place(argv); });
  Controller controller(engine, api, support);

  asio::steady_timer ready(io, support.ready_after());
  // The settings are read when the timer fires, not now, so a reload in the meantime counts.
  ready.async_wait([&](boost::system::error_code) { controller.start(controller_settings(engine.settings(), home)); });
  asio::co_spawn(io, engine.load_providers(), asio::detached);

#ifdef _WIN32
  // Ctrl+Break is how a console program is asked to stop here; there is no
  // reload signal.
  asio::signal_set signals(io, SIGINT, SIGTERM, SIGBREAK);
  // Matches no signal, so each of the three signals above shuts down.
  constexpr int kReload = -1;
#else
  asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
  constexpr int kReload = SIGHUP;
#endif
  // A named std::function, because the handler passes itself to async_wait again. The references
  // it captures hold, since io.run returns before these locals go away.
  std::function<void(boost::system::error_code, int)> on_signal = [&](boost::system::error_code ec, int signal) {
    if (ec) return;
    if (signal != kReload) {
      log.warning("Mihomo shutting down");
      io.stop();
      return;
    }
    auto next = load(log, source, home);
    // A configuration that fails to parse is logged, and the running one stays in force.
    if (!next.ok()) {
      log.error("Parse config error: " + next.error().message());
    } else {
      apply_overrides(options, next->settings);
      // Copied first, because the next line moves `next` into the engine.
      Settings fresh = next->settings;
      engine.install(std::move(*next), true);
      Settings& s = engine.settings();
      // Written after install, so these six controller fields hold the reloaded values whatever
      // install did with them; the controller is then started from them.
      s.external_controller = fresh.external_controller;
      s.external_controller_unix = fresh.external_controller_unix;
      s.external_controller_pipe = fresh.external_controller_pipe;
      s.secret = fresh.secret;
      s.cors_allow_origins = fresh.cors_allow_origins;
      s.cors_allow_private_network = fresh.cors_allow_private_network;
      controller.start(controller_settings(s, home));
      asio::co_spawn(io, engine.load_providers(), asio::detached);
    }
    // async_wait delivers one signal, so it must be armed again for the next reload or shutdown.
    signals.async_wait(on_signal);
  };
  signals.async_wait(on_signal);
#ifndef _WIN32
  ::signal(SIGPIPE, SIG_IGN);
#endif
  // Blocks until a shutdown signal stops the context; the pending signal wait keeps it from
  // running out of work.
  io.run();
  return 0;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 for a failed test or a fatal error, 0 for help, version,
// a passed test or a normal shutdown.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string program = argv[0];
  Options options;
  if (auto error = parse_command_line(args, options)) {
    std::fprintf(stderr, "%s\n%s", error->message.c_str(), usage_text(program).c_str());
    return 2;
  }
  if (options.help) {
    std::fprintf(stderr, "%s", usage_text(program).c_str());
    return 0;
  }
  apply_environment_defaults(options);
  if (options.version) {
    std::printf("Mihomo Meta %s %s %s with go1.24.0 %s\n", STANDIN_VERSION, kOs, kArch, "Fri Feb 28 15:48:25 UTC 2025");
    return 0;
  }
  Log log;
  fs::path home = options.home.empty() ? default_home() : fs::absolute(options.home).lexically_normal();
  Source source;
  source.path = home / "config.yaml";
  // An inline base64 configuration beats a file option, and "-" as the file means stdin. In both
  // cases source.path keeps the default set above.
  if (!options.config_base64.empty()) {
    source.kind = SourceKind::base64;
    source.base64 = options.config_base64;
  } else if (options.config_file == "-") {
    source.kind = SourceKind::stdin_text;
  } else if (!options.config_file.empty()) {
    source.path = fs::absolute(options.config_file).lexically_normal();
  }
  if (options.test) return run_test(log, source, home);
  // args lacks the program name, which the restarted process expects as its first argument.
  std::vector<std::string> exec_args{program};
  exec_args.insert(exec_args.end(), args.begin(), args.end());
  return run(log, options, source, home, std::move(exec_args));
}
