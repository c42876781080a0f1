#include "host_client/endpoint.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace host_client::endpoint {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

EndpointInfo sample() {
  EndpointInfo info;
  info.address = "unix:/s/run/korvaled.sock";
  info.pid = 12;
  info.host_epoch = 1700000000000;
  info.version = "0.1.30";
  info.build = "0.1.30 (abc)";
  return info;
}

TEST(Endpoint, WritesPresentMembersInOrderWithoutFinalNewline) {
  EXPECT_EQ(encode(sample()),
            "{\n  \"schema\": 1,\n  \"address\": \"unix:/s/run/korvaled.sock\",\n  \"pid\": 12,\n"
            "  \"host_epoch\": 1700000000000,\n  \"version\": \"0.1.30\",\n  \"build\": \"0.1.30 (abc)\"\n}");
  auto full = sample();
  full.hook_port = 4000;
  full.bridge_tcp = "127.4.5.6";
  EXPECT_EQ(parse(encode(full)), full);
}

TEST(Endpoint, ReadsLeniently) {
  const std::string reordered =
      R"j({"version":"0.1.30","host_epoch":1700000000000,"pid":12,"address":"unix:/s/run/korvaled.sock",)j"
      R"j("schema":1,"build":"0.1.30 (abc)","hook_port":null,"later":true})j";
  EXPECT_EQ(parse(reordered), sample());
  EXPECT_FALSE(parse(R"j({"schema":1,"address":"a","pid":1,"version":"v"})j")) << "host_epoch missing";
  EXPECT_FALSE(parse(R"j({"schema":1,"address":"a","pid":1,"pid":2,"host_epoch":1,"version":"v"})j"));
  EXPECT_FALSE(parse(""));
}

TEST(RuntimeFiles, EndpointFileReadsOrIsNothing) {
  test_support::TempDir temp;
  const RuntimeFiles files{temp.path()};
  const std::string required = R"("schema":1,"address":"unix:/r/k.sock","pid":7,"host_epoch":5,"version":"1.0")";
  struct Case {
    std::optional<std::string> content;  // nothing: no file
    bool readable;
    std::string name;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, "no file"},
      {"{}", false, "empty object"},
      {R"({"schema":1})", false, "schema only"},
      {"{" + required + "}", true, "required members only"},
      {"{" + required + R"(,"hook_port":null,"build":null,"bridge_tcp":null})", true, "optional members null"},
      {"{" + required + R"(,"future":{"x":[1]}})", true, "a member from a later version"},
      {"{" + required + "}\n", true, "a final line feed"},
      {"{" + required + "}{}", false, "a second object"},
      {R"({"schema":1,"address":"a","pid":-1,"host_epoch":5,"version":"v"})", false, "negative pid"},
      {"{" + required + R"(,"hook_port":70000})", false, "port out of range"},
      {"{" + required + R"(,"pid":8})", false, "a member twice"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(temp / "korvaled.json");
    if (c.content) test_support::write_file(temp / "korvaled.json", *c.content);
    auto info = files.read_endpoint();
    EXPECT_EQ(info.has_value(), c.readable) << c.name;
    if (info) {
      EXPECT_EQ(info->pid, 7u);
      EXPECT_FALSE(info->hook_port) << c.name;
      EXPECT_FALSE(info->bridge_tcp) << c.name;
    }
  }
  std::filesystem::create_directories(temp / "dir" / "korvaled.json");
  EXPECT_FALSE((RuntimeFiles{temp / "dir"}.read_endpoint())) << "a folder in its place";
}

TEST(RuntimeFiles, TokenIsTrimmedAndMustBeText) {
  test_support::TempDir temp;
  const RuntimeFiles files{temp.path()};
  EXPECT_FALSE(files.read_token()) << "no file";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"abc123\n", "abc123"},
      {" \t abc \r\n", "abc"},
      {"   ", ""},
      {"ab\xff", std::nullopt},
  };
  for (const auto& [content, token] : cases) {
    test_support::write_file(temp / "korvaled.token", content);
    EXPECT_EQ(files.read_token(), token) << content;
  }
}

TEST(RuntimeTokens, TwoVersionFourUuidsThatReadBackExactly) {
  auto a = generate_token();
  auto b = generate_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 64u);
  for (const size_t half : {size_t{0}, size_t{32}}) {
    EXPECT_EQ((*a)[half + 12], '4') << *a;
    EXPECT_NE(std::string("89ab").find((*a)[half + 16]), std::string::npos) << *a;
  }
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);

  test_support::TempDir temp;
  ASSERT_TRUE(write_secret(temp / "korvaled.token", *a));
  EXPECT_EQ(RuntimeFiles{temp.path()}.read_token(), *a);
}

TEST(RuntimeTokens, SecretsAreOwnerOnlyWhateverTheMask) {
  test_support::TempDir temp;
  const auto path = temp / "desktop.token";
  test_support::write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  const mode_t old_mask = ::umask(0);
  auto written = write_secret(path, "new-secret");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(test_support::read_text(path), "new-secret");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(test_support::names_in(temp.path()), std::vector<std::string>{"desktop.token"}) << "no temporary left";
}

TEST(RuntimeFolder, RestrictedEvenWhenItExisted) {
  test_support::TempDir temp;
  const auto run = temp / "state" / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0755);
  ASSERT_TRUE(secure_runtime_dir(run));
  EXPECT_EQ(mode_of(run), 0700u);
}

}  // namespace
}  // namespace host_client::endpoint
