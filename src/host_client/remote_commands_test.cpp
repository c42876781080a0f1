/*
 * Checks the prepared ssh, wsl.exe and askpass values by exact comparison: program, argument
 * order, environment and error wording. The tests start no process; they call the builders and
 * text helpers and compare the strings that come back. The sample askpass offer supplies known
 * values, so a test can look for its token where it must not appear. Tests of call ids take their
 * numbers from the process-wide counter, so they compare two ids with each other and assume no
 * starting value.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_client/remote.h"

namespace host_client::remote {
namespace {

using Args = std::vector<std::string>;

AskpassEnv offer() {
  return AskpassEnv{
      .program = "/opt/k/korvale", .socket = "127.0.0.1:5000", .token = "s3cret", .caller = "box", .reason = "log in"};
}

// Takes the digits after the last dash, so it serves both id forms: "4242-7" and "git-4242-7" each
// give 7.
long counter_of(const std::string& call) { return std::stol(call.substr(call.rfind('-') + 1)); }

TEST(RemoteCommands, SshWithoutAnOfferNeverAsksAndKnowsTheHostKey) {
  auto command = ssh_command("box", 2222, "~/.korvale/bin/korvale-server-1.0", std::nullopt);
  ASSERT_TRUE(command) << command.error().text();
  EXPECT_EQ(command->program, "ssh");
  // The port becomes two arguments, "-p" and "2222", and must stand before "--": what follows the
  // host belongs to the remote command.
  EXPECT_EQ(command->args, (Args{"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=15",
                                 "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1", "-p", "2222", "--", "box",
                                 "~/.korvale/bin/korvale-server-1.0", "--proxy"}));
  // Batch mode asks nothing, so no askpass variable is set.
  EXPECT_TRUE(command->env.empty());
}

TEST(RemoteCommands, SshWithAnOfferAsksForUnknownHostKeysThroughAskpass) {
  auto command = ssh_command("me@box", std::nullopt, "korvaled", offer());
  ASSERT_TRUE(command);
  // "ask" stated outright: a user config saying "no" or "accept-new" comes
  // after the command line and loses.
  EXPECT_EQ(command->args,
            (Args{"-o", "StrictHostKeyChecking=ask", "-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o",
                  "LogLevel=DEBUG1", "--", "me@box", "korvaled", "--proxy"}));
  const auto& env = command->env;
  // Nine is the eight askpass variables plus DISPLAY, which is added because the offer says none
  // was set.
  EXPECT_EQ(env.size(), 9u);
  EXPECT_EQ(env.at("SSH_ASKPASS"), "/opt/k/korvale");
  EXPECT_EQ(env.at("SSH_ASKPASS_REQUIRE"), "force");
  EXPECT_EQ(env.at("KORVALE_ASKPASS_SOCKET"), "127.0.0.1:5000");
  EXPECT_EQ(env.at("KORVALE_ASKPASS_TOKEN"), "s3cret");
  EXPECT_EQ(env.at("KORVALE_ASKPASS_CALLER"), "box");
  EXPECT_EQ(env.at("KORVALE_ASKPASS_TIMEOUT_SECONDS"), "300");
  EXPECT_EQ(env.at("KORVALE_ASKPASS_REASON"), "log in");
  EXPECT_EQ(env.at("DISPLAY"), ":0");
  // For ssh the call id is the process id, a dash and the counter, without the "git-" in front
  // that vars() gives.
  EXPECT_TRUE(env.at("KORVALE_ASKPASS_CALL").starts_with(std::to_string(::getpid()) + "-"));
  // Batch mode would keep ssh from asking at all, so it must be absent when there is an offer.
  for (const auto& arg : command->args) EXPECT_EQ(arg.find("BatchMode"), std::string::npos);

  // ssh_base alone also takes one counter value. With nothing else drawing from the counter in
  // between, the second id is exactly one higher.
  auto next = ssh_base("box", std::nullopt, offer());
  ASSERT_TRUE(next);
  EXPECT_EQ(counter_of(next->env.at("KORVALE_ASKPASS_CALL")), counter_of(env.at("KORVALE_ASKPASS_CALL")) + 1);
}

TEST(RemoteCommands, KnownHostsOnlyEvenWithAnOffer) {
  auto command = ssh_command_known_hosts("box", std::nullopt, "korvaled", offer());
  ASSERT_TRUE(command);
  // "ask" has to be gone, not merely followed by "yes": ssh keeps the first value it gets for an
  // option, so a later "yes" would lose.
  EXPECT_EQ(command->args, (Args{"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1",
                                 "-o", "StrictHostKeyChecking=yes", "--", "box", "korvaled", "--proxy"}));
}

TEST(RemoteCommands, WslCommandsAreArgumentLists) {
  auto command = wsl_command("Ubuntu-22.04", "/home/me/.korvale/bin/korvale-server-1.0");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "wsl.exe");
  EXPECT_EQ(command->args,
            (Args{"--distribution", "Ubuntu-22.04", "--exec", "/home/me/.korvale/bin/korvale-server-1.0", "--proxy"}));
}

TEST(RemoteCommands, RefusesHostsDistributionsAndPathsBeforeAnythingRuns) {
  struct Case {
    std::expected<sys::Command, ClientError> got;
    std::string text;
  };
  // The rule is written out here instead of using kServerPathRule, so a change to the wording
  // users see fails this test.
  const std::string rule =
      "only letters, digits and . _ / ~ + -, as an absolute path, a path under ~/, or a bare "
      "name, with no .. segment";
  // Each refused value is quoted as given. The blank host of two spaces therefore leaves three
  // spaces after the colon, one from the message and two from the host. "~bob/k" is refused
  // because a tilde is accepted only as "~/".
  Case cases[] = {
      {ssh_command("-oProxyCommand=x", std::nullopt, "korvaled", std::nullopt),
       "protocol error: not a host: -oProxyCommand=x"},
      {ssh_command("  ", std::nullopt, "korvaled", std::nullopt), "protocol error: not a host:   "},
      {ssh_base("-p22", std::nullopt, offer()), "protocol error: not a host: -p22"},
      {ssh_command("box", std::nullopt, "/home/a b/k", std::nullopt),
       "protocol error: the server path /home/a b/k is not one Korvale uses (" + rule + ")"},
      {wsl_command("-d", "korvaled"), "protocol error: not a WSL distribution: -d"},
      {wsl_command("", "korvaled"), "protocol error: not a WSL distribution: "},
      {wsl_command("Ubuntu", "~bob/k"),
       "protocol error: the server path ~bob/k is not one Korvale uses (" + rule + ")"},
  };
  for (const auto& c : cases) {
    // Stops at the first unexpected success, since reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(c.got.has_value()) << c.text;
    EXPECT_EQ(c.got.error().kind(), ClientError::Kind::Protocol) << c.text;
    EXPECT_EQ(c.got.error().text(), c.text);
  }
}

TEST(RemoteCommands, TheTokenNeverShowsInADescription) {
  const HostShell shell{HostShell::Ssh{"box", 22, offer()}};
  const std::string text = shell.description();
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("box"), std::string::npos);
  // The broker's socket stays readable in messages; of the offer's fields only the token is
  // hidden.
  EXPECT_NE(text.find("127.0.0.1:5000"), std::string::npos);
  EXPECT_NE(offer().description().find(".."), std::string::npos);
  EXPECT_EQ(offer().description().find("s3cret"), std::string::npos);
}

TEST(RemoteCommands, AskpassVariablesForGit) {
  AskpassEnv env = offer();
  // The byte 0xff can't occur in UTF-8. The path is expected back with the replacement character,
  // bytes EF BF BD, in its place.
  env.program = std::string(
      "/opt/k/kor\xff"
      "vale");
  // An empty reason still yields its variable with an empty value, so the list keeps eight
  // entries.
  env.reason = "";
  const auto first = env.vars();
  const auto second = env.vars();
  // Must hold before the indexed checks below, which would otherwise read past the end.
  ASSERT_EQ(first.size(), 8u);
  const std::vector<std::string> names = {"SSH_ASKPASS",
                                          "SSH_ASKPASS_REQUIRE",
                                          "KORVALE_ASKPASS_SOCKET",
                                          "KORVALE_ASKPASS_TOKEN",
                                          "KORVALE_ASKPASS_CALLER",
                                          "KORVALE_ASKPASS_CALL",
                                          "KORVALE_ASKPASS_TIMEOUT_SECONDS",
                                          "KORVALE_ASKPASS_REASON"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(first[i].first, names[i]);
  EXPECT_EQ(first[0].second, "/opt/k/kor\xEF\xBF\xBDvale");
  EXPECT_EQ(first[1].second, "force");
  EXPECT_EQ(first[3].second, "s3cret");
  EXPECT_EQ(first[6].second, "300");
  EXPECT_EQ(first[7].second, "");
  EXPECT_TRUE(first[5].second.starts_with("git-" + std::to_string(::getpid()) + "-"));
  // Each vars() call draws a new id, so one list must not be reused for two git runs that need to
  // be told apart.
  EXPECT_GT(counter_of(second[5].second), counter_of(first[5].second));
}

TEST(RemoteCommands, MissingToolsNameWhatToInstall) {
  // ENOENT is what marks a program as missing. The context "ctx" is then dropped from the text,
  // and the wording depends on the program's name.
  const sys::Error not_found(ENOENT, "execvp");
  EXPECT_EQ(missing_tool("ssh", not_found, "ctx").text(),
            "protocol error: ssh is not installed: install the OpenSSH client");
  EXPECT_EQ(missing_tool("wsl.exe", not_found, "ctx").text(),
            "protocol error: WSL is not installed: run `wsl --install` in a terminal");
  EXPECT_EQ(missing_tool("sh", not_found, "ctx").text(), "protocol error: sh was not found");
  // EACCES means the program exists but could not be started, so the install advice would mislead;
  // the command line is kept as the detail instead.
  const auto other = missing_tool("ssh", sys::Error(EACCES, "execvp"), "ssh -- box");
  EXPECT_EQ(other.kind(), ClientError::Kind::Connect);
  EXPECT_EQ(other.detail(), "ssh -- box");
}

TEST(RemoteCommands, ExplainsAChangedHostKey) {
  const std::string changed =
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
      "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
      "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
      "The fingerprint for the ECDSA key sent by the remote host is\n"
      "SHA256:abcDEF123+/xyz.\n"
      "  Host key for [build.example]:2222 has changed and you have requested strict checking.\n"
      "Host key verification failed.\n";
  // The advice is assembled from three parts of the text. "ECDSA" is lowered to form the key file
  // name, the fingerprint loses the full stop that ends its line, and "[build.example]:2222" is
  // shown as host and port in the sentence. The ssh-keygen -R command keeps the bracketed form,
  // which is how known_hosts names a host on another port.
  EXPECT_EQ(explain_ssh(changed),
            "build.example (port 2222) has a different key from the one this computer saved for it, so ssh refused "
            "to connect. That happens when the machine was reinstalled or its name now leads to another machine, but "
            "it can also mean someone is intercepting the connection. Check on the host: ssh-keygen -lf "
            "/etc/ssh/ssh_host_ecdsa_key.pub should print SHA256:abcDEF123+/xyz. If it does, forget the old key here "
            "with ssh-keygen -R \"[build.example]:2222\", then try again.");

  // Only the warning is present, so the advice speaks of "The host" and leaves out both commands,
  // which would need a name, key type and fingerprint.
  const auto bare = explain_ssh("REMOTE HOST IDENTIFICATION HAS CHANGED\nno details\n");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->starts_with("The host has a different key"));
  EXPECT_EQ(bare->find("ssh-keygen -R"), std::string::npos);
  EXPECT_EQ(bare->find("Check on the host"), std::string::npos);

  // A host without brackets has no port to mention, and a fingerprint without a final full stop is
  // taken whole.
  const auto rsa = explain_ssh(
      "REMOTE HOST IDENTIFICATION HAS CHANGED\nThe fingerprint for the RSA key sent\n"
      "SHA256:q\nHost key for box has changed and\n");
  ASSERT_TRUE(rsa);
  EXPECT_NE(rsa->find("ssh_host_rsa_key.pub should print SHA256:q."), std::string::npos);
  EXPECT_TRUE(rsa->starts_with("box has"));
  EXPECT_FALSE(explain_ssh("Permission denied (publickey).\n"));
}

TEST(RemoteCommands, LineFieldTakesTheFirstLineThatBeginsWithThePrefix) {
  // The first line holds the prefix but not at its start, so it is passed over. The second matches
  // once its indent is trimmed, and the third is never reached.
  EXPECT_EQ(line_field("x Host key for a has changed\n  Host key for b has changed\nHost key for c", "Host key for ",
                       " has changed"),
            "b");
  // Without the end marker the value runs to the end of the line.
  EXPECT_EQ(line_field("Host key for whole rest \n", "Host key for ", " has changed"), "whole rest");
  EXPECT_EQ(line_field("nothing here", "Host key for ", " has changed"), std::nullopt);
}

TEST(RemoteCommands, RedactsTokens) {
  EXPECT_EQ(redact_tokens("korvale-proxy 1 token=abc version=1"), "korvale-proxy 1 token=… version=1");
  // The newline between words survives, and a "token=" with no value gets no ellipsis because
  // there is nothing to hide.
  EXPECT_EQ(redact_tokens("token=a token=b\ntoken="), "token=… token=…\ntoken=");
  EXPECT_EQ(redact_tokens("no secrets"), "no secrets");
}

}  // namespace
}  // namespace host_client::remote
