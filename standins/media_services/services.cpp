/*
 * Holds the table that maps endpoint keys to host names and makes the services' normal replies,
 * for a visitor in Japan. The table starts with test names; serve_own_hosts swaps in the names
 * from media_unlock, and both sets carry the lookup hosts. The server asks serves and service_of
 * about a host, and Services::answer picks a reply by endpoint key and path. Many replies are
 * constants, but bahamut and disney run flows in which a later step needs a value issued by an
 * earlier one.
 */
#include "media_services/services.hpp"

#include <fmt/format.h>

#include "media_unlock/hosts.hpp"

namespace media_services {
namespace {

constexpr std::string_view kSuffix = ".svc.test";

const std::string& host_of(std::string_view endpoint) {
  for (const auto& [name, host] : endpoint_hosts()) {
    if (name == endpoint) return host;
  }
  static const std::string none;
  return none;
}

bool is(const Request& request, std::string_view endpoint) { return request.host == host_of(endpoint); }

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// The '=' in the needle keeps "ep" from matching "ep_id=7". The value comes back as sent, with no
// percent-decoding, and an absent key gives an empty string. For "/x?a=1&ep_id=7" the loop skips
// "a=1" and returns "7".
std::string query_value(const std::string& target, std::string_view key) {
  const auto query = target.find('?');
  if (query == std::string::npos) return "";
  const std::string needle = fmt::format("{}=", key);
  for (std::size_t at = query + 1; at < target.size();) {
    // find gives npos for the last pair; min turns that into the end of the target, and at then
    // moves past it, which ends the loop.
    const auto end = std::min(target.find('&', at), target.size());
    std::string_view pair(target.data() + at, end - at);
    if (pair.starts_with(needle)) return std::string(pair.substr(needle.size()));
    at = end + 1;
  }
  return "";
}

std::string cookie(const Request& request, std::string_view name) {
  auto found = request.headers.find("cookie");
  if (found == request.headers.end()) return "";
  const std::string needle = fmt::format("{}=", name);
  std::string_view rest = found->second;
  // Browsers separate cookies with "; ", so leading spaces are stripped before the name is
  // compared. The first cookie of that name wins.
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    while (item.starts_with(' ')) item.remove_prefix(1);
    if (item.starts_with(needle)) return std::string(item.substr(needle.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

Reply json(std::string body, unsigned status = 200) {
  return Reply{status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
}
Reply html(std::string body, unsigned status = 200) {
  return Reply{status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}
Reply text(std::string body) { return Reply{200, {{"Content-Type", "text/plain"}}, std::move(body)}; }
Reply not_found() { return Reply{404, {{"Content-Type", "text/plain"}}, "not found"}; }

Reply trace(const Request& request) {
  return text(
      fmt::format("fl=29f\nh={}\nip=203.0.113.7\nts=1700000000.1\nvisit_scheme=https\nuag={}\ncolo=NRT\n"
                  "http=http/1.1\nloc=JP\ntls=TLSv1.3\nsni=plaintext\nwarp=off\n",
                  request.host, request.headers.count("user-agent") ? request.headers.at("user-agent") : ""));
}

// A default-constructed ServiceHosts supplies the names. The keys matter beyond this table: is
// compares them, and service_of takes the part before the first '_' as the service.
std::vector<std::pair<std::string, std::string>> own_hosts() {
  const media_unlock::ServiceHosts h;
  return {{"bilibili_api", h.bilibili_api},
          {"chatgpt_web", h.chatgpt_web},
          {"chatgpt_api", h.chatgpt_api},
          {"claude_web", h.claude_web},
          {"gemini_web", h.gemini_web},
          {"muse_web", h.muse_web},
          {"muse_sign_in", h.muse_sign_in},
          {"youtube_www", h.youtube_www},
          {"bahamut_web", h.bahamut_web},
          {"netflix_speed_test", h.netflix_speed_test},
          {"netflix_web", h.netflix_web},
          {"disney_device_api", h.disney_device_api},
          {"disney_short_web", h.disney_short_web},
          {"disney_www", h.disney_www},
          {"prime_video_web", h.prime_video_web},
          {"spotify_www", h.spotify_www},
          {"tiktok_www", h.tiktok_www}};
}

// Turns "netflix_speed_test" into "netflix-speed-test.svc.test", since host names don't allow
// underscores.
std::vector<std::pair<std::string, std::string>> test_hosts() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [endpoint, host] : own_hosts()) {
    std::string name = endpoint;
    for (char& c : name) c = c == '_' ? '-' : c;
    out.emplace_back(endpoint, name + std::string(kSuffix));
  }
  return out;
}

// The lookup hosts are appended unchanged to either set, so they keep their real names even when
// the services use test names.
std::vector<std::pair<std::string, std::string>> with_lookups(std::vector<std::pair<std::string, std::string>> hosts) {
  hosts.insert(hosts.end(), lookup_hosts().begin(), lookup_hosts().end());
  return hosts;
}

std::vector<std::pair<std::string, std::string>>& served_hosts() {
  static std::vector<std::pair<std::string, std::string>> hosts = with_lookups(test_hosts());
  return hosts;
}

}  // namespace

// Assigning the vector invalidates references and iterators got from endpoint_hosts or host_of,
// and no lock guards it, so this has to run before requests are served.
void serve_own_hosts() { served_hosts() = with_lookups(own_hosts()); }

const std::vector<std::pair<std::string, std::string>>& endpoint_hosts() { return served_hosts(); }

bool serves(const std::string& host) {
  for (const auto& entry : endpoint_hosts()) {
    if (entry.second == host) return true;
  }
  return false;
}

// Groups requests for the counters: "netflix_web" and "netflix_speed_test" both count as
// "netflix", while "ipsb", with no '_', stays whole. Each bilibili ep_id is a service of its own,
// such as "bilibili-7". A host outside the table is returned as it is.
std::string service_of(const Request& request) {
  for (const auto& [endpoint, host] : endpoint_hosts()) {
    if (host != request.host) continue;
    if (endpoint == "bilibili_api") return "bilibili-" + query_value(request.target, "ep_id");
    return endpoint.substr(0, endpoint.find('_'));
  }
  return request.host;
}

Reply Services::answer(const Request& request) {
  // Settles every request to a lookup host, its 404s included, so the checks below see only other
  // hosts.
  if (auto lookup = lookup_answer(request)) return *lookup;
  const std::string path = path_of(request.target);
  if (is(request, "bilibili_api") && path == "/pgc/player/web/playurl") {
    return json(R"({"code":0,"message":"success","result":{"quality":80,"format":"flv"}})");
  }
  if ((is(request, "chatgpt_web") || is(request, "claude_web") || is(request, "tiktok_www")) &&
      path == "/cdn-cgi/trace") {
    return trace(request);
  }
  if (is(request, "chatgpt_api") && path == "/compliance/cookie_requirements") {
    return json(R"({"cookie_consent_required":false,"country":"JP"})");
  }
  if (is(request, "gemini_web") && path == "/") {
    return html(R"(<script>window.WIZ_global_data={"cfb2h":"boq",x:[null,2,1,200,"JPN",null]};</script>)");
  }
  if (is(request, "muse_web") && path == "/") return html("<title>Muse AI</title><main>Create</main>");
  if (is(request, "muse_sign_in")) return html("<form>Sign in</form>");
  if (is(request, "youtube_www") && path == "/premium") {
    return html(R"(<script>var ytcfg={"GL":"JP","HL":"en"};</script><h1>YouTube Premium</h1><p>Ad-free</p>)");
  }
  if (is(request, "bahamut_web")) return bahamut(request);
  if (is(request, "netflix_speed_test") && path == "/netflix/speedtest/v2") {
    return json(R"({"client":{"ip":"203.0.113.7"},"targets":[{"name":"https://ipv4-c001-nrt.example/speedtest",)"
                R"("url":"https://ipv4-c001-nrt.example/speedtest","location":{"city":"Tokyo","country":"JP"}}]})");
  }
  // A title is first redirected to its regional path, "/title/1" to "/jp/title/1", where the next
  // check answers it. The query isn't carried over. at would throw without a Host header, but
  // serve plans only requests whose Host matches SNI.
  if (is(request, "netflix_web") && path.starts_with("/title/")) {
    // The Host header keeps the port the visitor came in on.
    return Reply{301, {{"Location", fmt::format("https://{}/jp{}", request.headers.at("host"), path)}}, ""};
  }
  if (is(request, "netflix_web") && path.starts_with("/jp/title/")) return html("<title>Netflix</title>");
  if (is(request, "disney_device_api") || is(request, "disney_short_web") || is(request, "disney_www")) {
    return disney(request);
  }
  if (is(request, "prime_video_web") && path == "/") {
    return html(R"(<script type="text/template">{"props":{"currentTerritory":"JP","locale":"ja_JP"}}</script>)");
  }
  if (is(request, "spotify_www") && path == "/api/content/v1/country-selector") {
    return json(R"({"countryCode":"JP","locale":"ja"})");
  }
  if (is(request, "tiktok_www") && path == "/") {
    return html(R"(<script id="SIGI_STATE">{"AppContext":{"appContext":{"region":"JP","language":"ja"}}}</script>)");
  }
  return not_found();
}

// A device id, then a token only for a visitor carrying the cookie issued
// with that id, then the main page with the visitor's country.
Reply Services::bahamut(const Request& request) {
  const std::string path = path_of(request.target);
  if (path == "/ajax/getdeviceid.php") {
    // The number is padded to eight hex digits, so 26 gives "d0000001a".
    const std::string id = fmt::format("d{:08x}", next_id_++);
    std::lock_guard guard(lock_);
    devices_.insert(id);
    Reply reply = json(fmt::format(R"({{"deviceid":"{}"}})", id));
    // The id goes out twice, in the body and as a cookie, because the token step asks for both.
    reply.headers.emplace_back("Set-Cookie", fmt::format("ANIME_SIGN={}; Path=/", id));
    return reply;
  }
  if (path == "/ajax/token.php") {
    const std::string device = query_value(request.target, "device");
    std::lock_guard guard(lock_);
    // The device has to be an id issued here and the cookie has to carry that same id. The refusal
    // is a 200 with an error body, so a client has to read the body to notice it.
    if (!devices_.count(device) || cookie(request, "ANIME_SIGN") != device) {
      return json(R"({"error":{"code":1011,"message":"device not recognised"}})");
    }
    return json(R"({"animeSn":37783,"deviceid":")" + device + R"(","time":1700000000})");
  }
  if (path == "/") return html(R"(<body data-geo="JP"><div id="anime">動畫瘋</div></body>)");
  return not_found();
}

Reply Services::disney(const Request& request) {
  const std::string path = path_of(request.target);
  // A header of 7 characters or fewer, such as "Bearer " with no token after it, counts as
  // unauthorized.
  const bool authorized = request.headers.count("authorization") && request.headers.at("authorization").size() > 7;
  if (is(request, "disney_device_api")) {
    // The method is checked before authorization, so a GET without a token gets 405, not 401.
    if (request.method != "POST") return Reply{405, {}, ""};
    if (!authorized) return json(R"({"errors":[{"code":"unauthorized-client"}]})", 401);
    // The leading 'a' is what /token looks for in "subject_token=a", so the two have to change
    // together. Number 12 gives "a000012".
    if (path == "/devices") return json(fmt::format(R"({{"assertion":"a{:06d}","grant_type":"device"}})", next_id_++));
    if (path == "/token") {
      if (request.body.find("subject_token=a") == std::string::npos) return json(R"({"error":"invalid_grant"})", 400);
      return json(R"({"access_token":"t","refresh_token":"r0","token_type":"bearer","expires_in":14400})");
    }
    if (path == "/graph/v1/device/graphql") {
      return json(R"({"data":{"refreshToken":{"activeSession":{"sessionId":"s1"}}},"extensions":{"sdk":{"session":)"
                  R"({"location":{"countryCode":"JP"},"inSupportedLocation":true,"sessionId":"s1"}}}})");
    }
    return not_found();
  }
  // Unlike the device API, the web hosts answer any path and method and need no authorization.
  if (is(request, "disney_short_web")) return html("<title>Disney+</title>");
  return html(R"(<script>window.__CONFIG__={"region":"JP","language":"ja"}</script>)");
}

}  // namespace media_services
