/*
 * Checks how a remote host is reached over ssh: which server paths are accepted, how the arguments
 * and environment of an ssh run are built, where a link shares its connection, and how the
 * end-service answer line is written and read. The expectations compare whole argument lists, so
 * an option that is added, dropped or moved fails here. The socket test works on real files in a
 * temporary folder; the others compare values.
 */
#include "host_client/remote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host_client/end_line.h"
#include "test_support/test_support.h"

namespace host_client::remote {
namespace {

TEST(RemoteServerPath, FollowsTheRule) {
  // The accepted shapes are an absolute path, a path below the user's own "~/", and a bare program
  // name left to the remote PATH.
  for (const char* ok : {"/opt/korvale/korvale-server", "~/.korvale/korvale-server-1.2", "korvaled"}) {
    EXPECT_TRUE(server_path_ok(ok)) << ok;
  }
  // The path ends up in a command that a remote shell reads, so blanks, quotes, "$" and ";" are
  // refused. So are a leading dash, another user's home, a relative path with a slash, and "..".
  for (const char* bad : {"", "-x", "~bob/x", "rel/x", "/a/../b", "..", "/a b", "/a'b", "/a$b", "/a;b"}) {
    EXPECT_FALSE(server_path_ok(bad)) << bad;
  }
}

TEST(RemoteSsh, TheProxyCommandRefusesUnknownHostKeys) {
  // Without an askpass setting nobody can answer a question, so BatchMode=yes must make ssh fail
  // instead of waiting for input.
  auto plain = ssh_command_known_hosts("box", 2222, "~/k/korvale-server", std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->program, "ssh");
  EXPECT_EQ(plain->args,
            (std::vector<std::string>{"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
                                      "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1",
                                      "-p", "2222", "--", "box", "~/k/korvale-server", "--proxy"}));
  EXPECT_TRUE(plain->env.empty());

  auto asking = ssh_command_known_hosts("box", std::nullopt, "korvaled",
                                        AskpassEnv{"/usr/bin/korvale", "127.0.0.1:5000", "tok", "relay", "why"});
  ASSERT_TRUE(asking);
  // BatchMode has to be absent here, since it would keep ssh from asking at all. With no port
  // given there is no "-p" either.
  EXPECT_EQ(asking->args, (std::vector<std::string>{"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o",
                                                    "LogLevel=DEBUG1", "-o", "StrictHostKeyChecking=yes", "--", "box",
                                                    "korvaled", "--proxy"}));
  // "force" makes ssh use the askpass program even when it has a terminal to ask on.
  EXPECT_EQ(asking->env.at("SSH_ASKPASS_REQUIRE"), "force");
  EXPECT_EQ(asking->env.at("KORVALE_ASKPASS_TOKEN"), "tok");
  EXPECT_EQ(asking->env.at("DISPLAY"), ":0") << "without a display of its own ssh would not ask";
  auto on_display = ssh_command_known_hosts(
      "box", std::nullopt, "korvaled", AskpassEnv{"/usr/bin/korvale", "127.0.0.1:5000", "tok", "relay", "why", true});
  ASSERT_TRUE(on_display);
  EXPECT_FALSE(on_display->env.contains("DISPLAY")) << "the caller's own display is inherited";

  // A host with a leading dash could be read by ssh as an option, so it is refused and the message
  // names it.
  EXPECT_EQ(ssh_command_known_hosts("-oProxyCommand=x", std::nullopt, "korvaled", std::nullopt).error(),
            "not a host: -oProxyCommand=x");
  EXPECT_EQ(ssh_command_known_hosts("box", std::nullopt, "/a/../korvaled", std::nullopt).error(),
            "the server path /a/../korvaled is not one Korvale uses (" + std::string(kServerPathRule) + ")");
}

// Where a link shares its connection: one name per place, in a folder kept
// private; the link becomes the master there, and other ssh runs go through
// it while it stands.
TEST(RemoteSsh, ALinkSharesItsConnectionThroughASocketOfItsPlace) {
  test_support::TempDir temp;
  const auto folder = temp / "state" / "ssh";
  // Only the parent is made here; the folder itself is left to link_socket, whose permissions are
  // checked below.
  std::filesystem::create_directories(folder.parent_path());
  const auto box = link_socket(folder, "me@box", 2222);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->parent_path(), folder);
  EXPECT_EQ(link_socket(folder, "me@box", 2222), box) << "the same place, the same socket";
  // Port and user are both part of the place: no port differs from 2222, and "me" differs from
  // "you".
  EXPECT_NE(link_socket(folder, "me@box", std::nullopt), box);
  EXPECT_NE(link_socket(folder, "you@box", 2222), box);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(link_socket("relative/ssh", "box", std::nullopt));
  // A Unix socket address on Linux has room for 108 bytes, which 100 characters plus the temporary
  // folder and the socket's name exceed.
  EXPECT_FALSE(link_socket(temp / std::string(100, 'x'), "box", std::nullopt)) << "too long for a socket";

  auto link = ssh_command("box", std::nullopt, "~/k/korvale-server", std::nullopt);
  ASSERT_TRUE(link);
  // An existing file at the control path would keep ssh from becoming the master there.
  test_support::write_file(*box, "left by a link before");
  offer_connection(*link, *box);
  EXPECT_FALSE(std::filesystem::exists(*box)) << "what a link before left there is removed";
  const auto dashes = std::find(link->args.begin(), link->args.end(), "--");
  ASSERT_NE(dashes, link->args.end());
  // Three "-o" pairs make six arguments, and they must stand before "--", where ssh still reads
  // options.
  EXPECT_EQ(std::vector<std::string>(dashes - 6, dashes),
            (std::vector<std::string>{"-o", "ControlMaster=yes", "-o", "ControlPath=" + box->string(), "-o",
                                      "ControlPersist=no"}));
  EXPECT_EQ(std::vector<std::string>(dashes, link->args.end()),
            (std::vector<std::string>{"--", "box", "~/k/korvale-server", "--proxy"}));
  // Inside single quotes a quote is written by closing, escaping and reopening, so c'd becomes
  // c'\''d.
  EXPECT_EQ(through_connection("/run/a b/c'd"), R"(-o ControlMaster=no -o ControlPath='/run/a b/c'\''d')");
}

TEST(RemoteEndLine, WritesAndReadsEveryForm) {
  using namespace end;
  const std::pair<EndLine, std::string> cases[] = {
      {Running{42, "0.1.30"}, "korvale-end 1 running pid=42 version=0.1.30"},
      {Running{42, std::nullopt}, "korvale-end 1 running pid=42"},
      {Ended{}, "korvale-end 1 ended"},
      {NotRunning{}, "korvale-end 1 not-running"},
      {Refused{Refusal::NotKorvaled, 7}, "korvale-end 1 refused not-korvaled pid=7"},
      {Refused{Refusal::Facts, std::nullopt}, "korvale-end 1 refused facts"},
  };
  for (const auto& [line, text] : cases) {
    EXPECT_EQ(line.to_line(), text);
    // The reader accepts a line ending that to_line doesn't write.
    EXPECT_EQ(parse_end_line(text + "\r\n"), line) << text;
  }
  // In order: a missing pid, a pid where none belongs, another leading number, an unknown refusal
  // word and a negative pid.
  for (const char* bad : {"korvale-end 1 running", "korvale-end 1 ended pid=3", "korvale-end 2 ended",
                          "korvale-end 1 refused nonsense", "korvale-end 1 running pid=-1"}) {
    EXPECT_EQ(parse_end_line(bad), std::nullopt) << bad;
  }
  // A version with control characters is no version: written back, the line
  // would not read the same.
  EXPECT_EQ(parse_end_line("korvale-end 1 running pid=9 version=1\r\r!\r pid=10"), EndLine(Running{10, std::nullopt}));
}

}  // namespace
}  // namespace host_client::remote
