#include "ipc/invocation.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"

namespace ipc {

std::string json_text(std::string_view text) {
  std::string out;
  json::Writer(out).string(text);
  return out;
}

ReplyOnce::~ReplyOnce() {
  if (resolver_) reject(json_text(fmt::format("command `{}` ended without a reply", command_)));
}

void ReplyOnce::resolve(std::string json) {
  if (auto resolver = std::exchange(resolver_, nullptr)) resolver->resolve(std::move(json));
}

void ReplyOnce::reject(std::string json) {
  if (auto resolver = std::exchange(resolver_, nullptr)) resolver->reject(std::move(json));
}

}  // namespace ipc
