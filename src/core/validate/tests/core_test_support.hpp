#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "config/tests/config_test_support.hpp"
#include "core/validate/sidecar_program.hpp"
#include "platform/install_tree.hpp"
#include "logging/logger.hpp"

namespace validate_testing {

// A temporary data home (see ConfigTest) whose core program is the stand-in
// core of the build tree, or a shell script put in its place.
class CoreTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Absolute against the working folder: on Wine the build tree's path has
    // no drive until it is made so.
    validate::set_sidecar_program_dir(std::filesystem::absolute(STANDIN_CORE).parent_path());
  }
  void TearDown() override {
    validate::set_sidecar_program_dir(std::nullopt);
    ConfigTest::TearDown();
    // The log writer must be idle before the process ends: it formats lines
    // with objects that end with the process.
    logging::flush(logging::global());
  }

  // Makes these bytes the core program, under the platform's core name.
  std::filesystem::path use_core_program(const std::string& bytes) {
    std::filesystem::path dir = root / "cores";
    std::filesystem::create_directories(dir);
    std::filesystem::path program = dir / platform::kCoreProgram;
    std::ofstream(program, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    validate::set_sidecar_program_dir(dir);
    return program;
  }

  // Makes a script with this body the core program "kestrin-mihomo"; on
  // Windows the scripted program runs it in the core's place.
  std::filesystem::path use_script_core(const std::string& body) {
    std::filesystem::path dir = root / "cores";
    std::filesystem::create_directories(dir);
#ifdef _WIN32
    std::filesystem::path program = dir / platform::kCoreProgram;
    std::filesystem::copy_file(std::filesystem::absolute(SCRIPTED_PROGRAM), program,
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir / "kestrin-mihomo.script", std::ios::binary | std::ios::trunc) << body << "\n";
    validate::set_sidecar_program_dir(dir);
    return program;
#else
    std::filesystem::path script = dir / "kestrin-mihomo";
    {
      std::ofstream out(script, std::ios::binary | std::ios::trunc);
      out << "#!/bin/sh\n" << body << "\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    validate::set_sidecar_program_dir(dir);
    return script;
#endif
  }
};

}  // namespace validate_testing
