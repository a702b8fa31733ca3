/*
 * Checks how WebDAV answers are read and how request addresses are formed, on literal texts
 * without a server. Small builders put together multistatus documents, which are passed to the
 * status judgement and to the listing parser. The remaining tests pin URL joining, segment
 * encoding and the date parser.
 */
#include "core/backup/dav_answer.hpp"

#include <gtest/gtest.h>

#include "core/backup/webdav_client.hpp"

namespace backup {
namespace {

using namespace std::chrono;

// Wraps entries built by response; an empty argument gives a valid document without entries.
std::string multistatus(const std::string& responses) {
  return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

std::string response(const std::string& href, const std::string& status, const std::string& props = "") {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props + "</D:prop><D:status>" + status +
         "</D:status></D:propstat></D:response>";
}

// The outcome of judge_answer flattened into plain values, so a table row can be compared as a
// whole.
struct Judged {
  bool ok;
  std::optional<std::uint16_t> status;
  std::optional<std::string> message;
  bool operator==(const Judged&) const = default;
};

// With no DavFailure in the error chain both optional fields stay empty, as the 207 row with an
// inner 403 expects.
Judged judge(std::uint16_t status, std::string body) {
  Status judged = judge_answer(DavResponse{status, "text/xml", std::move(body)});
  if (judged.ok()) return {true, std::nullopt, std::nullopt};
  const DavFailure* failure = judged.error().find<DavFailure>();
  return {false, failure ? failure->status : std::nullopt, failure ? failure->server_message : std::nullopt};
}

TEST(DavAnswerTest, AnswersAreJudgedByStatusAndInnerStatus) {
  // Holds an exception name and a message; the message alone is expected back, with its capitals
  // kept. Bodies without such an element are expected back whole.
  const std::string error_doc =
      R"(<?xml version="1.0"?><d:error xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns">)"
      R"(<s:exception>MethodNotAllowed</s:exception><s:message>The resource you tried to create ALREADY EXISTS</s:message></d:error>)";
  struct Case {
    std::uint16_t status;
    std::string body;
    Judged expected;
  };
  const std::vector<Case> cases = {
      {201, "", {true, std::nullopt, std::nullopt}},
      {204, "", {true, std::nullopt, std::nullopt}},
      {207, multistatus(response("/a", "HTTP/1.1 200 OK")), {true, std::nullopt, std::nullopt}},
      {207,
       multistatus(response("/a", "HTTP/1.1 200 OK") + response("/b", "HTTP/1.1 403 Forbidden")),
       {false, std::nullopt, std::nullopt}},
      {400, error_doc, {false, 400, "The resource you tried to create ALREADY EXISTS"}},
      {403, "name already taken", {false, 403, "name already taken"}},
      {500, "<html>oops</html>", {false, 500, "<html>oops</html>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.status, c.body), c.expected) << c.status << " " << c.body;
}

// The two collections, the listed folder among them, must be dropped. The files stay in the order
// sent, "b%20c.zip" before "a.txt", with their hrefs still encoded. The last entry binds another
// prefix to the DAV: namespace and must be read all the same.
TEST(DavAnswerTest, ListingsKeepFilesInServerOrderWithEitherDateForm) {
  const std::string body = multistatus(
      response("/dav/quenor-backup/", "HTTP/1.1 200 OK",
               "<D:resourcetype><D:collection/></D:resourcetype><D:getlastmodified>Tue, 01 Apr 2025 08:00:00 "
               "GMT</D:getlastmodified>") +
      response("/dav/quenor-backup/b%20c.zip", "HTTP/1.1 200 OK",
               "<D:resourcetype/><D:getlastmodified>Tue, 01 Apr 2025 08:00:00 +0000</D:getlastmodified>") +
      response("/dav/quenor-backup/sub/", "HTTP/1.1 200 OK", "<D:resourcetype><D:collection/></D:resourcetype>") +
      response("/dav/quenor-backup/a.txt", "HTTP/1.1 200 OK",
               "<lp1:getlastmodified xmlns:lp1=\"DAV:\">Wed, 02 Apr 2025 09:10:11 GMT</lp1:getlastmodified>"));
  auto files = list_entries(body);
  ASSERT_TRUE(files.ok()) << files.error().chain();
  // Asserted, not expected, because the lines below index both elements.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].href, "/dav/quenor-backup/b%20c.zip");
  EXPECT_EQ((*files)[0].last_modified, sys_days(year(2025) / 4 / 1) + hours(8));
  EXPECT_EQ((*files)[1].href, "/dav/quenor-backup/a.txt");
  EXPECT_EQ((*files)[1].last_modified, sys_days(year(2025) / 4 / 2) + hours(9) + minutes(10) + seconds(11));
  // An empty folder listing is a success with no files, unlike a body that is no multistatus
  // document.
  EXPECT_TRUE(list_entries(multistatus("")).value().empty());
  EXPECT_FALSE(list_entries("<html>").ok());
}

TEST(DavAnswerTest, RequestAddresses) {
  // One slash is put between base and path, and a trailing slash is kept or left off as given.
  EXPECT_EQ(dav_url("https://h/dav", "quenor-backup/"), "https://h/dav/quenor-backup/");
  EXPECT_EQ(dav_url("https://h/dav", "quenor-backup"), "https://h/dav/quenor-backup");
  // A slash inside a segment is encoded, and so is the percent sign: "%2e" becomes "%252e", which
  // decodes back to the literal text and not to a dot.
  EXPECT_EQ(dav_segment("a b/ü%2e%2e"), "a%20b%2F%C3%BC%252e%252e");
  // Pins the length of the request body, so an edit to its text has to be made here as well.
  EXPECT_EQ(propfind_body().size(), 143u);
}

TEST(DavAnswerTest, HttpDates) {
  EXPECT_EQ(parse_http_date("Tue, 01 Apr 2025 08:00:00 GMT"), sys_days(year(2025) / 4 / 1) + hours(8));
  // A day the month does not have is refused, not rolled over into March.
  EXPECT_EQ(parse_http_date("Tue, 31 Feb 2025 08:00:00 GMT"), std::nullopt);
  EXPECT_EQ(parse_http_date("2025-04-01T08:00:00Z"), std::nullopt);
}

}  // namespace
}  // namespace backup
