#include "account/transport_text.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace account {
namespace {

// A user reads what failed and what to try, never the library's sentence
// alone; the address shown never carries credentials.
TEST(TransportText, EachFailureSaysWhatFailedAndWhatToDo) {
  struct Case {
    CURLcode code;
    const char* library;
    const char* url;
    const char* text;
  };
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "http://127.0.0.1:9/v1/account",
       "nothing answers at 127.0.0.1:9. Check that this computer is online, then try again."},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: cloud.example", "https://cloud.example/v1",
       "cloud.example could not be found. Check that this computer is online, then try again."},
      {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 20001 milliseconds", "https://u:secret@cloud.example:8443/x",
       "cloud.example:8443 did not answer in time. Try again in a moment."},
      {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate", "https://cloud.example",
       "the secure connection to cloud.example could not be checked. A network that looks into secure connections "
       "(some workplace or hotel networks do) can cause this; try another network."},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", "https://cloud.example/a?b#c",
       "the connection to cloud.example broke off. Try again in a moment."},
      {CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: proxy.lan", "https://cloud.example",
       "the proxy this computer is set to use could not be found. Check its proxy setting, then try again."},
      {CURLE_WEIRD_SERVER_REPLY, "Weird server reply", "https://cloud.example",
       "the connection to cloud.example failed (Weird server reply). Check that this computer is online, then try "
       "again."},
  };
  for (const Case& c : cases) EXPECT_EQ(transport_text(c.code, c.library, c.url), c.text) << c.code;
}

}  // namespace
}  // namespace account
