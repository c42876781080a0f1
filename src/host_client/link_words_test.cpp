/*
 * Runs ssh output, most of it whole transcripts, through remote::link_failure and link_words, and
 * checks both the kind and the exact sentence a user would read. The transcripts are constants at
 * the top because some serve more than one test: what reads as a refused key before a login must
 * read as a silent service after it. The first test goes through the table of transcripts, and the
 * later ones cover the after-login mark, words that are read a second time, and the advice built
 * when ssh gives no command of its own.
 */
#include "host_client/link_words.h"

#include <gtest/gtest.h>

#include "host_client/remote_connect.h"

namespace host_client {
namespace {

using client::ClientError;
using Kind = LinkWords::Kind;

// What OpenSSH 9.2p1 printed here (LC_ALL=C, LogLevel=DEBUG1, as remote.h
// runs it) for each failure, the lines between its first and last few
// elided; read as a failed connect reads them.
constexpr std::string_view kRefusedKey =
    "debug1: Reading configuration data /etc/ssh/ssh_config\n"
    "debug1: Connecting to 127.0.0.1 [127.0.0.1] port 2299.\n"
    "debug1: identity file /tmp/sshx/ck type 3\n"
    "debug1: Server host key: ssh-ed25519 SHA256:tVAlYu9okxmK1ozs64xJ9PJ5WtJMSymNycy1KijahAU\n"
    "debug1: Host '[127.0.0.1]:2299' is known and matches the ED25519 host key.\n"
    "debug1: Will attempt key: /tmp/sshx/ck ED25519 SHA256:19SRg5s9FQZxdiNja9G9RWo+Yy8HvjX8Rd/sv5tA8sw explicit\n"
    "debug1: Authentications that can continue: publickey\n"
    "debug1: Next authentication method: publickey\n"
    "debug1: Offering public key: /tmp/sshx/ck ED25519 SHA256:19SRg5s9FQZxdiNja9G9RWo+Yy8HvjX8Rd/sv5tA8sw explicit\n"
    "debug1: Authentications that can continue: publickey\n"
    "debug1: No more authentication methods to try.\n"
    "root@127.0.0.1: Permission denied (publickey).\n";

// The last word of an "Offering" line tells where the key came from: "agent" adds ", in ssh-agent"
// to the words, "explicit" adds nothing. With no "Server accepts key" line, both keys count as
// refused and are listed in ssh's order, joined by "and".
constexpr std::string_view kAgentKeys =
    "debug1: Will attempt key: me@laptop ED25519 SHA256:aaaa agent\n"
    "debug1: Will attempt key: /home/me/.ssh/id_rsa RSA SHA256:bbbb explicit\n"
    "debug1: Offering public key: me@laptop ED25519 SHA256:aaaa agent\n"
    "debug1: Authentications that can continue: publickey,password\n"
    "debug1: Offering public key: /home/me/.ssh/id_rsa RSA SHA256:bbbb explicit\n"
    "debug1: No more authentication methods to try.\n"
    "me@gpu: Permission denied (publickey,password).\n";

// The "Will attempt" line has two blanks and no fingerprint, so it splits into the path and
// "explicit", and only the path is kept as the name. No key is offered, which is what leads
// refused_login to its words about a key that is not there.
constexpr std::string_view kNoKey =
    "debug1: identity file /tmp/sshx/nokey type -1\n"
    "no such identity: /tmp/sshx/nokey: No such file or directory\n"
    "debug1: Will attempt key: /tmp/sshx/nokey  explicit\n"
    "debug1: Authentications that can continue: publickey\n"
    "debug1: No more authentication methods to try.\n"
    "root@127.0.0.1: Permission denied (publickey).\n";

// The same key is both offered and accepted. refused_login looks for accepted keys first, so this
// is SignIn although the text ends in "Permission denied" like a refusal.
constexpr std::string_view kLockedKey =
    "debug1: Will attempt key: /tmp/sshx/pk ED25519 SHA256:R6btl5wOniNMij8PbG6I4r1ufJuP4yqwN5Kk9Y6BLSs explicit\n"
    "debug1: Offering public key: /tmp/sshx/pk ED25519 SHA256:R6btl5wOniNMij8PbG6I4r1ufJuP4yqwN5Kk9Y6BLSs explicit\n"
    "debug1: Server accepts key: /tmp/sshx/pk ED25519 SHA256:R6btl5wOniNMij8PbG6I4r1ufJuP4yqwN5Kk9Y6BLSs explicit\n"
    "debug1: No more authentication methods to try.\n"
    "root@127.0.0.1: Permission denied (publickey).\n";

// It also ends in "Host key verification failed.", so link_words must look for the changed key
// first or this would read as KeyUnverified. The new fingerprint is taken from the line after "The
// fingerprint for the", without its full stop, and the command from the line after "remove with:".
constexpr std::string_view kChangedKey =
    "debug1: Server host key: ssh-ed25519 SHA256:tVAlYu9okxmK1ozs64xJ9PJ5WtJMSymNycy1KijahAU\n"
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
    "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
    "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
    "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\n"
    "It is also possible that a host key has just been changed.\n"
    "The fingerprint for the ED25519 key sent by the remote host is\n"
    "SHA256:tVAlYu9okxmK1ozs64xJ9PJ5WtJMSymNycy1KijahAU.\n"
    "Please contact your system administrator.\n"
    "Add correct host key in /tmp/sshx/kh2 to get rid of this message.\n"
    "Offending ED25519 key in /tmp/sshx/kh2:1\n"
    "  remove with:\n"
    "  ssh-keygen -f \"/tmp/sshx/kh2\" -R \"[127.0.0.1]:2299\"\n"
    "Host key for [127.0.0.1]:2299 has changed and you have requested strict checking.\n"
    "Host key verification failed.\n";

// The last line alone would mean KeyUnverified; the line before it, with both of its phrases, must
// be tested first to give KeyUnknown.
constexpr std::string_view kUnknownKey =
    "debug1: Server host key: ssh-ed25519 SHA256:tVAlYu9okxmK1ozs64xJ9PJ5WtJMSymNycy1KijahAU\n"
    "No ED25519 host key is known for [127.0.0.1]:2299 and you have requested strict checking.\n"
    "Host key verification failed.\n";

// Holds no phrase about a host key or a refused login, so link_words falls through to its last
// answer, Unreachable.
constexpr std::string_view kClosedWay =
    "debug1: Connecting to 127.0.0.1 [127.0.0.1] port 2298.\n"
    "debug1: connect to address 127.0.0.1 port 2298: Connection refused\n"
    "ssh: connect to host 127.0.0.1 port 2298: Connection refused\n";

// "Connection established." speaks of the network connection, not of a login, so the kind stays
// Unreachable.
constexpr std::string_view kDroppedAtKex =
    "debug1: Connecting to 127.0.0.1 [127.0.0.1] port 2299.\n"
    "debug1: Connection established.\n"
    "kex_exchange_identification: Connection closed by remote host\n"
    "Connection closed by 127.0.0.1 port 2299\n";

// ssh's own words, and a login taken that ended, become reasons a person
// reads: what failed, with what (the key offered, the new host key), and
// what to do; the transport's own text is never one.
TEST(LinkWords, SshsRealMessagesAreSaidInWords) {
  const struct {
    // Labels the case when a check fails; it is not the machine's name.
    std::string_view name;
    std::string_view ssh;
    Kind kind;
    std::string why;
  } cases[] = {
      {"refused key", kRefusedKey, Kind::KeyRefused,
       "gpu refused this computer's key /tmp/sshx/ck (ED25519 SHA256:19SRg5s9FQZxdiNja9G9RWo+Yy8HvjX8Rd/sv5tA8sw). "
       "Add the public key (the .pub file beside it) to ~/.ssh/authorized_keys on gpu, or name a key it takes with "
       "IdentityFile in ~/.ssh/config; Korvale tries again by itself"},
      {"keys of the agent and a file, a password way too", kAgentKeys, Kind::KeyRefused,
       "gpu refused this computer's keys me@laptop (ED25519 SHA256:aaaa, in ssh-agent) and /home/me/.ssh/id_rsa (RSA "
       "SHA256:bbbb). Add the public key (the .pub file beside it) to ~/.ssh/authorized_keys on gpu, or name a key it "
       "takes with IdentityFile in ~/.ssh/config; Korvale tries again by itself"},
      {"no key to offer", kNoKey, Kind::KeyRefused,
       "gpu refused the sign-in: this computer had no key to offer it (/tmp/sshx/nokey is not there). Make one with "
       "ssh-keygen and add its public key to ~/.ssh/authorized_keys on gpu"},
      {"locked key", kLockedKey, Kind::SignIn,
       "waiting for sign-in to gpu: it takes the key /tmp/sshx/pk (ED25519 "
       "SHA256:R6btl5wOniNMij8PbG6I4r1ufJuP4yqwN5Kk9Y6BLSs), which is locked with a pass phrase. Korvale asks for it "
       "while Korvale is open; or add the key to ssh-agent with ssh-add"},
      {"changed host key", kChangedKey, Kind::KeyChanged,
       "127.0.0.1 (port 2299) has a different key from the one this computer saved for it, so ssh refused to "
       "connect. That happens when the machine was reinstalled or its name now leads to another machine, but it can "
       "also mean someone is intercepting the connection. Check on the host: ssh-keygen -lf "
       "/etc/ssh/ssh_host_ed25519_key.pub should print SHA256:tVAlYu9okxmK1ozs64xJ9PJ5WtJMSymNycy1KijahAU. If it "
       "does, forget the old key here with ssh-keygen -f \"/tmp/sshx/kh2\" -R \"[127.0.0.1]:2299\", then try again."},
      {"unknown host key", kUnknownKey, Kind::KeyUnknown,
       "the host key of gpu is not known yet: open Korvale to connect to it once"},
      {"unverified host key", "Host key verification failed.\n", Kind::KeyUnverified,
       "the host key of gpu could not be verified: check it before connecting (Korvale won't connect to it)"},
      {"closed way", kClosedWay, Kind::Unreachable, "gpu can't be reached now"},
      {"dropped before the login", kDroppedAtKex, Kind::Unreachable, "gpu can't be reached now"},
  };
  for (const auto& c : cases) {
    const ClientError failed = remote::link_failure("the remote host closed the connection", c.ssh);
    const LinkWords words = link_words(failed, "gpu");
    EXPECT_EQ(words.kind, c.kind) << c.name;
    EXPECT_EQ(words.why, c.why) << c.name;
    // The comparison above can't catch a row whose expected sentence itself holds raw ssh or
    // transport text; these two checks do.
    EXPECT_EQ(words.why.find("debug1"), std::string::npos) << c.name;
    EXPECT_EQ(words.why.find("protocol error"), std::string::npos) << c.name;
  }
}

// Whatever the far side printed once the login was taken (a login that
// runs ssh on to another host) is no word of this computer's ssh.
TEST(LinkWords, ALoginTakenIsAServiceThatDidNotAnswerWhateverItPrinted) {
  // Without the mark, the first two would read as KeyRefused and Unreachable. None of the three
  // holds a host key phrase: link_words tests those before the mark, so they would win over it.
  for (const std::string_view printed : {kRefusedKey, kClosedWay, std::string_view("i/o: i/o error: Broken pipe")}) {
    ClientError taken = remote::link_failure("the remote host closed the connection", printed);
    taken.mark_after_login();
    const LinkWords words = link_words(taken, "gpu");
    EXPECT_EQ(words.kind, Kind::ServiceSilent) << printed;
    EXPECT_EQ(words.why, "signed in to gpu, but its Korvale service did not answer") << printed;
  }
}

// The words read again are the same words: a reason told once, read by
// another part of Korvale, is not turned into another.
TEST(LinkWords, AReasonReadAgainKeepsItsWords) {
  // The two take different ways back to the same words. The changed key's advice contains
  // kChangedKeyWords, which link_words finds first and returns the text as it is; "gpu can't be
  // reached now" matches nothing and is built anew from the same name.
  for (const std::string_view ssh : {kChangedKey, kClosedWay}) {
    const LinkWords first = link_words(remote::link_failure("closed", ssh), "gpu");
    const LinkWords again = link_words(first.why, "gpu");
    EXPECT_EQ(again.kind, first.kind);
    EXPECT_EQ(again.why, first.why);
  }
}

TEST(LinkWords, ChangedKeyAdviceWithoutSshsStepNamesTheHostToForget) {
  // With no "remove with:" line, the command is built from the host in "Host key for box has
  // changed". The type RSA picks the name of the key file to check, where ED25519 would pick
  // ssh_host_ed25519_key.pub.
  const auto advice = changed_key_advice(
      "REMOTE HOST IDENTIFICATION HAS CHANGED\nThe fingerprint for the RSA key sent\n"
      "SHA256:q\nHost key for box has changed and\n");
  // Stops the test here when there is no advice, since the next lines dereference it.
  ASSERT_TRUE(advice);
  EXPECT_NE(advice->find("ssh_host_rsa_key.pub should print SHA256:q."), std::string::npos) << *advice;
  EXPECT_NE(advice->find("forget the old key here with ssh-keygen -R \"box\", then try again."), std::string::npos)
      << *advice;
  // A refused login lacks the "IDENTIFICATION HAS CHANGED" phrase, so there must be no advice at
  // all.
  EXPECT_FALSE(changed_key_advice("root@box: Permission denied (publickey).\n"));
}

}  // namespace
}  // namespace host_client
