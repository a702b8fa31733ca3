#include "media_unlock/testing/service_standins.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace media_unlock::testing {
namespace {

// A file that cannot be opened gives an empty string, not an exception; the caller's parse then
// fails and is tried again.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ServiceStandin::ServiceStandin(const std::filesystem::path& dir) {
  const std::filesystem::path ready = dir / "services.json";
  auto started = platform::testing::TestProcess::start(MEDIA_SERVICES_STANDIN, {"--ready", ready.string()});
  if (!started.ok()) throw std::runtime_error(started.error().chain());
  process_ = std::move(*started);
  // Wine takes seconds to start a program on a loaded machine, and under
  // Wine the file has been seen before its text could be read whole.
  boost::json::value parsed;
  // Up to 6000 rounds with a 10 ms pause give the program at least 60 s to start. A partly written
  // file sets `error` instead of throwing, and `parsed` stays a non-object, so the loop reads it
  // again.
  for (int i = 0; i < 6000 && !parsed.is_object(); ++i) {
    boost::system::error_code error;
    if (std::filesystem::exists(ready)) parsed = boost::json::parse(read_file(ready), error);
    if (!parsed.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!parsed.is_object()) throw std::runtime_error("the services stand-in did not start");
  const boost::json::object& info = parsed.as_object();
  port_ = static_cast<unsigned short>(info.at("port").to_number<unsigned>());
  control_port_ = static_cast<unsigned short>(info.at("control_port").to_number<unsigned>());
  names_ = info.at("hosts").as_object();
  ca_file_ = dir / "services-ca.pem";
  // The temporary stream is closed at the end of this statement, so the certificate is written out
  // before a client opens the file.
  std::ofstream(ca_file_) << info.at("ca").as_string().c_str();
}

ServiceHosts ServiceStandin::hosts() const {
  ServiceHosts hosts;
  // at() throws on an absent key, so a new endpoint needs an entry in the ready file's host table
  // as well as a line here and one in core_config_for.
  auto name = [&](const char* endpoint) { return std::string(names_.at(endpoint).as_string()); };
  hosts.bilibili_api = name("bilibili_api");
  hosts.chatgpt_web = name("chatgpt_web");
  hosts.chatgpt_api = name("chatgpt_api");
  hosts.claude_web = name("claude_web");
  hosts.gemini_web = name("gemini_web");
  hosts.muse_web = name("muse_web");
  hosts.muse_sign_in = name("muse_sign_in");
  hosts.youtube_www = name("youtube_www");
  hosts.bahamut_web = name("bahamut_web");
  hosts.netflix_speed_test = name("netflix_speed_test");
  hosts.netflix_web = name("netflix_web");
  hosts.disney_device_api = name("disney_device_api");
  hosts.disney_short_web = name("disney_short_web");
  hosts.disney_www = name("disney_www");
  hosts.prime_video_web = name("prime_video_web");
  hosts.spotify_www = name("spotify_www");
  hosts.tiktok_www = name("tiktok_www");
  hosts.https_port = port_;
  return hosts;
}

std::string ServiceStandin::control(const std::string& method, const std::string& target,
                                    const std::string& body) const {
  standin_test::HttpReply reply = standin_test::http(standin_test::Endpoint{{}, control_port_}, method, target, body);
  // Throwing on any status but 200 stops a test at a refused command, instead of letting it go on
  // under the earlier rules.
  if (reply.status != 200) throw std::runtime_error(fmt::format("control {} {}: {}", method, target, reply.body));
  return reply.body;
}

void ServiceStandin::set_rules(const std::string& rules) const { control("PUT", "/rules", rules); }
boost::json::value ServiceStandin::stats() const { return boost::json::parse(control("GET", "/stats")); }
boost::json::array ServiceStandin::requests() const {
  return boost::json::parse(control("GET", "/requests")).as_array();
}
void ServiceStandin::reset() const { control("POST", "/reset"); }

ServiceNetwork::ServiceNetwork() {
  core_ = std::make_unique<standin_test::CoreProcess>(home_, home_.write("config.yaml", core_config()));
}

std::string ServiceNetwork::core_config() const { return core_config_for(services_, mixed_port_); }

std::string core_config_for(const ServiceStandin& services, unsigned short mixed_port) {
  std::string yaml = fmt::format("mixed-port: {}\nmode: rule\nhosts:\n", mixed_port);
  const ServiceHosts hosts = services.hosts();
  for (const std::string* name :
       {&hosts.bilibili_api, &hosts.chatgpt_web, &hosts.chatgpt_api, &hosts.claude_web, &hosts.gemini_web,
        &hosts.muse_web, &hosts.muse_sign_in, &hosts.youtube_www, &hosts.bahamut_web, &hosts.netflix_speed_test,
        &hosts.netflix_web, &hosts.disney_device_api, &hosts.disney_short_web, &hosts.disney_www,
        &hosts.prime_video_web, &hosts.spotify_www, &hosts.tiktok_www}) {
    yaml += fmt::format("  {}: 127.0.0.1\n", *name);
  }
  // The single rule sends all traffic out directly, so the hosts table alone decides where a
  // service name leads.
  return yaml + "rules:\n  - MATCH,DIRECT\n";
}

std::shared_ptr<const CheckClient> ServiceNetwork::client() const {
  auto built = CheckClient::build({.proxy = fmt::format("http://127.0.0.1:{}", mixed_port_),
                                   .user_agent = std::string(kMacUserAgent),
                                   .roots_file = services_.ca_file().string(),
                                   .hosts = services_.hosts()});
  if (!built.ok()) throw std::runtime_error(built.error().chain());
  return *built;
}

}  // namespace media_unlock::testing
