/*
 * Turns the raw answers of a WebDAV server into a verdict, a message or a list of entries.
 * judge_answer decides by the status alone except for 207, where it runs read_multistatus and
 * looks at the statuses inside the body. Failures leave with a DavFailure attached, so callers can
 * act on the status without reading the error text. XML names are compared without their prefix,
 * because servers choose prefixes freely, and the helpers rely on pugixml's null nodes, which give
 * empty text in place of a missing element.
 */
#include "core/backup/dav_answer.hpp"

#include <pugixml.hpp>

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace backup {
namespace {

// "D:href" gives "href", and a name without a colon is returned whole.
std::string_view local_name(const char* name) {
  std::string_view text(name);
  const std::size_t colon = text.rfind(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or a null node that tests as false.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node item : node.children()) {
    if (item.type() == pugi::node_element && local_name(item.name()) == name) return item;
  }
  return {};
}

// Visits matches in document order and also looks inside an element that matched.
template <class F>
void each_descendant(pugi::xml_node node, std::string_view name, F visit) {
  for (pugi::xml_node item : node.children()) {
    if (item.type() != pugi::node_element) continue;
    if (local_name(item.name()) == name) visit(item);
    each_descendant(item, name, visit);
  }
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// "HTTP/1.1 403 Forbidden" -> 403
std::optional<std::uint16_t> status_of(std::string_view line) {
  const std::size_t space = line.find(' ');
  // Makes sure that three characters follow the space before they are read. In "HTTP/1.1 403" the
  // space is at 8, so the line needs at least 12 characters, which it has.
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  std::uint16_t status = 0;
  const char* begin = line.data() + space + 1;
  if (std::from_chars(begin, begin + 3, status).ec != std::errc{}) return std::nullopt;
  return status;
}

Error failed_answer(std::uint16_t status, std::string message) {
  // The text is put together before message is moved into the DavFailure. Without a message, a 404
  // reads "the server answered 404".
  std::string text = message.empty() ? fmt::format("the server answered {}", status)
                                     : fmt::format("the server answered {}: {}", status, message);
  return Error(std::move(text)).with(DavFailure{status, std::move(message)});
}

}  // namespace

std::string server_message(std::string_view body) {
  pugi::xml_document document;
  if (document.load_buffer(body.data(), body.size())) {
    pugi::xml_node root = document.document_element();
    pugi::xml_node message = child(root, "message");
    // Both elements must be there, so an ordinary XML or XHTML body that merely has a <message> is
    // not taken for an error document.
    if (root && child(root, "exception") && message) return trimmed(message.text().get());
  }
  return std::string(body);
}

Status judge_answer(const DavResponse& response) {
  const std::uint16_t status = response.status;
  if (status >= 200 && status < 300 && status != 207) return Status{};
  if (status != 207) return failed_answer(status, server_message(response.body));
  auto entries = read_multistatus(response.body);
  // A 207 whose body cannot be read counts as a failure, since nothing shows that the request
  // worked. The empty DavFailure marks it as the server's answer while giving no status.
  if (!entries.ok()) return std::move(entries).error().with(DavFailure{});
  for (const MultistatusEntry& entry : *entries) {
    // The first status outside 2xx decides, so an entry with 200 and 403 fails the request. An
    // entry that lists no status passes.
    for (std::uint16_t inner : entry.statuses) {
      if (inner < 200 || inner >= 300) {
        return Error(fmt::format("the multi-status answer lists {} for {}", inner, entry.href)).with(DavFailure{});
      }
    }
  }
  return Status{};
}

Result<std::vector<MultistatusEntry>> read_multistatus(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) return Error(fmt::format("invalid multistatus document: {}", parsed.description()));
  pugi::xml_node root = document.document_element();
  if (local_name(root.name()) != "multistatus") return Error("invalid multistatus document: no multistatus element");
  std::vector<MultistatusEntry> entries;
  for (pugi::xml_node response : root.children()) {
    if (response.type() != pugi::node_element || local_name(response.name()) != "response") continue;
    MultistatusEntry entry;
    entry.href = trimmed(child(response, "href").text().get());
    // The status can stand directly in the response or inside a propstat, so the whole subtree is
    // searched. Lines without a readable code are left out.
    each_descendant(response, "status", [&](pugi::xml_node status) {
      if (auto code = status_of(trimmed(status.text().get()))) entry.statuses.push_back(*code);
    });
    // When several propstat elements carry a date, the last one stays.
    each_descendant(response, "getlastmodified",
                    [&](pugi::xml_node modified) { entry.last_modified = trimmed(modified.text().get()); });
    each_descendant(response, "resourcetype", [&](pugi::xml_node type) {
      if (child(type, "collection")) entry.collection = true;
    });
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text) {
  using namespace std::chrono;
  // "Tue, 01 Apr 2025 08:00:00 GMT"
  const std::size_t comma = text.find(", ");
  // The weekday is cut off and not compared with the date.
  if (comma == std::string_view::npos) return std::nullopt;
  text.remove_prefix(comma + 2);
  // What remains has fixed columns. In "01 Apr 2025 08:00:00 GMT" the day is at 0, the month at 3,
  // the year at 7, the hour at 12, the minute at 15 and the second at 18. The length check keeps
  // the reads below in range.
  if (text.size() != 24 || !text.ends_with(" GMT")) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    const char* begin = text.data() + at;
    // The number has to fill its whole field: "1 " in a two-character field stops early and is
    // refused.
    if (std::from_chars(begin, begin + length, value).ptr != begin + length) return std::nullopt;
    return value;
  };
  const auto day = number(0, 2);
  const auto found = std::find(kMonths.begin(), kMonths.end(), text.substr(3, 3));
  const auto year_number = number(7, 4);
  const auto hour = number(12, 2);
  const auto minute = number(15, 2);
  const auto second = number(18, 2);
  if (!day || found == kMonths.end() || !year_number || !hour || !minute || !second) return std::nullopt;
  const year_month_day date{year(*year_number), month(static_cast<unsigned>(found - kMonths.begin() + 1)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // The calendar check refuses dates such as 31 Feb. Second 60 is let through for leap seconds,
  // and 23:59:60 then becomes midnight of the next day.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
}

}  // namespace backup
