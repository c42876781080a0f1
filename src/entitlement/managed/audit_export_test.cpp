#include "entitlement/managed/audit_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace entitlement::managed {
namespace {

struct Case {
  std::string_view url;
  Headers headers;
  bool usable;
};

TEST(AuditExportUsable, HttpsAnywhereHttpOnlyToThisComputerPlainHeaders) {
  const std::vector<Case> cases = {
      {"https://collector.example.com/v1/logs", {}, true},
      {"https://collector.example.com:4318", {}, true},
      {"https://10.0.0.7", {}, true},
      {"  https://collector.example.com/v1/logs\n", {}, true},
      {"http://localhost:4318/v1/logs", {}, true},
      {"http://LOCALHOST:4318/v1/logs", {}, true},
      {"http://127.0.0.1/v1/logs", {}, true},
      {"http://127.0.0.1", {}, true},
      {"http://localhost?x=1", {}, true},
      {"http://[::1]:4318/v1/logs", {}, true},
      {"http://[::1]/v1/logs", {}, true},
      {"http://localhost:99999/v1/logs", {}, true},  // the port's value is not checked
      {"https://collector.example.com", {{"x-empty", ""}}, true},
      {"https://collector.example.com", {{"Authorization", "Bearer abc\tdef"}, {"x!#$%&'*+-.^_`|~9", "v"}}, true},

      {"http://192.168.1.20:4318/v1/logs", {}, false},
      {"http://collector.example.com/v1/logs", {}, false},
      {"http://localhost.example.com/v1/logs", {}, false},
      {"http://localhost:123456/v1/logs", {}, false},
      {"http://localhost:/v1/logs", {}, false},
      {"http://localhost:43a8/v1/logs", {}, false},
      {"http://::1/v1/logs", {}, false},
      {"http://[::1/v1/logs", {}, false},
      {"http://[::1]x/v1/logs", {}, false},
      {"http://[::2]:4318/v1/logs", {}, false},
      {"http://:4318/v1/logs", {}, false},
      {"https://user:secret@collector.example.com/v1/logs", {}, false},
      {"http://user@localhost:4318/v1/logs", {}, false},
      {"https:///v1/logs", {}, false},
      {"https://", {}, false},
      {"HTTPS://collector.example.com/v1/logs", {}, false},
      {"Http://localhost/v1/logs", {}, false},
      {"ftp://collector.example.com/v1/logs", {}, false},
      {"collector.example.com/v1/logs", {}, false},
      {"", {}, false},
      {"https://collector.example.com", {{"x api", "v"}}, false},
      {"https://collector.example.com", {{"x:api", "v"}}, false},
      {"https://collector.example.com", {{"", "v"}}, false},
      {"https://collector.example.com", {{"x-api", "caf\xc3\xa9"}}, false},
      {"https://collector.example.com", {{"x-api", "a\nb"}}, false},
      {"https://collector.example.com", {{"x-api", "a\rb"}}, false},
      {"https://collector.example.com", {{"x-api", "a\x7f"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AuditExport::usable({.otlp_logs_url = std::string(c.url), .headers = c.headers}), c.usable)
        << "'" << c.url << "'";
  }
}

TEST(AuditExportRead, HeadersAreSortedByNameAndARepeatedNameKeepsItsLaterValue) {
  const auto read =
      json::read<AuditExport>(R"({"headers":{"b":"1","A":"2","b":"3"},"otlp_logs_url":"https://c","other":[1]})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->otlp_logs_url, "https://c");
  const std::vector<std::pair<std::string, std::string>> headers(read->headers.begin(), read->headers.end());
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"A", "2"}, {"b", "3"}}));

  struct Refused {
    std::string_view text;
    std::string_view error;
  };
  const std::vector<Refused> refused = {
      {R"({"headers":{}})", "missing field `otlp_logs_url`"},
      {R"({"otlp_logs_url":"https://c","otlp_logs_url":"https://d"})", "duplicate field `otlp_logs_url`"},
      {R"({"otlp_logs_url":"https://c","headers":{"a":1}})", "invalid type: integer `1`"},
      {R"({"otlp_logs_url":"https://c","headers":["a"]})", "invalid type: sequence"},
  };
  for (const Refused& r : refused) {
    const auto bad = json::read<AuditExport>(r.text);
    ASSERT_FALSE(bad) << r.text;
    EXPECT_NE(bad.error().message.find(r.error), std::string::npos) << bad.error().text();
  }
}

}  // namespace
}  // namespace entitlement::managed
