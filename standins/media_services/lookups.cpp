/*
 * Answers requests to six IP lookup services with fixed JSON, each in its own shape but all
 * describing one visitor. lookup_hosts is the table of endpoint keys and host names, and
 * lookup_answer compares a request's host and its path, without the query, against it. A matching
 * pair returns canned data, a known host with another path a 404, and a host outside the table no
 * answer, which leaves the request to the caller.
 */
#include "media_services/services.hpp"

// The visitor the lookups describe is the one the other services see: the
// test address 203.0.113.7 in Tokyo, on a documentation AS number.
namespace media_services {
namespace {

Reply json(std::string body) {
  return Reply{200, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
}

// Without a '?' find returns npos and substr keeps the whole target; "/json?lang=en" becomes
// "/json".
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

const std::string& host_of(std::string_view endpoint) {
  for (const auto& [name, host] : lookup_hosts()) {
    if (name == endpoint) return host;
  }
  // The function returns a reference, so the fallback for an unknown key has to outlive the call.
  static const std::string none;
  return none;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& lookup_hosts() {
  // Each key is spelled out again in lookup_answer; change it in both places, or that endpoint's
  // branch no longer finds its host.
  static const std::vector<std::pair<std::string, std::string>> hosts{
      {"ipsb", "api.ip.sb"},     {"ipapico", "ipapi.co"}, {"ipwhois", "ipwho.is"},
      {"geojs", "get.geojs.io"}, {"ipinfo", "ipinfo.io"}, {"ipapiis", "api.ipapi.is"}};
  return hosts;
}

std::optional<Reply> lookup_answer(const Request& request) {
  const std::string path = path_of(request.target);
  // Host and path both have to match exactly, so "/json" is answered on ipinfo but not on ipapico,
  // which wants "/json/".
  const auto at = [&](std::string_view endpoint, std::string_view wanted) {
    return request.host == host_of(endpoint) && path == wanted;
  };
  if (at("ipsb", "/geoip")) {
    // The offset is in seconds: 9 hours times 3600 is 32400, the same zone ipapico gives as
    // "+0900".
    return json(R"({"organization":"Example Net","longitude":139.6917,"timezone":"Asia/Tokyo","isp":"Example Net",)"
                R"("offset":32400,"asn":64500,"asn_organization":"Example Net","country":"Japan","ip":"203.0.113.7",)"
                R"("latitude":35.6895,"continent_code":"AS","country_code":"JP","region":"Tokyo","region_code":"13",)"
                R"("city":"Tokyo"})");
  }
  if (at("ipapico", "/json/")) {
    return json(R"({"ip":"203.0.113.7","network":"203.0.113.0/24","version":"IPv4","city":"Tokyo","region":"Tokyo",)"
                R"("region_code":"13","country":"JP","country_name":"Japan","country_code":"JP",)"
                R"("country_code_iso3":"JPN","continent_code":"AS","in_eu":false,"postal":"100-0001",)"
                R"("latitude":35.6895,"longitude":139.6917,"timezone":"Asia/Tokyo","utc_offset":"+0900",)"
                R"("currency":"JPY","languages":"ja","asn":"AS64500","org":"Example Net"})");
  }
  if (at("ipwhois", "/")) {
    return json(R"({"ip":"203.0.113.7","success":true,"type":"IPv4","continent":"Asia","continent_code":"AS",)"
                R"("country":"Japan","country_code":"JP","region":"Tokyo","region_code":"13","city":"Tokyo",)"
                R"("latitude":35.6895,"longitude":139.6917,"is_eu":false,"postal":"100-0001",)"
                R"("connection":{"asn":64500,"org":"Example Net","isp":"Example Net ISP","domain":"example.net"},)"
                R"("timezone":{"id":"Asia/Tokyo","abbr":"JST","is_dst":false,"offset":32400,"utc":"+09:00"}})");
  }
  // Coordinates are strings here but numbers in the branches above, so a client has to parse each
  // service's own form.
  if (at("geojs", "/v1/ip/geo.json")) {
    return json(R"({"ip":"203.0.113.7","country":"Japan","country_code":"JP","country_code3":"JPN",)"
                R"("continent_code":"AS","region":"Tokyo","city":"Tokyo","latitude":"35.6895","longitude":"139.6917",)"
                R"("timezone":"Asia/Tokyo","asn":64500,"organization":"AS64500 Example Net",)"
                R"("organization_name":"Example Net","accuracy":100,"area_code":"0"})");
  }
  if (at("ipinfo", "/json")) {
    return json(R"({"ip":"203.0.113.7","city":"Tokyo","region":"Tokyo","country":"JP","loc":"35.6895,139.6917",)"
                R"("org":"AS64500 Example Net","postal":"100-0001","timezone":"Asia/Tokyo"})");
  }
  if (at("ipapiis", "/")) {
    return json(R"({"ip":"203.0.113.7","rir":"APNIC","is_bogon":false,"is_datacenter":false,)"
                R"("company":{"name":"Example Net ISP","domain":"example.net","type":"isp"},)"
                R"("asn":{"asn":64500,"route":"203.0.113.0/24","descr":"EXAMPLE-NET","country":"jp",)"
                R"("org":"Example Net","domain":"example.net","type":"isp"},)"
                R"("location":{"continent":"AS","country":"Japan","country_code":"JP","state":"Tokyo",)"
                R"("city":"Tokyo","latitude":35.6895,"longitude":139.6917,"zip":"100-0001","timezone":"Asia/Tokyo"}})");
  }
  // Reached only when no branch above matched. The 404 for a lookup host keeps nullopt for hosts
  // outside the table, so the caller can tell a wrong path from a host that isn't a lookup.
  for (const auto& [endpoint, host] : lookup_hosts()) {
    if (request.host == host) return Reply{404, {{"Content-Type", "application/json"}}, R"({"error":"not found"})"};
  }
  return std::nullopt;
}

}  // namespace media_services
