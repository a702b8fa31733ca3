#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "declare/registry.hpp"
#include "declare/signature.hpp"
#include "ipc/answer.hpp"
#include "ipc/call_args.hpp"
#include "ipc/command_table.hpp"
#include "ipc/invocation.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

// The road of a front-end call: the dispatcher matches the name exactly
// against the registered commands and moves the invocation into that
// command's wrapper, which decodes the arguments and runs the body at once
// (plain) or as a task on the runtime, then delivers the one reply.
//
//   ipc::Dispatcher dispatcher(runtime);
//   dispatcher.add(*ipc::find_command("get_sidecar_failure"), body);
//   if (!dispatcher.dispatch(std::move(call))) reject("Command {} not found");
namespace ipc {

using PlainBody = std::function<Answer(const CallArgs&)>;
using TaskBody = std::function<runtime::Task<Answer>(const CallArgs&)>;

// The declared types of a command's arguments (in table order) and result.
struct SignatureTypes {
  std::vector<declare::DataType> arguments;
  std::optional<declare::DataType> result;
};
using SignatureBuilder = std::function<SignatureTypes(declare::TypeRegistry&)>;

// Task commands run each in its own task, with no order between calls; one
// that keeps the order of arrival takes a turn per call from the call's
// transport, which its body holds for the step that must follow that order.
enum class CallOrder : std::uint8_t { Unordered, Arrival };

struct CommandBody {
  std::variant<PlainBody, TaskBody> run;
  SignatureBuilder signature;
  CallOrder order = CallOrder::Unordered;
};

class Dispatcher {
 public:
  explicit Dispatcher(runtime::RuntimeHandle runtime) : runtime_(std::move(runtime)) {}

  // Adds the body of a table entry; its kind must match the entry's. A name
  // added twice is refused with "Command '{}' is registered multiple times.
  // Remove the duplicate registration."
  Status add(const CommandEntry& entry, CommandBody body);

  // Moves the invocation into the matching command's wrapper; false, and the
  // invocation released unanswered, when no name matches.
  bool dispatch(Invocation invocation) const;
  // Whether a command of that name is registered.
  bool knows(std::string_view name) const;

  ManagedStates& states() { return *states_; }
  // The registered entries in registration order.
  std::vector<const CommandEntry*> entries() const;
  // One signature per registered command, registering the types it names.
  std::vector<declare::CommandSignature> collect_signatures(declare::TypeRegistry& registry) const;

 private:
  struct Registered {
    const CommandEntry* entry;
    CommandBody body;
  };

  void run_plain(const Registered& command, Invocation invocation) const;
  void run_task(const Registered& command, Invocation invocation) const;

  runtime::RuntimeHandle runtime_;
  // Shared with running tasks, which may outlive the dispatcher at exit.
  std::shared_ptr<ManagedStates> states_ = std::make_shared<ManagedStates>();
  std::vector<Registered> commands_;
};

}  // namespace ipc
