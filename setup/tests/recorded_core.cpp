// A core the setup's core test runs in place of the real one, the same
// program on every platform. What it does comes from its environment:
//   QUENOR_RECORDED_CORE=answer  write QUENOR_RECORDED_OUTPUT to standard
//                                error and end with QUENOR_RECORDED_CODE
//   QUENOR_RECORDED_CORE=hang    print a line and wait 30 s to be killed
//   QUENOR_RECORDED_CORE=record  write its arguments, each followed by "|",
//                                to "args" and its working folder to "cwd",
//                                both in the working folder, and end with 0
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = variable("QUENOR_RECORDED_CORE");
  if (mode == "answer") {
    const std::string output = variable("QUENOR_RECORDED_OUTPUT");
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fflush(stderr);
    return std::atoi(variable("QUENOR_RECORDED_CODE").c_str());
  }
  if (mode == "hang") {
    std::puts("starting");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (mode == "record") {
    std::ofstream args("args", std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << '|';
    std::ofstream("cwd", std::ios::binary) << std::filesystem::current_path().string() << '\n';
    return 0;
  }
  std::fputs("QUENOR_RECORDED_CORE names no mode\n", stderr);
  return 2;
}
