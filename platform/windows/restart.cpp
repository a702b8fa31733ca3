#include "platform/restart.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/start_program.hpp"

namespace platform {

// Windows cannot replace a running image: a fresh start of the program with
// the same arguments, then this one ends.
Status restart_program(char** argv) {
  QN_TRY(auto self, current_exe_path());
  std::vector<std::string> args;
  for (char** arg = argv + 1; *arg != nullptr; ++arg) args.emplace_back(*arg);
  QN_TRY(auto pid, start_program(self, args, {}));
  (void)pid;
  ::ExitProcess(0);
}

}  // namespace platform
