#include "host_client/link_words.h"

#include <gtest/gtest.h>

namespace host_client {
namespace {

using client::ClientError;
using Kind = LinkWords::Kind;

// ssh's own words, and a login taken that ended, become reasons a person
// reads; the transport's own text is never one.
TEST(LinkWords, FailuresAreSaidInWords) {
  const struct {
    std::string failure;
    Kind kind;
    std::string why;
  } cases[] = {
      {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@", Kind::KeyChanged,
       "the host key of gpu changed: check it before connecting (Korvale won't connect to it)"},
      {"No ED25519 host key is known for gpu and you have requested strict checking.", Kind::KeyUnknown,
       "the host key of gpu is not known yet: open Korvale to connect to it once"},
      {"Host key verification failed.", Kind::KeyUnverified,
       "the host key of gpu could not be verified: check it before connecting (Korvale won't connect to it)"},
      {"me@gpu: Permission denied (publickey).", Kind::SignIn, "waiting for sign-in to gpu"},
      {"protocol error: the remote host closed the connection: ssh: connect to host gpu port 22: Connection refused",
       Kind::Unreachable, "gpu can't be reached now"},
      {"i/o: i/o error: Broken pipe", Kind::Unreachable, "gpu can't be reached now"},
  };
  for (const auto& c : cases) {
    const LinkWords words = link_words(ClientError::host(c.failure), "gpu");
    EXPECT_EQ(words.kind, c.kind) << c.failure;
    EXPECT_EQ(words.why, c.why) << c.failure;
  }
  ClientError taken = ClientError::protocol("the remote host closed the connection");
  taken.mark_after_login();
  EXPECT_EQ(link_words(taken, "gpu").why, "signed in to gpu, but its Korvale service did not answer");
}

}  // namespace
}  // namespace host_client
