#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "error/error.hpp"

namespace mihomo {

// The variants of the core-control client's one error type, in their order.
enum class MihomoErrorKind : std::uint8_t {
  MissingPathParameter,
  Io,
  HttpClient,
  Json,
  Websocket,
  ConnectionNotFound,
  InvalidHeaderValue,
  InvalidHeaderName,
  Timeout,
  MethodNotSupported,
  FailedResponse,
  HttpError,
  ParseError,
};

// The payload of every client failure. It rides on an Error whose message is
// the display text, the text the front end receives when a command fails.
struct MihomoError {
  MihomoErrorKind kind;
  std::string payload;  // the payload's own display text

  std::string display() const;
  // The variant's name and the payload, as in FailedResponse("busy").
  std::string debug() const;
};

std::string_view kind_name(MihomoErrorKind kind);

// An Error carrying a MihomoError; its message is the display text.
Error mihomo_error(MihomoErrorKind kind, std::string payload = {});

// The client error an Error stands for; an Error that is none is an HTTP
// client failure with its own text.
MihomoError as_mihomo_error(const Error& error);

}  // namespace mihomo

template <>
struct fmt::formatter<mihomo::MihomoError> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const mihomo::MihomoError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
