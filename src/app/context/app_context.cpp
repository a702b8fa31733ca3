/*
 * Assembles the AppContext from a configuration and the embedded assets, on the calling thread or
 * on one with a chosen stack size. An invalid configuration comes back as an error, whereas an
 * exception during the build or a thread that cannot be made ends the process.
 */
#include "app/context/app_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/context/granted_commands.hpp"
#include "logging/panic.hpp"
#include "platform/sized_thread.hpp"

namespace app_context {
namespace {

[[noreturn]] void end_process(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  // _Exit runs no exit handlers and need not flush streams, so the message is flushed by hand.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

Result<AppContext> build(AppConfig config, const EmbeddedAssets& assets) {
  if (auto valid = validate(config); !valid)
    return std::move(valid).error().context("invalid application configuration");
  // Package and authority are derived before config and manifests are moved into the result. The
  // context stores only a pointer to assets, which must therefore outlive it.
  PackageInfo package = package_info(config);
  ManifestMap manifests = own_plugin_manifests();
  CommandAuthority authority = granted_command_authority(manifests);
  return AppContext{std::move(config), std::move(package), std::move(manifests), std::move(authority), &assets};
}

Result<AppContext> build_on_own_thread(AppConfig config, const EmbeddedAssets& assets, std::size_t stack_bytes) {
  std::optional<Result<AppContext>> built;
  auto body = [&] {
    // An exception leaving a thread's entry function would call std::terminate, so it is caught
    // and reported here.
    try {
      built.emplace(build(std::move(config), assets));
    } catch (...) {
      end_process("the application context panicked: " +
                  logging::panic_text(std::current_exception()).value_or("unknown failure"));
    }
  };
  if (!platform::run_on_sized_thread(stack_bytes, body)) end_process("unable to create thread with 8MiB stack");
  // The thread has finished by now, and its body either filled built or ended the process, so the
  // optional holds a value.
  return std::move(*built);
}

std::optional<std::string> app_information(const AppContext& context, std::string_view command) {
  if (command == "name") return context.package.name;
  if (command == "version") return context.package.version;
  if (command == "identifier") return context.config.identifier;
  return std::nullopt;
}

}  // namespace app_context
