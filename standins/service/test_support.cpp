#include "standins/service/test_support.hpp"

#include <cstdlib>
#include <fstream>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace service_standin {
namespace {

namespace bj = boost::json;

// The body with every token value replaced, wherever it stands.
void mask_tokens(bj::value& value) {
  if (auto* object = value.if_object()) {
    for (auto& member : *object) {
      if ((member.key() == "token" || member.key() == "proposed_session_token") && member.value().is_string()) {
        member.value() = "***";
        continue;
      }
      mask_tokens(member.value());
    }
  }
  if (auto* array = value.if_array()) {
    for (auto& element : *array) mask_tokens(element);
  }
}

std::string masked_body(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed.ok()) return body;
  mask_tokens(*parsed);
  return json::to_text(*parsed);
}

RouteFault route_fault(const bj::object& rule) {
  RouteFault fault;
  if (const auto* path = rule.if_contains("path")) fault.path = std::string(path->as_string());
  if (const auto* code = rule.if_contains("code")) fault.code = code->to_number<std::uint16_t>();
  if (const auto* message = rule.if_contains("message")) fault.message = std::string(message->as_string());
  if (const auto* data = rule.if_contains("data")) fault.data = *data;
  if (const auto* body = rule.if_contains("body")) fault.body = std::string(body->as_string());
  if (const auto* delay = rule.if_contains("delay_ms"))
    fault.delay = std::chrono::milliseconds(delay->to_number<int>());
  if (const auto* times = rule.if_contains("times")) fault.times = times->to_number<int>();
  return fault;
}

}  // namespace

TestSupport TestSupport::from_environment() {
  TestSupport support;
  if (const char* log = std::getenv("QUENOR_SERVICE_REQUEST_LOG")) support.request_log_ = log;
  const char* faults = std::getenv("QUENOR_SERVICE_FAULTS");
  if (faults == nullptr) return support;
  auto parsed = json::parse(faults);
  if (!parsed.ok() || !parsed->is_object()) return support;
  const bj::object& root = parsed->as_object();
  if (const auto* routes = root.if_contains("routes")) {
    for (const auto& rule : routes->as_array()) support.faults_.push_back(route_fault(rule.as_object()));
  }
  if (const auto* protocol = root.if_contains("protocol")) {
    const auto& p = protocol->as_object();
    if (const auto* v = p.if_contains("build_version")) support.protocol_.build_version = std::string(v->as_string());
    if (const auto* v = p.if_contains("epoch")) support.protocol_.protocol.epoch = v->to_number<std::uint16_t>();
    if (const auto* v = p.if_contains("revision")) support.protocol_.protocol.revision = v->to_number<std::uint16_t>();
    if (const auto* v = p.if_contains("min_client_revision")) {
      support.protocol_.min_client_revision = v->to_number<std::uint16_t>();
    }
  }
  if (const auto* cores = root.if_contains("core_availability")) {
    for (const auto& member : cores->as_object()) {
      auto availability =
          json::from_value<tarnwell_service_ipc::CoreAvailability>(member.value(), json::KeyOrder::AsStored);
      if (availability.ok()) support.availability_[std::string(member.key())] = *availability;
    }
  }
  if (const auto* chunk = root.if_contains("chunk_size")) support.chunk_size_ = chunk->to_number<std::size_t>();
  return support;
}

std::optional<RouteFault> TestSupport::take_fault(const std::string& path) {
  for (RouteFault& fault : faults_) {
    if (fault.path != path || (fault.times && *fault.times <= 0)) continue;
    if (fault.times) --*fault.times;
    return fault;
  }
  return std::nullopt;
}

std::optional<tarnwell_service_ipc::CoreAvailability> TestSupport::availability_of(const std::string& core) const {
  auto it = availability_.find(core);
  if (it == availability_.end()) return std::nullopt;
  return it->second;
}

void TestSupport::log_request(const std::string& method, const std::string& path,
                              const std::map<std::string, std::string>& headers, const std::string& body) const {
  if (request_log_.empty()) return;
  bj::object header_object;
  for (const auto& [name, value] : headers) header_object[name] = value;
  bj::object line{{"method", method}, {"path", path}, {"headers", header_object}, {"body", masked_body(body)}};
  std::ofstream out(request_log_, std::ios::app);
  out << json::to_text(bj::value(line)) << '\n';
}

}  // namespace service_standin
