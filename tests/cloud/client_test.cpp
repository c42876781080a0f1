// The client over the stand-in's answers: each kind of answer or failure
// gives its one AccountError text.
#include <gtest/gtest.h>

#include "account/addresses.h"
#include "account/client.h"
#include "platform/http/address.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

using account::Client;
using account::Json;

// Each test gets its own service and directory. A failed start in SetUp keeps the test body from
// running against nothing.
class CloudClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.start()); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(service_.port()); }
  // The extra slashes are deliberate: the requests reach their paths only if the client trims the
  // base address before joining a path to it.
  Client client(std::chrono::milliseconds limit = account::kTimeLimit) const {
    return Client::with_redirects(base() + "///", "1.2.3", 10, limit);
  }

  // Declared before service_, whose options take its path: members are built in this order and
  // destroyed in reverse, so the directory outlives the service.
  test_support::TempDir dir_;
  cloud_standin::Service service_{cloud_standin::Options{dir_.path(), {}, false}};
};

// Puts value and error into one comparable string. The "ok " prefix keeps an answer without
// content, "ok null", apart from any error text.
std::string outcome(const std::expected<Json, account::AccountError>& value) {
  return value ? "ok " + value->dump() : value.error().message();
}

TEST_F(CloudClient, EachAnswerGivesItsText) {
  struct Case {
    const char* method;
    const char* path;
    std::string expected;
  };
  // A blank body counts as null, but other text that is not JSON is a bad answer. A refusal shows
  // the service's own error text, except that 401 gets a fixed sentence. Where no error string can
  // be read, as in HTML or {"error":5}, the status line is shown instead, and 599 has no standard
  // phrase to add. With a limit of 10, the tenth redirect is followed and the eleventh fails.
  const std::vector<Case> cases = {
      {"POST", "/fault/status/200/json", R"(ok {"ok":true})"},
      {"POST", "/fault/status/204/none", "ok null"},
      {"POST", "/fault/status/200/text?text=%20%0A", "ok null"},
      {"POST", "/fault/status/200/text?text=not%20json", "the service sent an answer this version does not understand"},
      {"POST", "/fault/status/409/error?text=that%20name%20is%20taken", "that name is taken"},
      {"POST", "/fault/status/400/error?text=", ""},
      {"POST", "/fault/status/401/error?text=the%20session%20ended", "you are not signed in"},
      {"POST", "/fault/status/502/html", "the service answered 502 Bad Gateway"},
      {"POST", "/fault/status/503/text?text=%7B%22error%22%3A5%7D", "the service answered 503 Service Unavailable"},
      {"POST", "/fault/status/599/none", "the service answered 599"},
      {"POST", "/fault/redirect/10", R"(ok {"arrived":true})"},
      {"POST", "/fault/redirect/11", "Korvale could not reach its service: more than 10 redirects"},
      {"POST", "/fault/away",
       "Korvale could not reach its service: plain http is used only to this computer; the address was refused"},
      {"POST", "/fault/file",
       "Korvale could not reach its service: a file: address is not a web address; it was refused"},
      {"GET", "/v1/account", "the service sent an answer this version does not understand"},
      {"PUT", "/v1/account", "the service sent an answer this version does not understand"},
  };
  const Client c = client();
  for (const Case& row : cases) {
    const std::optional<Json> body = std::string_view(row.method) == "PUT" ? std::nullopt : std::optional<Json>();
    EXPECT_EQ(outcome(c.send_session("tok", row.method, row.path, body)), row.expected) << row.method << ' ' << row.path;
  }
}

TEST_F(CloudClient, ARefusalOfASignInCallShowsTheServicesTextEvenFor401) {
  const Client c = client();
  // The same status through send_session gives "you are not signed in". While signing in there is
  // no session to lose, so passing false to answer keeps the service's words, here about the code.
  auto reply = c.post_plain("/fault/status/401/error?text=that%20code%20is%20wrong", Json::object());
  EXPECT_EQ(outcome(Client::answer(reply, false)), "that code is wrong");
}

TEST_F(CloudClient, AnAnswerThatNeverComesEndsAtTheTimeLimit) {
  // 300 milliseconds replaces the default limit to keep the test short; the service accepts the
  // request but never answers.
  auto value = client(std::chrono::milliseconds(300)).send_session("tok", "POST", "/fault/hang", std::nullopt);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, account::AccountError::Kind::Unreachable);
  // The start and the end are compared apart, since the text between them is not fixed.
  EXPECT_TRUE(value.error().message().starts_with("Korvale could not reach its service: ")) << value.error().message();
  EXPECT_TRUE(value.error().message().ends_with(" did not answer in time. Try again in a moment."))
      << value.error().message();
}

TEST_F(CloudClient, NobodyListeningIsUnreachable) {
  // The address is read while the service runs, then the service is stopped, leaving a port where
  // nothing listens.
  const std::string gone = base();
  service_.stop();
  auto value = Client::with_redirects(gone, "1", 10).send_session("tok", "DELETE", "/v1/devices/x", std::nullopt);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().reason(), "offline");
  // What failed and what to do, in words: never the HTTP library's sentence.
  const std::string shown(http::address_shown(gone));
  EXPECT_EQ(value.error().message(), "Korvale could not reach its service: nothing answers at " + shown +
                                         ". Check that this computer is online, then try again.");
}

TEST_F(CloudClient, DocumentsAndTheCollector) {
  const Client c = client();
  // The body is two spaces, "signed" and a newline: a document comes back as trimmed text, without
  // being parsed as JSON.
  EXPECT_EQ(c.document("/fault/status/200/text?text=%20%20signed%0A").value(), "signed");
  EXPECT_EQ(c.document("/fault/status/404/json").error().message(), "the service answered 404 Not Found");
  // Documents spell out an unknown status, unlike the session calls, which show 599 alone.
  EXPECT_EQ(c.document("/fault/status/599/json").error().message(), "the service answered 599 <unknown status code>");

  // post_json_to_url is given the whole address on each call, and the limit of 0 makes a redirect
  // count as the final answer.
  const Client collector = Client::with_redirects("", "1", 0);
  const std::string long_text(1000, 'x');
  auto refused = collector.post_json_to_url(base() + "/fault/status/500/text?text=" + long_text, {}, Json::object());
  // Of the 1000 characters the collector sent, the message keeps the first 200, so a long error
  // page cannot flood it.
  EXPECT_EQ(refused.error().message(), "the collector answered 500 Internal Server Error: " + std::string(200, 'x'));
  EXPECT_EQ(collector.post_json_to_url(base() + "/fault/status/400/none", {}, Json::object()).error().message(),
            "the collector answered 400 Bad Request");
  // A tab is allowed inside a header value. The two calls below are refused for a space in a
  // header name and a line break in a value, which would split the header in two.
  EXPECT_TRUE(collector.post_json_to_url(base() + "/fault/status/200/json", {{"x-key", "a\tb"}}, Json::object()));
  EXPECT_EQ(collector.post_json_to_url(base() + "/fault/status/200/json", {{"x key", "v"}}, Json::object()).error().kind,
            account::AccountError::Kind::Unreachable);
  EXPECT_EQ(collector.post_json_to_url(base() + "/fault/status/200/json", {{"x", "a\nb"}}, Json::object()).error().kind,
            account::AccountError::Kind::Unreachable);
  // With no redirects followed, a redirect is an answer.
  EXPECT_EQ(collector.post_json_to_url(base() + "/fault/redirect/1", {}, Json::object()).error().message(),
            "the collector answered 302 Found");
}

TEST_F(CloudClient, MethodsOtherThanPostPutAndDeleteSendNothing) {
  const Client c = client();
  // A GET is refused even with a body, and a PUT is refused without one.
  EXPECT_EQ(outcome(c.send_session("tok", "GET", "/fault/status/200/json", Json::object())),
            "the service sent an answer this version does not understand");
  EXPECT_EQ(outcome(c.send_session("tok", "PUT", "/fault/status/200/json", std::nullopt)),
            "the service sent an answer this version does not understand");
  // The error text alone proves little, because an unreadable answer gives the same one. The
  // service's request log shows that the path was never asked for.
  const std::string log = test_support::read_text(dir_ / "requests.log");
  EXPECT_EQ(log.find("/fault/status/200/json"), std::string::npos) << log;
}

TEST(CloudAddresses, BaseAddressRules) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::string(account::kBuiltInCloudUrl)},
      {"https://cloud.example.com///", "https://cloud.example.com"},
      {"  http://127.0.0.1:8080/ ", "http://127.0.0.1:8080"},
      {"http://localhost", "http://localhost"},
      {"http://localhost.example.com", std::nullopt},
      {"http://LOCALHOST", std::nullopt},
      {"http://[::1]:80", std::nullopt},
      {"http://127.0.0.1:80@elsewhere.example/", std::nullopt},
      {"http://user@127.0.0.1/", std::nullopt},
      {"http://127.0.0.1:80:90/", std::nullopt},
      {"http://example.com", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(account::cloud_url({row.value, {}, {}}), row.expected) << row.value.value_or("<unset>");
  }
  // A download page with an unfit scheme falls back to the built-in one instead of giving none.
  // Plain http to another host is accepted here, and the last slash stays, both unlike cloud_url.
  EXPECT_EQ(account::download_page_url({{}, {}, "ftp://x"}), account::kBuiltInDownloadPage);
  EXPECT_EQ(account::download_page_url({{}, {}, "http://x.example/"}), "http://x.example/");
}

TEST(CloudAddresses, PathSegmentsAndDomains) {
  // The characters that would end or split the segment are escaped, and so is the percent sign
  // itself, or an escape already in the name would be decoded into something else.
  EXPECT_EQ(account::path_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
  // Dots usually stay, as in "dev-1_x.y~", but a bare ".." would be resolved as a step up the
  // path, so here they are escaped.
  EXPECT_EQ(account::path_segment(".."), "%2E%2E");
  EXPECT_EQ(account::path_segment("dev-1_x.y~"), "dev-1_x.y~");
  // What a segment may hold goes as it is: a service routing on the raw
  // path finds "role:rev" under that name.
  EXPECT_EQ(account::path_segment("role:rev"), "role:rev");
  EXPECT_EQ(account::path_segment("arrangement:x-1"), "arrangement:x-1");
  EXPECT_EQ(account::path_segment("a@b.test!$&'()*+,;="), "a@b.test!$&'()*+,;=");
  EXPECT_TRUE(account::domain_syntax("mail.example.org"));
  // The 64 letters are one more than the 63 that DNS allows in a label.
  for (const std::string& bad : std::vector<std::string>{"", "a..b", "-a.org", "a-.org", "a/b.org", "a.org/../x", "a.b c", std::string(64, 'a')}) {
    EXPECT_FALSE(account::domain_syntax(bad)) << bad;
  }
}

}  // namespace
