// Reading remote projects and machines from the line the user types.
#include "app_core/registry/remote_address.h"

#include <gtest/gtest.h>

namespace app_core::registry_ops {
namespace {

// Flattens a result to one line, so that a table row can hold the expected value as text and a
// failure prints readably. An absent user or port is left out, which differs from an empty one.
std::string shown(const std::expected<RemoteSpec, RegistryOpError>& details) {
  if (!details) return "refused";
  std::string out = "host=" + details->host + " path=" + details->path;
  if (details->user) out += " user=" + *details->user;
  if (details->port) out += " port=" + std::to_string(*details->port);
  return out;
}

TEST(ParseRemote, ProjectForms) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"  me@box:/srv/app  ", "host=box path=/srv/app user=me"},
      {"me@box:2222:/srv/app", "host=box path=/srv/app user=me port=2222"},
      {"box:+22:/x", "host=box path=/x port=22"},
      {"box:~", "host=box path=~"},
      {"box:~/src/app", "host=box path=~/src/app"},
      {"wsl:Ubuntu-22.04:/home/me", "host=wsl:Ubuntu-22.04 path=/home/me"},
      {"box:C:\\work", "host=box path=C:\\work"},
      {"box:C:/work", "host=box path=C:/work"},
      {"ssh://user@host:2222/srv/app", "host=host path=/srv/app user=user port=2222"},
      {"ssh://host/~/app", "host=host path=~/app"},
      {"me@box:0:/srv/app", "refused"},
      {"me@box:70000:/srv/app", "refused"},
      {"box:abc:/x", "refused"},
      {"box:22:33:/x", "refused"},
      {"box:", "refused"},
      {"box", "refused"},
      {"wsl::/x", "refused"},
      {"wsl:bad name:/y", "refused"},
      {"wsl:-x:/y", "refused"},
      {"-oProxyCommand=x:/tmp", "refused"},
      {"bad host:/tmp", "refused"},
      {"-me@box:/tmp", "refused"},
      {"ssh://box", "refused"},
      {"ssh://wsl:Ubuntu/x", "refused"},
      {"", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(parse_remote(c.text)), c.read) << c.text;
  // The table shows every error as "refused", so the error code itself is checked here.
  EXPECT_EQ(parse_remote("box").error(), RegistryOpError::BadRemote);
}

TEST(ParseRemote, MachineForms) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"box", "host=box path="},
      {" me@Box:2222 ", "host=Box path= user=me port=2222"},
      {"wsl:Ubuntu", "host=wsl:Ubuntu path="},
      {"ssh://box", "host=box path="},
      {"ssh://box/", "host=box path="},
      {"ssh://me@box:22//", "host=box path= user=me port=22"},
      {"ssh://box/srv", "refused"},
      {"ssh://wsl:Ubuntu/", "refused"},
      {"box/x", "refused"},
      {"", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(parse_remote_host(c.text)), c.read) << c.text;
}

TEST(RemoteAddress, WrittenBackAndSplit) {
  // The path is no part of an address, so "/srv" does not appear.
  EXPECT_EQ((RemoteSpec{"box", "/srv", "me", 2222}).address(), "me@box:2222");
  EXPECT_EQ((RemoteSpec{"wsl:Ubuntu", "/x", std::nullopt, std::nullopt}).address(), "wsl:Ubuntu");
  using Split = std::pair<std::string_view, std::optional<uint16_t>>;
  EXPECT_EQ(split_port("box:22"), (Split{"box", 22}));
  EXPECT_EQ(split_port("box:0022"), (Split{"box", 22}));
  // When no port can be taken, the address must come back complete, colon and "+" included, since
  // parse_who relies on that colon to refuse it. 65536 is the first value out of range.
  for (const char* whole : {"box", "box:", "box:+", "box:0", "box:65536", ":22", "a:b:22", "wsl:22", "box:2x"}) {
    EXPECT_EQ(split_port(whole), (Split{whole, std::nullopt})) << whole;
  }
}

}  // namespace
}  // namespace app_core::registry_ops
