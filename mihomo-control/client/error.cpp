/*
 * Converts the client's failures to one error type and back. mihomo_error renders a MihomoError to
 * its display text and attaches the object to an Error under that text, so a caller can show the
 * message or get the kind back through as_mihomo_error. The debug form names the variant and keeps
 * the payload, even for kinds whose display text leaves it out.
 */
#include "mihomo-control/client/error.hpp"

#include <array>

namespace mihomo {
namespace {

// Indexed by the enumerator's value, so the order must match MihomoErrorKind: FailedResponse is 10
// and finds the eleventh name.
constexpr std::array<std::string_view, 13> kNames{"MissingPathParameter",
                                                  "Io",
                                                  "HttpClient",
                                                  "Json",
                                                  "Websocket",
                                                  "ConnectionNotFound",
                                                  "InvalidHeaderValue",
                                                  "InvalidHeaderName",
                                                  "Timeout",
                                                  "MethodNotSupported",
                                                  "FailedResponse",
                                                  "HttpError",
                                                  "ParseError"};

// Go-like quoting for the debug form.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// A value past 12 makes at() throw std::out_of_range instead of reading beyond the table.
std::string_view kind_name(MihomoErrorKind kind) { return kNames.at(static_cast<std::size_t>(kind)); }

std::string MihomoError::display() const {
  using K = MihomoErrorKind;
  switch (kind) {
    case K::MissingPathParameter:
      return fmt::format("Missing {} parameter", payload);
    case K::Io:
      return fmt::format("I/O error: {}", payload);
    case K::Websocket:
      return fmt::format("Websocket error: {}", payload);
    case K::ConnectionNotFound:
      return fmt::format("Connection not found for the given id: {}", payload);
    // InvalidHeaderValue, InvalidHeaderName and Timeout have fixed texts; a payload given with
    // them shows in debug() alone.
    case K::InvalidHeaderValue:
      return "failed to parse header value";
    case K::InvalidHeaderName:
      return "invalid HTTP header name";
    case K::Timeout:
      return "IPC send timeout";
    case K::MethodNotSupported:
      return fmt::format("The {} method not supported", payload);
    case K::FailedResponse:
      return fmt::format("Failed Response, {}", payload);
    case K::ParseError:
      return fmt::format("Parse error, {}", payload);
    case K::HttpClient:
    case K::Json:
    case K::HttpError:
      return payload;
  }
  return payload;
}

std::string MihomoError::debug() const { return fmt::format("{}({})", kind_name(kind), quoted(payload)); }

Error mihomo_error(MihomoErrorKind kind, std::string payload) {
  MihomoError error{kind, std::move(payload)};
  // Rendered before the move on the next line takes the payload away.
  std::string text = error.display();
  return Error(std::move(text)).with(std::move(error));
}

MihomoError as_mihomo_error(const Error& error) {
  // Returns a copy, so the result does not depend on the Error's lifetime.
  if (const auto* e = error.find<MihomoError>()) return *e;
  return {MihomoErrorKind::HttpClient, error.message()};
}

}  // namespace mihomo
