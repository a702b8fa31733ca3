#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "json/codec.hpp"
#include "json/decode.hpp"
#include "record/record.hpp"

// The envelope of every reply: the service's result code, its text and the
// request's data. Replies without a result use json::Unit: their data must be
// missing or null.
//
//   auto reply = Response<ProtocolInfo>::deserialize(body);
//   if (reply.ok() && reply->code == 0 && reply->data) use(*reply->data);
namespace tarnwell_service_ipc {

template <class T>
struct Response {
  std::uint16_t code = 0;
  std::string message;
  std::optional<T> data;

  static Result<Response> deserialize(std::string_view body) { return json::from_text<Response>(body); }
  std::string to_json() const { return json::to_text(*this); }

  static const record::Table<Response>& record_table() {
    static const record::Table<Response> table(
        {.name = "Response"}, {record::field<&Response::code>("code"), record::field<&Response::message>("message"),
                               record::field<&Response::data>("data")});
    return table;
  }
};

using NoData = json::Unit;
using LogLines = std::vector<std::string>;

}  // namespace tarnwell_service_ipc
