#pragma once

#include <string>
#include <string_view>
#include <vector>

// Chromium loads no custom scheme, so each scheme the client registers is
// carried on an https origin of its own that the stand-in intercepts:
//   tarnwell-app://localhost/a?b  <->  https://localhost.tarnwell-app.webview2.test/a?b
// Every URI the client sees is in its own scheme again.
namespace webview2_standin {

class SchemeMap {
 public:
  void add(std::string scheme) { schemes_.push_back(std::move(scheme)); }
  // The address Chromium loads for `uri` (unchanged when no scheme matches).
  std::string to_browser(std::string_view uri) const;
  // The client's form of an address Chromium reports.
  std::string to_client(std::string_view url) const;
  bool carried(std::string_view url) const { return to_client(url) != url; }

 private:
  std::vector<std::string> schemes_;
};

inline constexpr std::string_view kCarrierDomain = ".webview2.test";

}  // namespace webview2_standin
