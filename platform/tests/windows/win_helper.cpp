// A small program the Windows platform tests start. Modes:
//   lines                print two lines on standard output, one on standard
//                        error, and end with code 3
//   args A...            print each argument on a line of its own
//   env NAME             print the variable's value and the working folder
//   exit N               end with code N
//   pause                wait to be killed
//   spawn-child          start "pause" through the platform layer, print its
//                        id, and wait
//   plain-child EVENT    once the named event is set, start "pause" plainly
//                        (CreateProcessW), print its id, and wait
//   hold-output          start "pause" plainly sharing this program's output,
//                        print its id, and end at once
//   serve-pipe NAME      serve the pipe, print "ready", answer one client with
//                        "hello", and wait
//   has-handle VALUE [FILE]  end with code 10 when the handle value names a
//                        set event here (one inherited from the parent), else
//                        20; with FILE, write "10" or "20" to it first
// Everything it starts gives up after a minute on its own, so a failed test
// leaves nothing running for long.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/child_process.hpp"
#include "platform/known_folders.hpp"
#include "platform/pipe_listener.hpp"

namespace {

constexpr DWORD kGiveUpMs = 60'000;

[[noreturn]] void wait_to_be_killed() {
  ::Sleep(kGiveUpMs);
  std::exit(0);
}

void print_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Starts this program in "pause" mode with plain CreateProcessW.
DWORD start_plain_pause(bool share_output) {
  auto self = platform::current_exe_path();
  if (!self.ok()) std::exit(2);
  std::wstring line = L"\"" + self->native() + L"\" pause";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (share_output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, share_output ? TRUE : FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::exit(3);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return info.dwProcessId;
}

int spawn_child() {
  boost::asio::io_context io;
  auto self = platform::current_exe_path();
  if (!self.ok()) return 2;
  platform::ProcessCommand command;
  command.program = *self;
  command.args = {"pause"};
  command.capture_output = false;
  auto spawned = platform::spawn_process(io.get_executor(), command);
  if (!spawned.ok()) return 3;
  print_line(std::to_string(spawned->process.id()));
  wait_to_be_killed();
}

int serve_pipe(const char* name) {
  boost::asio::io_context io;
  auto listener = platform::PipeListener::create(io.get_executor(), name);
  if (!listener.ok()) {
    print_line("failed: " + listener.error().chain());
    return 4;
  }
  print_line("ready");
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto connection = co_await listener->accept();
        if (!connection.ok()) co_return;
        co_await boost::asio::async_write(connection->stream, boost::asio::buffer(std::string_view("hello")),
                                          boost::asio::use_awaitable);
        ::Sleep(kGiveUpMs);
      },
      boost::asio::detached);
  io.run_for(std::chrono::milliseconds(kGiveUpMs));
  return 0;
}

int report_handle(const char* value, const char* report) {
  auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 10)));
  DWORD flags = 0;
  const bool held = ::GetHandleInformation(handle, &flags) && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  const int code = held ? 10 : 20;
  if (report == nullptr) return code;
  // Written beside, then moved in, so a reader never sees half of it.
  const std::string temp = std::string(report) + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 6;
  std::fprintf(out, "%d", code);
  std::fclose(out);
  return ::MoveFileExA(temp.c_str(), report, MOVEFILE_REPLACE_EXISTING) ? code : 7;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string mode = argv[1];
  if (mode == "lines") {
    // Text mode writes each line break as "\r\n".
    std::printf("out one\nout two\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err one\n");
    return 3;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) print_line(argv[i]);
    return 0;
  }
  if (mode == "env" && argc == 3) {
    const char* value = std::getenv(argv[2]);
    print_line(value == nullptr ? "<unset>" : value);
    print_line(std::filesystem::current_path().string());
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  // The first program of a session to ask for the desktop window.
  if (mode == "desktop-window") {
    print_line(::GetDesktopWindow() != nullptr ? "desktop" : "no desktop");
    return 0;
  }
  if (mode == "pause") wait_to_be_killed();
  if (mode == "spawn-child") return spawn_child();
  if (mode == "plain-child" && argc == 3) {
    HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, std::filesystem::path(argv[2]).c_str());
    if (go == nullptr || ::WaitForSingleObject(go, kGiveUpMs) != WAIT_OBJECT_0) return 5;
    print_line(std::to_string(start_plain_pause(false)));
    wait_to_be_killed();
  }
  if (mode == "hold-output") {
    print_line(std::to_string(start_plain_pause(true)));
    return 0;
  }
  if (mode == "serve-pipe" && argc == 3) return serve_pipe(argv[2]);
  if (mode == "has-handle" && (argc == 3 || argc == 4)) return report_handle(argv[2], argc == 4 ? argv[3] : nullptr);
  return 1;
}
