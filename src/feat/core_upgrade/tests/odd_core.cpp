// A core for the upgrade's refused and failing cases, the same program on
// every platform. QUENOR_ODD_CORE tells it what to do:
//   hang      wait 30 s on every call, -v included, to be killed
//   VERSION   answer -v with VERSION's version line (first touching the file
//             QUENOR_ODD_CORE_MARKER names, when set); end every other
//             call at once with 3
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  const std::string mode = variable("QUENOR_ODD_CORE");
  if (mode == "hang") {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (argc != 2 || std::string(argv[1]) != "-v") return 3;
  const std::string marker = variable("QUENOR_ODD_CORE_MARKER");
  if (!marker.empty()) std::ofstream(marker, std::ios::binary).put('\n');
  std::printf("Mihomo Meta %s odd amd64 with go1.24.0\n", mode.c_str());
  return 0;
}
