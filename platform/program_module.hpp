#pragma once

#include <string_view>

#include "error/result.hpp"

// The program's modules ship beside it (libquenor-toolkit.so,
// libquenor-glib.so, libquenor-script.so), each exporting one entry. A
// binary that links a module has the entry in its own image and uses that;
// any other loads the file beside the program's own. Callers load each
// module once.
namespace platform {

// The address of `entry`; an error names why the module or its entry could
// not be found (the loader's own text when the file could not be loaded).
Result<void*> program_module_entry(std::string_view file_name, const char* entry);

}  // namespace platform
