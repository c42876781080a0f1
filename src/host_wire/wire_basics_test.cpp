/*
 * Pins the exact JSON text and the reading rules of the basic wire messages: responses, structured
 * errors, version negotiation, handshake, attach and admission, together with token comparison and
 * lease creation. Most checks write a value and compare the text, or read hand-written text and
 * compare the value, so a renamed or reordered field shows up at once. A small copy of an older
 * error reader is declared midway and reads what the current writer produces, which checks
 * compatibility in that direction too.
 */
#include <gtest/gtest.h>

#include "host_wire/attach.h"
#include "host_wire/errors.h"
#include "host_wire/handshake.h"
#include "host_wire/terminal.h"

namespace host_wire {
namespace {

// Gives the message of a read that has to fail. If the read succeeds, the failure is recorded
// without ending the test and an empty string comes back, so error() is not called on a result
// that holds a value.
template <typename T>
std::string read_error(std::string_view text) {
  auto r = json::read<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().message;
}

TEST(ProtocolResponse, WritesAndReadsBothShapes) {
  EXPECT_EQ(json::write(ProtocolResponse::ok()), R"({"status":"ok"})");
  EXPECT_EQ(json::write(ProtocolResponse::error(ErrorCode::NotFound, "terminal 7 does not exist")),
            R"({"status":"error","detail":{"code":"not_found","message":"terminal 7 does not exist"}})");
  // Success is read alike whether detail is missing or null, and an unknown field such as x is
  // skipped whatever its value.
  for (const char* ok : {R"({"status":"ok"})", R"({"status":"ok","detail":null})", R"({"x":[1],"status":"ok"})"}) {
    auto r = json::read<ProtocolResponse>(ok);
    ASSERT_TRUE(r) << ok;
    EXPECT_TRUE(r->is_ok());
  }
  // Here detail comes before the status that decides whether it is needed, so the reader may not
  // depend on field order.
  auto e = json::read<ProtocolResponse>(R"({"detail":{"message":"m","code":"internal","x":1},"status":"error"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, ProtocolResponse::error(ErrorCode::Internal, "m"));
  EXPECT_EQ(e->error()->text(), "Internal: m");
}

TEST(ProtocolResponse, Refusals) {
  EXPECT_EQ(read_error<ProtocolResponse>(R"({"status":"error"})"), "missing field `detail`");
  EXPECT_EQ(read_error<ProtocolResponse>(R"({"status":"error","detail":{"code":"internal"}})"),
            "missing field `message`");
  // Only the part naming the variant is compared, which leaves the rest of the message free to
  // change.
  EXPECT_NE(read_error<ProtocolResponse>(R"({"status":"error","detail":{"code":"gone","message":"m"}})")
                .find("unknown variant `gone`"),
            std::string::npos);
  // A repeated field is refused even when both values agree.
  EXPECT_EQ(read_error<ProtocolResponse>(R"({"status":"ok","status":"ok"})"), "duplicate field `status`");
  EXPECT_NE(read_error<ProtocolResponse>(R"({"status":"maybe"})").find("unknown variant `maybe`"), std::string::npos);
}

// The error reader of a peer built before the caller's-mistake codes: the
// nine codes it knew, and no other.
enum class OldCode {
  FrameTooLarge,
  MalformedFrame,
  RequestCorrelation,
  DuplicateSequence,
  CapabilityUnavailable,
  AuthenticationFailed,
  IncompatibleVersion,
  NotFound,
  Internal
};
// Has no exact_code field, so reading a new error into it also shows that this reader skips the
// extra field.
struct OldError {
  OldCode code = OldCode::Internal;
  std::string message;
};

}  // namespace
}  // namespace host_wire

// A specialisation of a json template cannot be declared inside host_wire, so the namespaces are
// closed before it and opened again after it. The types stay reachable as host_wire::OldCode and
// host_wire::OldError within this source file.
template <>
struct json::Describe<host_wire::OldCode> {
  using E = host_wire::OldCode;
  static constexpr auto enumeration =
      json::enumeration<E>("ErrorCode", {{E::FrameTooLarge, "frame_too_large"},
                                         {E::MalformedFrame, "malformed_frame"},
                                         {E::RequestCorrelation, "request_correlation"},
                                         {E::DuplicateSequence, "duplicate_sequence"},
                                         {E::CapabilityUnavailable, "capability_unavailable"},
                                         {E::AuthenticationFailed, "authentication_failed"},
                                         {E::IncompatibleVersion, "incompatible_version"},
                                         {E::NotFound, "not_found"},
                                         {E::Internal, "internal"}});
};
template <>
struct json::Describe<host_wire::OldError> {
  using T = host_wire::OldError;
  static constexpr auto record =
      json::record<T>("StructuredError", json::field("code", &T::code), json::field("message", &T::message));
};

namespace host_wire {
namespace {

// A caller's mistake travels with its own code for readers that know it
// and as "internal", what they were told before, for readers that do not.
TEST(StructuredError, CallersMistakesReachOldAndNewReaders) {
  struct Case {
    ErrorCode code;
    const char* wire;
    const char* text;
  };
  const Case cases[] = {
      {ErrorCode::InvalidRequest, R"({"code":"internal","message":"m","exact_code":"invalid_request"})",
       "InvalidRequest: m"},
      {ErrorCode::TooLarge, R"({"code":"internal","message":"m","exact_code":"too_large"})", "TooLarge: m"},
      {ErrorCode::Conflict, R"({"code":"internal","message":"m","exact_code":"conflict"})", "Conflict: m"},
      // The nine older codes travel as they always did.
      {ErrorCode::NotFound, R"({"code":"not_found","message":"m"})", "NotFound: m"},
      {ErrorCode::Internal, R"({"code":"internal","message":"m"})", "Internal: m"},
  };
  for (const auto& c : cases) {
    const StructuredError sent{c.code, "m"};
    EXPECT_EQ(json::write(sent), c.wire);
    auto now = json::read<StructuredError>(c.wire);
    ASSERT_TRUE(now) << c.wire;
    EXPECT_EQ(*now, sent);
    EXPECT_EQ(now->text(), c.text);
    // The text goes through the older reader as well. TooLarge, for example, is sent with code
    // "internal" and exact_code "too_large": the current reader gets TooLarge, the older one
    // Internal.
    auto old = json::read<OldError>(json::write(sent));
    ASSERT_TRUE(old) << c.wire << ": " << old.error().message;
    // Two results are enough because the rows above reduce to either Internal or NotFound. A row
    // with another older code would need this line extended.
    EXPECT_EQ(old->code, known_to_every_reader(c.code) == ErrorCode::Internal ? OldCode::Internal : OldCode::NotFound);
    EXPECT_EQ(old->message, "m");
  }
  // Inside a whole answer too.
  auto old = json::read<ProtocolResponse>(json::write(ProtocolResponse::error(ErrorCode::TooLarge, "big")));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->error()->code, ErrorCode::TooLarge);
}

// exact_code wins when it is known, wherever it stands in the object; when it is null or unknown,
// code decides and the read still succeeds.
TEST(StructuredError, ExactCodeReadLeniently) {
  struct Case {
    const char* wire;
    ErrorCode code;
  };
  const Case cases[] = {
      // One this reader does not know (a later host's) falls back to "code".
      {R"({"code":"internal","message":"m","exact_code":"rate_limited"})", ErrorCode::Internal},
      {R"({"code":"internal","message":"m","exact_code":null})", ErrorCode::Internal},
      // The codes themselves are read where "code" holds them.
      {R"({"code":"conflict","message":"m"})", ErrorCode::Conflict},
      {R"({"exact_code":"too_large","message":"m","code":"internal"})", ErrorCode::TooLarge},
  };
  for (const auto& c : cases) {
    auto read = json::read<StructuredError>(c.wire);
    ASSERT_TRUE(read) << c.wire << ": " << read.error().message;
    EXPECT_EQ(read->code, c.code) << c.wire;
  }
}

TEST(StructuredError, MessageSurvivesEscaping) {
  // The escape \x01 ends at the s, which is no hexadecimal digit, so the message holds a control
  // character besides the quotes, backslash and newline. Each of these needs escaping in JSON.
  const auto e = ProtocolResponse::error(ErrorCode::Internal, "a \"quoted\" \\ back\x01slash\n");
  auto r = json::read<ProtocolResponse>(json::write(e));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, e);
}

TEST(Negotiate, VersionsAndWords) {
  struct Case {
    VersionRange protocol, schema;
    std::string error;
  };
  const std::vector<std::string> offered = all_capabilities();
  // An empty error means the negotiation has to succeed. Wanting 1 to 3 where the host offers 1 to
  // 1 settles on 1, while 2 to 3 has no overlap. Either range can cause the refusal, and when both
  // fail a single message is given. The last row is a reversed range, refused and printed as it
  // was sent.
  const Case cases[] = {
      {{1, 3}, {1, 1}, ""},
      {{2, 3}, {1, 1}, "no compatible version between 2..=3 and 1..=1"},
      {{1, 1}, {2, 2}, "no compatible version between 2..=2 and 1..=1"},
      {{2, 2}, {2, 2}, "no compatible version between 2..=2 and 1..=1"},
      {{3, 2}, {1, 1}, "no compatible version between 3..=2 and 1..=1"},
  };
  for (const Case& c : cases) {
    auto out = negotiate({c.protocol, c.schema, {}}, kProtocolRange, kSchemaRange, offered, 7);
    if (c.error.empty()) {
      ASSERT_TRUE(out);
      EXPECT_EQ(out->protocol_version, 1);
      EXPECT_EQ(out->schema_version, 1);
      EXPECT_EQ(out->host_epoch, 7u);
      EXPECT_TRUE(out->capabilities.empty());
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().code, ErrorCode::IncompatibleVersion);
      EXPECT_EQ(out.error().message, c.error);
    }
  }
  // Words are matched by exact case and unknown ones are dropped without an error. The caller's
  // repeats are kept: of the four words, "teleport" and "Notes" go and both "notes" stay.
  auto words =
      negotiate({{1, 1}, {1, 1}, {"notes", "teleport", "notes", "Notes"}}, kProtocolRange, kSchemaRange, offered, 1);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->capabilities, (std::vector<std::string>{"notes", "notes"}));
  // Fixes the size of the capability list, so adding or removing a word has to be repeated here.
  EXPECT_EQ(kCapabilities.size(), 32u);
}

TEST(Handshake, Payloads) {
  // A missing host_epoch reads as 0, but capabilities has to be present even when it is empty.
  auto h = json::read<NegotiatedHandshake>(R"({"protocol_version":1,"schema_version":1,"capabilities":[]})");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->host_epoch, 0u);
  EXPECT_EQ(read_error<NegotiatedHandshake>(R"({"protocol_version":1,"schema_version":1})"),
            "missing field `capabilities`");
  auto req = json::read<HandshakeRequest>(
      R"({"x":1,"protocol_versions":{"minimum":1,"maximum":1},"schema_versions":{"minimum":1,"maximum":1},"capabilities":["a"]})");
  ASSERT_TRUE(req);
  // The first 96 characters end inside the word "capabilities", so the versions and the field
  // order are fixed while the list itself may grow.
  EXPECT_EQ(json::write(client_handshake_request()).substr(0, 96),
            R"({"protocol_versions":{"minimum":1,"maximum":1},"schema_versions":{"minimum":1,"maximum":1},"capa)");
}

// Since false is left out of the text, a request that does not take over looks the same as one
// without the field.
TEST(Attach, TakeOverWrittenOnlyWhenTrue) {
  Attach a{"desktop-1", "secret", Access::Writable, false};
  EXPECT_EQ(json::write(a), R"({"desktop_id":"desktop-1","credential":"secret","requested_access":"writable"})");
  a.take_over = true;
  EXPECT_EQ(json::write(a),
            R"({"desktop_id":"desktop-1","credential":"secret","requested_access":"writable","take_over":true})");
  // The credential travels in the JSON but has to stay out of the debug text.
  EXPECT_EQ(a.debug_text().find("secret"), std::string::npos);
  EXPECT_NE(read_error<Attach>(R"({"desktop_id":"d","credential":"c","requested_access":"admin"})")
                .find("unknown variant `admin`"),
            std::string::npos);
}

TEST(Admission, Forms) {
  const AttachmentAdmission admitted = admission::Admitted{Access::Relay, "abc"};
  EXPECT_EQ(json::write(admitted), R"({"outcome":"admitted","access":"relay","lease":"abc"})");
  // The tag comes last here, so the reader has to find outcome before it can choose which form to
  // fill.
  auto back = json::read<AttachmentAdmission>(R"({"access":"relay","lease":"abc","outcome":"admitted"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, admitted);
  // A Refused made without arguments already carries the reason authentication_failed.
  EXPECT_EQ(json::write(AttachmentAdmission{admission::Refused{}}),
            R"({"outcome":"refused","reason":"authentication_failed"})");
  EXPECT_EQ(read_error<AttachmentAdmission>(R"({"outcome":"admitted","access":"writable"})"), "missing field `lease`");
  EXPECT_EQ(read_error<AttachmentAdmission>(R"({"access":"writable"})"), "missing field `outcome`");
  // These other reasons are only checked for being readable.
  for (const char* reason : {"writer_already_attached", "workspace_gone"}) {
    EXPECT_TRUE(json::read<AttachmentAdmission>(std::string(R"({"outcome":"refused","reason":")") + reason + "\"}"));
  }
}

// Covers a shorter prefix and a difference in the last character, which a comparison that stops
// early would miss. Two empty tokens count as equal.
TEST(Tokens, MatchOnlyWhenEqual) {
  EXPECT_TRUE(tokens_match("abcdef", "abcdef"));
  EXPECT_FALSE(tokens_match("abcde", "abcdef"));
  EXPECT_FALSE(tokens_match("abcdeg", "abcdef"));
  EXPECT_FALSE(tokens_match("", "abcdef"));
  EXPECT_TRUE(tokens_match("", ""));
}

TEST(Lease, IsFreshLowercaseHex) {
  const std::string a = new_lease(), b = new_lease();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 32u);
  for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
  // In a UUID written without hyphens, the digit at index 12 is the version, here 4 for a random
  // one.
  EXPECT_EQ(a[12], '4');
}

}  // namespace
}  // namespace host_wire
