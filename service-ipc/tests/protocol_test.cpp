/*
 * Pins the JSON that client and service exchange, in both directions. Replies are decoded from
 * literal text through expect_decoding, which compares complete error messages with their columns,
 * so a change in the parser's strictness or position counting shows up here. Request bodies are
 * compared as exact text with sorted keys, whereas installation reports keep field order. The
 * remaining tests cover the rules built on the decoded values: whether an installation satisfies a
 * client, which capabilities a protocol version brings, and how unready cores are described.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service-ipc/protocol_info.hpp"
#include "service-ipc/reply_records.hpp"
#include "service-ipc/request_bodies.hpp"
#include "service-ipc/response.hpp"
#include "service-ipc/service_enums.hpp"

namespace tarnwell_service_ipc {
namespace {

struct DecodeCase {
  std::string body;
  std::string failure;  // empty: decodes
};

// T is named by the caller, as it cannot be deduced from the cases. A body that decodes against
// expectation ends the helper through ASSERT, so the cases after it are not run.
template <class T>
void expect_decoding(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    auto decoded = json::from_text<T>(c.body);
    if (c.failure.empty()) {
      EXPECT_TRUE(decoded.ok()) << c.body << ": " << (decoded.ok() ? "" : decoded.error().message());
    } else {
      ASSERT_FALSE(decoded.ok()) << c.body;
      EXPECT_EQ(decoded.error().message(), c.failure) << c.body;
    }
  }
}

// Keys match by exact case and in any order, unknown keys are skipped, and a repeated key is
// refused even when both values are null. An array is accepted in place of an object, but it must
// then hold all three elements, null included.
TEST(ResponseTest, EnvelopeDecodingFollowsTheStrictRules) {
  // Columns count from 1 and point at the last character read. In {"code":65536 the number fills
  // columns 9 to 13, hence 13; a missing field is noticed at the closing brace, hence 25 for
  // {"Code":0,"message":"ok"}. 65535 is the largest u16 and passes.
  expect_decoding<Response<ProtocolInfo>>({
      {R"({"code":0,"message":"ok"})", ""},
      {R"({"message":"ok","extra":{"list":[1,2]},"data":null,"code":0})", ""},
      {R"({"Code":0,"message":"ok"})", "missing field `code` at line 1 column 25"},
      {R"({"code":0,"code":0,"message":"ok"})", "duplicate field `code` at line 1 column 16"},
      {R"({"code":0,"message":"ok","data":null,"data":null})", "duplicate field `data` at line 1 column 43"},
      {R"({"code":65536,"message":"ok"})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
      {R"({"code":-1,"message":"ok"})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"code":0.0,"message":"ok"})", "invalid type: floating point `0.0`, expected u16 at line 1 column 11"},
      {R"({"code":2e2,"message":"ok"})", "invalid type: floating point `200.0`, expected u16 at line 1 column 11"},
      {R"({"code":"0","message":"ok"})", "invalid type: string \"0\", expected u16 at line 1 column 11"},
      {R"({"code":65535,"message":"ok"})", ""},
      {R"({"code":0,"message":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"([0,"ok",null])", ""},
      {R"([0,"ok"])", "invalid length 2, expected struct Response with 3 elements at line 1 column 8"},
      {R"([0,"ok",null,1])", "trailing characters at line 1 column 14"},
      {"{\"code\":0,\"message\":\"ok\"}\n", ""},
      {R"({"code":0,"message":"ok"} {})", "trailing characters at line 1 column 27"},
  });
}

TEST(ResponseTest, RepliesWithoutResultTakeOnlyMissingOrNullData) {
  // The two refusals differ in position: the map is rejected on sight of its brace, so column 32
  // is the colon before it, while false is read to its end at column 37.
  expect_decoding<Response<NoData>>({
      {R"({"code":0,"message":"ok","data":null})", ""},
      {R"({"code":0,"message":"ok"})", ""},
      {R"({"code":0,"message":"ok","data":{}})", "invalid type: map, expected unit at line 1 column 32"},
      {R"({"code":0,"message":"ok","data":false})", "invalid type: boolean `false`, expected unit at line 1 column 37"},
  });
  auto reply = Response<NoData>::deserialize(R"({"code":0,"message":"ok"})");
  ASSERT_TRUE(reply.ok());
  // Absent data is an empty optional, not a default NoData.
  EXPECT_FALSE(reply->data.has_value());
}

TEST(ResponseTest, CodeZeroWithoutDataDecodesForEveryDataType) {
  // Decoding does not tie data to the code, so a caller that needs the data must check for it even
  // when the code is zero.
  const std::string body = R"({"code":0,"message":"ok"})";
  EXPECT_TRUE(Response<ProtocolInfo>::deserialize(body).ok());
  EXPECT_TRUE(Response<InstallationStatus>::deserialize(body).ok());
  EXPECT_TRUE(Response<ServiceStatusSnapshot>::deserialize(body).ok());
  EXPECT_TRUE(Response<StartClashResult>::deserialize(body).ok());
  EXPECT_TRUE(Response<StageRuntimeOutcome>::deserialize(body).ok());
  EXPECT_TRUE(Response<RuntimeFileOutcome>::deserialize(body).ok());
  EXPECT_TRUE(Response<ProxyApplyOutcome>::deserialize(body).ok());
  EXPECT_TRUE(Response<LogLines>::deserialize(body).ok());
  EXPECT_TRUE(Response<std::string>::deserialize(body).ok());
}

TEST(ReplyRecordTest, StatusSnapshotKeepsOptionalFieldsOptional) {
  // Holds just the fields that the snapshot is shown to decode with; the six tested below are
  // absent and must come out empty.
  const std::string minimal =
      R"({"is_active":false,"service_state":"Running","restart_count":0,"desired_core_should_be_running":false,)"
      R"("desired_generation":3,"desired_updated_at":9})";
  auto snapshot = json::from_text<ServiceStatusSnapshot>(minimal);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message();
  EXPECT_EQ(snapshot->desired_generation, 3u);
  EXPECT_FALSE(snapshot->active_generation || snapshot->core_pid || snapshot->core_started_at ||
               snapshot->last_core_exit_reason || snapshot->last_recovery_at || snapshot->desired_persistence_error);
  std::string with_pid = minimal;
  // Position 1 is just behind the opening brace, so the new field comes first. An explicit null
  // counts the same as absence.
  with_pid.insert(1, R"("core_pid":null,)");
  EXPECT_TRUE(json::from_text<ServiceStatusSnapshot>(with_pid).ok());
  std::string too_big = minimal;
  // 4294967296 is 2^32, one more than a u32 can hold. The brace, key and colon take 12 columns and
  // the ten digits end at 22.
  too_big.insert(1, R"("core_pid":4294967296,)");
  auto refused = json::from_text<ServiceStatusSnapshot>(too_big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid value: integer `4294967296`, expected u32 at line 1 column 22");
}

TEST(ReplyRecordTest, InstallationStatusNeedsItsProtocol) {
  const std::string protocol =
      R"({"build_version":"2.8.2","protocol":{"epoch":2,"revision":6},"min_client_revision":5})";
  // Unlike an optional field, a required one treats null and absence as different errors: null is
  // a wrong type at its own position, absence is noticed at the closing brace.
  expect_decoding<InstallationStatus>({
      {R"({"service_sha256":"ab","cores":[],"core_busy":false})", "missing field `protocol` at line 1 column 52"},
      {R"({"service_sha256":"ab","protocol":null,"cores":[],"core_busy":false})",
       "invalid type: null, expected struct ProtocolInfo at line 1 column 38"},
      {R"({"service_sha256":"ab","protocol":)" + protocol + R"(,"cores":[],"core_busy":false})", ""},
  });
  expect_decoding<ProtocolInfo>({
      {R"({"build_version":"2.8.2","protocol":{"epoch":2,"revision":6}})",
       "missing field `min_client_revision` at line 1 column 61"},
  });
}

// The state field selects the variant and may come after the reason, so the other fields must be
// kept until it is known. Hence most errors are reported at the closing brace: the null reason
// gives column 34, not the end of the null. Only rejected looks at the reason; ready accepts one
// of any type. In array form the state comes first, and rejected needs exactly two elements.
TEST(ServiceEnumTest, CoreAvailabilityDecoding) {
  expect_decoding<CoreAvailability>({
      {R"({"state":"ready","reason":{"a":1}})", ""},
      {R"({"reason":"lost","state":"rejected"})", ""},
      {R"({"state":"rejected"})", "missing field `reason` at line 1 column 20"},
      {R"({"state":"rejected","reason":null})", "invalid type: null, expected a string at line 1 column 34"},
      {R"({"state":"Ready"})",
       "unknown variant `Ready`, expected one of `ready`, `missing`, `rejected`, `digest_mismatch` at line 1 column "
       "17"},
      {R"({"state":"gone"})",
       "unknown variant `gone`, expected one of `ready`, `missing`, `rejected`, `digest_mismatch` at line 1 column "
       "16"},
      {R"({"state":0})", "invalid type: expected variant identifier at line 1 column 11"},
      {R"({"state":"ready","state":"ready"})", "duplicate field `state` at line 1 column 24"},
      {R"({})", "missing field `state` at line 1 column 2"},
      {R"("ready")",
       "invalid type: string \"ready\", expected internally tagged enum CoreAvailability at line 1 column 7"},
      {R"(["rejected","gone"])", ""},
      {R"(["rejected"])", "invalid length 1, expected variant rejected with 2 elements at line 1 column 12"},
      {R"(["ready",1])", "trailing characters at line 1 column 10"},
  });
  auto lost = json::from_text<CoreAvailability>(R"({"reason":"lost","state":"rejected"})");
  ASSERT_TRUE(lost.ok());
  // Compares the value as well, since the reason was read before the variant was known.
  EXPECT_EQ(*lost, (CoreAvailability{CoreAvailability::Kind::Rejected, "lost"}));
}

TEST(ServiceEnumTest, OutcomeDecoding) {
  // Only direct_fallback needs a message; applied accepts a stray one and ignores it.
  expect_decoding<ProxyApplyOutcome>({
      {R"({"status":"direct_fallback"})", "missing field `message` at line 1 column 28"},
      {R"({"status":"direct_fallback","message":5})",
       "invalid type: integer `5`, expected a string at line 1 column 40"},
      {R"({"status":"applied","message":"stray"})", ""},
  });
  // The reason is a tagged object of its own, so a bare string is refused. Its tag may also be an
  // index from 0 to 3, which makes 4 the first value out of range.
  expect_decoding<StageRuntimeOutcome>({
      {R"({"outcome":"staged"})", "missing field `config_path` at line 1 column 20"},
      {R"({"outcome":"restart_required","reason":"core_not_running"})",
       "invalid type: string \"core_not_running\", expected internally tagged enum StageRejection at line 1 column 58"},
      {R"({"outcome":"restart_required","reason":{"reason":4}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4 at line 1 column 52"},
  });
  auto unwritable = json::from_text<StageRuntimeOutcome>(
      R"({"outcome":"restart_required","reason":{"reason":"runtime_unwritable","detail":"access denied"}})");
  ASSERT_TRUE(unwritable.ok()) << unwritable.error().message();
  EXPECT_EQ(unwritable->reason, (StageRejection{StageRejection::Kind::RuntimeUnwritable, "access denied"}));
  // Index 1 selects CorePathChanged, so the order of the variants is part of the format: moving
  // one changes what a number means.
  auto by_index = json::from_text<StageRuntimeOutcome>(R"({"outcome":"restart_required","reason":{"reason":1}})");
  ASSERT_TRUE(by_index.ok());
  EXPECT_EQ(by_index->reason.kind, StageRejection::Kind::CorePathChanged);

  // The length is a u64 and takes whole numbers only, up to 18446744073709551615, which is 2^64 -
  // 1; a number inside a string is refused. For absent, neither hex nor len is looked at, so wrong
  // types pass.
  expect_decoding<RuntimeFileOutcome>({
      {R"({"outcome":"chunk","hex":"","len":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {R"({"outcome":"chunk","hex":"","len":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 38"},
      {R"({"outcome":"chunk","hex":"","len":"10"})", "invalid type: string \"10\", expected u64 at line 1 column 39"},
      {R"({"outcome":"chunk","hex":"","len":18446744073709551615})", ""},
      {R"({"outcome":"absent","hex":5,"len":"x"})", ""},
  });
  // An empty chunk is valid, and a missing mtime_ns means the same as null.
  for (const char* body :
       {R"({"outcome":"chunk","hex":"","len":0})", R"({"outcome":"chunk","hex":"","len":0,"mtime_ns":null})"}) {
    auto empty = json::from_text<RuntimeFileOutcome>(body);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, (RuntimeFileOutcome{RuntimeFileOutcome::Kind::Chunk, "", 0, std::nullopt}));
  }
  // The array form has no names, so the order is fixed: outcome, hex, len, mtime_ns.
  auto one_byte = json::from_text<RuntimeFileOutcome>(R"(["chunk","00",1,null])");
  ASSERT_TRUE(one_byte.ok());
  EXPECT_EQ(*one_byte, (RuntimeFileOutcome{RuntimeFileOutcome::Kind::Chunk, "00", 1, std::nullopt}));
}

TEST(ServiceEnumTest, LifecycleStateIsABareName) {
  // Besides the bare name, a map with a single key is accepted when its value is null. A second
  // key is refused as soon as it has been read, at column 23, before its value. Names are compared
  // by exact case.
  expect_decoding<ServiceLifecycleState>({
      {R"("RecoveringIpc")", ""},
      {R"("recovering_ipc")",
       "unknown variant `recovering_ipc`, expected one of `Starting`, `Running`, `RecoveringCore`, `RecoveringIpc`, "
       "`Fatal` at line 1 column 16"},
      {R"("FATAL")",
       "unknown variant `FATAL`, expected one of `Starting`, `Running`, `RecoveringCore`, `RecoveringIpc`, `Fatal` at "
       "line 1 column 7"},
      {R"({"Fatal":null})", ""},
      {R"({"Fatal":1})", "invalid type: integer `1`, expected unit variant at line 1 column 10"},
      {R"({"Fatal":null,"Running":null})", "invalid length 2, expected map with a single key at line 1 column 23"},
  });
}

TEST(RequestBodyTest, BodiesAreWrittenWithSortedKeys) {
  // The fields are given as identity, directory, token but written as app_data_dir, identity,
  // token, so the order comes from sorting and not from the type.
  OwnerCredentials credentials{OwnerIdentity::windows("S-1-5-21-1"), "C:\\Users\\a\\data", std::string(64, 'f')};
  const std::string creds =
      R"({"app_data_dir":"C:\\Users\\a\\data","identity":{"Windows":{"sid":"S-1-5-21-1"}},"token":")" +
      std::string(64, 'f') + R"("})";
  // An absent payload is still written as null, and a request without a session has no session key
  // at all.
  EXPECT_EQ(to_body_text(json::to_value(AuthenticatedRequest<NoData>{credentials, std::nullopt})),
            R"({"credentials":)" + creds + R"(,"payload":null})");
  EXPECT_EQ(to_body_text(json::to_value(AuthenticatedSessionRequest<RuntimeFileRequest>{
                credentials, OwnerSessionProof{"ab", 7}, RuntimeFileRequest{"geoip.dat", 0}})),
            R"({"credentials":)" + creds +
                R"(,"payload":{"destination":"geoip.dat","offset":0},"session":{"generation":7,"token":"ab"}})");

  // Each mode writes only the fields that belong to it: global has no url, even an empty one, pac
  // leaves out host, port and bypass, and disabled leaves nothing but the mode.
  MacosProxyConfig global{MacosProxyConfig::Kind::Global, "127.0.0.1", 7890, "localhost", ""};
  EXPECT_EQ(to_body_text(json::to_value(global)),
            R"({"bypass":"localhost","host":"127.0.0.1","mode":"global","port":7890})");
  EXPECT_EQ(to_body_text(json::to_value(MacosProxyConfig{})), R"({"mode":"disabled"})");
  MacosProxyConfig pac{MacosProxyConfig::Kind::Pac, "", 0, "", "http://x/pac"};
  EXPECT_EQ(to_body_text(json::to_value(pac)), R"({"mode":"pac","url":"http://x/pac"})");

  // Optional values and empty lists stay in the body as null and [], in contrast to the proxy
  // fields that are left out by mode. The quotes inside the YAML text are escaped.
  StartClashRequest start{RuntimeBundle{"a: \"b\"", {}, {}, "C:\\core.exe"}, "tok", std::nullopt};
  EXPECT_EQ(to_body_text(json::to_value(start)),
            R"({"macos_proxy":null,"proposed_session_token":"tok","runtime":{"assets":[],"core_path":"C:\\core.exe",)"
            R"("remote_providers":[],"yaml":"a: \"b\""}})");
  EXPECT_EQ(to_body_text(json::to_value(std::vector<CoreRequirement>{{"kestrin-mihomo.exe", std::nullopt}})),
            R"([{"name":"kestrin-mihomo.exe","sha256":null}])");
  EXPECT_EQ(to_body_text(json::to_value(std::vector<CoreRequirement>{})), "[]");
}

TEST(RequestBodyTest, InstallationReportIsWrittenInFieldOrder) {
  // ProtocolInfo::current() is compared with literal text, so a new build version, revision or
  // minimum client revision has to be changed here as well.
  InstallationStatus status{"ab", ProtocolInfo::current(), {}, false};
  std::string out;
  status.write_json(out);
  EXPECT_EQ(out, R"({"service_sha256":"ab","protocol":{"build_version":"2.8.2","protocol":{"epoch":2,"revision":6},)"
                 R"("min_client_revision":5},"cores":[],"core_busy":false})");
  std::string ready;
  // A default CoreAvailability is ready and writes no reason; the tables below rely on that when
  // they give a core as {}.
  CoreAvailability{}.write_json(ready);
  EXPECT_EQ(ready, R"({"state":"ready"})");
}

// Leaves the service digest empty and the busy flag off, so a case varies only in version and
// cores.
InstallationStatus status_of(std::string build, std::uint16_t epoch, std::uint16_t revision, std::uint16_t min_client,
                             std::vector<CoreInspection> cores) {
  return InstallationStatus{"", ProtocolInfo{std::move(build), {epoch, revision}, min_client}, std::move(cores), false};
}

TEST(CompatibilityTest, SatisfiesTable) {
  // The empty braces leave the availability at its default, which is ready.
  const CoreInspection ready{"kestrin-mihomo.exe", {}};
  const CoreInspection missing{"kestrin-mihomo.exe", {CoreAvailability::Kind::Missing, ""}};
  // Names no digest, so these cases turn on the name and the availability alone.
  const std::vector<CoreRequirement> one{{"kestrin-mihomo.exe", std::nullopt}};
  struct Case {
    InstallationStatus status;
    std::vector<CoreRequirement> requirements;
    bool satisfied;
  };
  // A running core and an unexpected service digest must not change the answer, so this copy of
  // the first case still satisfies.
  InstallationStatus busy = status_of("2.8.2", 2, 5, 6, {ready});
  busy.core_busy = true;
  busy.service_sha256 = "whatever";
  // The build version must be equal as a whole (2.8.20 is not 2.8.2) and so must the epoch.
  // Revision 5 is enough and 4 is not; a minimum client revision of 6 is met by this client, 7 is
  // not. An empty list of requirements is never satisfied here. Core names are compared by exact
  // case, and one ready entry suffices even if an earlier entry of that name is missing.
  const std::vector<Case> cases{
      {status_of("2.8.2", 2, 5, 6, {ready}), one, true},
      {status_of("2.8.2", 2, 4, 6, {ready}), one, false},
      {status_of("2.8.2", 3, 5, 6, {ready}), one, false},
      {status_of("2.8.2", 2, 5, 7, {ready}), one, false},
      {status_of("2.8.3", 2, 5, 6, {ready}), one, false},
      {status_of("2.8.20", 2, 5, 6, {ready}), one, false},
      {status_of("2.8.2", 2, 9, 0, {ready}), one, true},
      {status_of("2.8.2", 2, 5, 6, {ready}), {}, false},
      {status_of("2.8.2", 2, 5, 6, {missing}), one, false},
      {status_of("2.8.2", 2, 5, 6, {{"kestrin-mihomo.exe", {CoreAvailability::Kind::Rejected, "no"}}}), one, false},
      {status_of("2.8.2", 2, 5, 6, {{"kestrin-mihomo.exe", {CoreAvailability::Kind::DigestMismatch, ""}}}), one, false},
      {status_of("2.8.2", 2, 5, 6, {missing, ready}), one, true},
      {status_of("2.8.2", 2, 5, 6, {{"Kestrin-Mihomo.exe", {}}}), one, false},
      {status_of("2.8.2", 2, 5, 6, {}), one, false},
      {busy, one, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index in the message is what identifies a failing case, counted from 0 in the table's
    // order.
    EXPECT_EQ(cases[i].status.satisfies(cases[i].requirements), cases[i].satisfied) << "case " << i;
  }
}

TEST(CompatibilityTest, CapabilitiesAndVersionText) {
  struct Case {
    std::uint16_t epoch, revision;
    bool r2, r3, r6;
  };
  // A capability needs epoch 2 and at least its revision, so revision 3 brings 2 and 3 but not 6.
  // Epoch 1 brings none, however high its revision.
  for (const Case& c : std::vector<Case>{{2, 2, true, false, false},
                                         {2, 3, true, true, false},
                                         {2, 6, true, true, true},
                                         {1, 9, false, false, false}}) {
    // The minimum client revision of 99 is out of this client's reach on purpose: the capabilities
    // must not depend on it.
    ProtocolInfo info{"x", {c.epoch, c.revision}, 99};
    EXPECT_EQ(info.supports_revision_2(), c.r2);
    EXPECT_EQ(info.supports_revision_3(), c.r3);
    EXPECT_EQ(info.supports_revision_6(), c.r6);
  }
  EXPECT_EQ(ProtocolVersion::client().to_text(), "2.6");
  EXPECT_EQ(ProtocolVersion::parse("2.6"), (ProtocolVersion{2, 6}));
  // A plus sign is allowed in front of either number, provided digits follow.
  EXPECT_EQ(ProtocolVersion::parse("+2.+6"), (ProtocolVersion{2, 6}));
  // Exactly two numbers are needed, each within u16: 65536 is one too many. Empty parts, a third
  // part, a minus sign, a space or a plus without digits all give no value.
  for (const char* text : {"2", ".6", "2.", "2.6.1", "2.65536", "-2.6", "2. 6", "+.6"}) {
    EXPECT_FALSE(ProtocolVersion::parse(text).has_value()) << text;
  }
  EXPECT_EQ(OwnerIdentity::unix_user(0, 5).pipe_id(), "0");
  EXPECT_EQ(OwnerIdentity::unix_user(4294967295u, 0).pipe_id(), "4294967295");
  // The SID text is hashed as it stands, so another letter case gives another pipe; client and
  // service must spell it alike.
  EXPECT_NE(OwnerIdentity::windows("S-1-5-21-A").pipe_id(), OwnerIdentity::windows("s-1-5-21-a").pipe_id());
}

TEST(ReplyRecordTest, VerificationErrorTextNamesEveryUnreadyCore) {
  // The ready a.exe is left out of the text, the others follow in list order separated by
  // semicolons, and only a rejection adds its reason, as in "rejected: unsigned".
  InstallationVerificationError error{status_of("2.8.2", 2, 6, 5,
                                                {{"a.exe", {}},
                                                 {"b.exe", {CoreAvailability::Kind::Missing, ""}},
                                                 {"c.exe", {CoreAvailability::Kind::Rejected, "unsigned"}},
                                                 {"d.exe", {CoreAvailability::Kind::DigestMismatch, ""}}})};
  EXPECT_EQ(error.to_text(),
            "installation finished without satisfying the requested service and cores; b.exe: missing; c.exe: "
            "rejected: unsigned; d.exe: digest mismatch");
}

}  // namespace
}  // namespace tarnwell_service_ipc
