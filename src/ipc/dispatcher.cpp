#include "ipc/dispatcher.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "runtime/exceptions.hpp"

namespace ipc {
namespace {

constexpr std::string_view kTarget = "app_lib::ipc";

void deliver(ReplyOnce& reply, Answer answer) {
  if (answer.ok) return reply.resolve(std::move(answer.json));
  reply.reject(std::move(answer.json));
}

std::string thrown_text(std::string_view command, const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return fmt::format("command `{}` failed: {}", command, e.what());
  } catch (...) {
    return fmt::format("command `{}` failed", command);
  }
}

// The task of one task command: owns the invocation until the reply.
runtime::Task<void> run_task_body(TaskBody body, Invocation invocation, std::shared_ptr<const ManagedStates> states,
                                  runtime::Turn turn) {
  brookwend::Span run("ipc::request::run", kTarget, brookwend::Level::Debug);
  ReplyOnce reply(invocation.command, invocation.resolver);
  std::exception_ptr thrown;
  try {
    const CallArgs args(invocation, *states, &turn);
    Answer answer = co_await body(args);
    deliver(reply, std::move(answer));
  } catch (...) {
    thrown = std::current_exception();
  }
  // A task cancelled at exit leaves the answer to the reply's own drop text.
  if (thrown && !runtime::is_cancellation(thrown)) reply.reject(json_text(thrown_text(invocation.command, thrown)));
}

}  // namespace

Status Dispatcher::add(const CommandEntry& entry, CommandBody body) {
  for (const Registered& existing : commands_) {
    if (existing.entry->name == entry.name) {
      return Error(
          fmt::format("Command '{}' is registered multiple times. Remove the duplicate registration.", entry.name));
    }
  }
  const bool plain = std::holds_alternative<PlainBody>(body.run);
  if (plain != (entry.kind == CommandKind::Plain)) {
    return Error(fmt::format("command `{}` is registered with the wrong kind", entry.name));
  }
  commands_.push_back(Registered{&entry, std::move(body)});
  return Status{};
}

bool Dispatcher::knows(std::string_view name) const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [name](const Registered& command) { return command.entry->name == name; });
}

bool Dispatcher::dispatch(Invocation invocation) const {
  const std::string_view name = invocation.command;
  for (const Registered& command : commands_) {
    const std::string_view candidate = command.entry->name;
    if (candidate.size() != name.size() || candidate != name) continue;
    brookwend::Span handler("ipc::request::handler", kTarget, brookwend::Level::Debug);
    if (command.entry->kind == CommandKind::Plain) {
      run_plain(command, std::move(invocation));
    } else {
      run_task(command, std::move(invocation));
    }
    return true;
  }
  return false;
}

void Dispatcher::run_plain(const Registered& command, Invocation invocation) const {
  brookwend::Span run("ipc::request::run", kTarget, brookwend::Level::Debug);
  ReplyOnce reply(invocation.command, invocation.resolver);
  try {
    const CallArgs args(invocation, *states_);
    deliver(reply, std::get<PlainBody>(command.body.run)(args));
  } catch (...) {
    reply.reject(json_text(thrown_text(invocation.command, std::current_exception())));
  }
}

void Dispatcher::run_task(const Registered& command, Invocation invocation) const {
  // Taken here, on the thread that delivers the transport's calls one by one.
  runtime::Turn turn;
  if (command.body.order == CallOrder::Arrival && invocation.arrival) turn = invocation.arrival->take();
  runtime_.spawn(run_task_body(std::get<TaskBody>(command.body.run), std::move(invocation), states_, std::move(turn)));
}

std::vector<const CommandEntry*> Dispatcher::entries() const {
  std::vector<const CommandEntry*> out;
  out.reserve(commands_.size());
  for (const Registered& command : commands_) out.push_back(command.entry);
  return out;
}

std::vector<declare::CommandSignature> Dispatcher::collect_signatures(declare::TypeRegistry& registry) const {
  std::vector<declare::CommandSignature> out;
  out.reserve(commands_.size());
  for (const Registered& command : commands_) {
    const CommandEntry& entry = *command.entry;
    SignatureTypes types = command.body.signature(registry);
    declare::CommandSignature signature;
    signature.is_async = entry.kind == CommandKind::Task;
    signature.name = std::string(entry.name);
    for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
      signature.arguments.push_back({std::string(entry.arguments[i].name), std::move(types.arguments.at(i))});
    }
    if (entry.declares_result) signature.result = std::move(types.result);
    if (!entry.doc.empty()) signature.doc = std::string(entry.doc);
    out.push_back(std::move(signature));
  }
  return out;
}

}  // namespace ipc
