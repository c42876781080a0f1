#include "platform/http/address.h"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

TEST(HttpAddress, PlainHttpIsLocalOnlyToThisComputersNames) {
  for (const char* url :
       {"http://127.0.0.1", "http://127.0.0.1:8080/x", "http://localhost/a?b", "http://localhost:1#f"}) {
    EXPECT_TRUE(loopback_http(url)) << url;
  }
  for (const char* url : {"http://localhost.example.com", "http://LOCALHOST", "http://[::1]:80", "http://127.0.0.2",
                          "http://127.0.0.1:80@elsewhere.example/", "http://user@127.0.0.1/", "http://127.0.0.1:80:90/",
                          "http://127.0.0.1:/", "http://127.0.0.1:123456/", "https://127.0.0.1", "http://"}) {
    EXPECT_FALSE(loopback_http(url)) << url;
  }
}

TEST(HttpAddress, OriginsAndTheAddressShownWithoutCredentials) {
  EXPECT_EQ(origin_of("https://a.example:8443/x?y#z"), "https://a.example:8443");
  EXPECT_EQ(origin_of("https://a.example?q"), "https://a.example");
  EXPECT_EQ(address_shown("https://u:secret@cloud.example:8443/x"), "cloud.example:8443");
  EXPECT_EQ(address_shown("http://127.0.0.1:9/v1/account"), "127.0.0.1:9");
  EXPECT_TRUE(parses("https://collector.example/v1/events"));
  EXPECT_FALSE(parses("https://exa mple.com/"));
  EXPECT_FALSE(parses("not an address"));
}

TEST(HttpAddress, LocalAddressesAreEveryRangeNoPublicServiceLivesIn) {
  for (const std::string a : {"127.0.0.1",
                              "127.8.9.10",
                              "10.1.2.3",
                              "172.16.0.1",
                              "172.31.255.255",
                              "192.168.1.1",
                              "169.254.169.254",
                              "0.0.0.0",
                              "100.64.0.1",
                              "224.0.0.1",
                              "255.255.255.255",
                              "::1",
                              "::",
                              "[::1]",
                              "fe80::1",
                              "fc00::1",
                              "fd12::3",
                              "::ffff:127.0.0.1",
                              "::ffff:10.0.0.1",
                              "64:ff9b::a9fe:a9fe",
                              "64:ff9b::c0a8:101",
                              "64:ff9b:1::1",
                              "::7f00:1",
                              "fec0::1",
                              "ff02::1",
                              "push.example",
                              ""}) {
    EXPECT_TRUE(is_local_address(a)) << a;
  }
  for (const std::string a :
       {"8.8.8.8", "172.32.0.1", "192.169.0.1", "2001:4860:4860::8888", "[2606:4700::1111]", "64:ff9b::808:808"}) {
    EXPECT_FALSE(is_local_address(a)) << a;
  }
}

}  // namespace
}  // namespace http
