#include "platform/http/failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace http {
namespace {

// A user reads what failed and what to try, never the library's sentence
// alone; the address shown never carries credentials.
TEST(HttpFailure, EachFailureSaysWhatFailedAndWhatToDo) {
  struct Case {
    CURLcode code;
    const char* library;
    const char* url;
    Failure::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "http://127.0.0.1:9/v1/account", Failure::Kind::CouldNotConnect,
       "nothing answers at 127.0.0.1:9. Check that this computer is online, then try again."},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: cloud.example", "https://cloud.example/v1",
       Failure::Kind::NotFound,
       "cloud.example could not be found. Check that this computer is online, then try again."},
      {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 20001 milliseconds",
       "https://u:secret@cloud.example:8443/x", Failure::Kind::TimedOut,
       "cloud.example:8443 did not answer in time. Try again in a moment."},
      {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate", "https://cloud.example",
       Failure::Kind::Unverified,
       "the secure connection to cloud.example could not be checked. A network that looks into secure connections "
       "(some workplace or hotel networks do) can cause this; try another network."},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", "https://cloud.example/a?b#c",
       Failure::Kind::BrokeOff, "the connection to cloud.example broke off. Try again in a moment."},
      {CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: proxy.lan", "https://cloud.example",
       Failure::Kind::ProxyNotFound,
       "the proxy this computer is set to use could not be found. Check its proxy setting, then try again."},
      {CURLE_WEIRD_SERVER_REPLY, "Weird server reply", "https://cloud.example", Failure::Kind::Other,
       "the connection to cloud.example failed (Weird server reply). Check that this computer is online, then try "
       "again."},
  };
  for (const Case& c : cases) {
    const Failure failure = Failure::from_library(c.code, c.library, c.url);
    EXPECT_EQ(failure.kind(), c.kind) << c.code;
    EXPECT_EQ(failure.text(), c.text) << c.code;
    EXPECT_EQ(failure.cause(), c.library) << c.code;
  }
}

TEST(HttpFailure, TheClientsOwnRefusalsNameTheKindOfAddressAlone) {
  const struct {
    Failure failure;
    const char* text;
  } cases[] = {
      {Failure::refused("http://elsewhere.example/secret"),
       "plain http is used only to this computer; the address was refused"},
      {Failure::refused("file:///etc/passwd"), "a file: address is not a web address; it was refused"},
      {Failure::refused("FTP://x"), "a ftp: address is not a web address; it was refused"},
      {Failure::refused("::weird"), "the address is not one this app follows; it was refused"},
      {Failure::redirected_to_plain_http("http://127.0.0.1/x"), "a redirect to plain http was refused"},
      {Failure::too_many_redirects(10), "more than 10 redirects"},
      {Failure::not_public("10.0.0.1"), "10.0.0.1 is not a public address"},
      {Failure::timed_out("https://a.example/x"), "a.example did not answer in time. Try again in a moment."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.text(), c.text);
    EXPECT_EQ(c.failure.cause(), c.text);
  }
}

}  // namespace
}  // namespace http
