/*
 * Drives a live broker over loopback TCP from both ends. An Asker plays the tool that ssh or git
 * runs, sending one request line and reading until the broker closes, while the fixture plays the
 * window, taking prompts and answering them. The broker works on its own threads, so the tests
 * poll with wait_until wherever no reply marks the moment. The remembering tests chain several
 * runs, each with a fresh token, and settle() between them decides what the next run is given. The
 * request line's reader is tested alone at the end.
 */
#include "korvale-desktop/desk/askpass/broker.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "korvale-desktop/desk/askpass/request_line.h"
#include "platform/sys/pipe.h"
#include "platform/sys/tcp.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::askpass {
namespace {

namespace wire = host_wire::askpass;
using namespace std::chrono_literals;

// The asking tool's side: one connection, one request line.
class Asker {
 public:
  // Connects and sends, but leaves the write side open, so the broker sees a hang-up only after
  // hang_up(), done_writing() or the end of this object.
  Asker(const AskpassServer& broker, std::string_view line) {
    const auto colon = broker.address().rfind(':');
    const auto port = static_cast<std::uint16_t>(std::stoi(broker.address().substr(colon + 1)));
    auto fd = sys::tcp_connect_loopback(port, 5000ms);
    EXPECT_TRUE(fd.has_value());
    if (fd) fd_ = std::move(*fd);
    EXPECT_TRUE(sys::write_all(fd_.get(), line).has_value());
  }
  // What the broker wrote before closing.
  std::string reply() {
    std::string got;
    char chunk[256];
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      // Both the broker's close and an error end the reply. Until one of them comes recv blocks,
      // so a queued prompt must be answered or dropped before reply() is called.
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  void hang_up() { fd_.reset(); }
  // The request is all there is: what was written is all the broker gets.
  void done_writing() { ::shutdown(fd_.get(), SHUT_WR); }

 private:
  sys::Fd fd_;
};

class Broker : public ::testing::Test {
 protected:
  Broker() { start(false); }
  // The broker the test asks; a later start replaces it.
  void start(bool has_display) {
    auto started = AskpassServer::start(has_display, [this] { wakes_.fetch_add(1); });
    EXPECT_TRUE(started.has_value());
    // emplace destroys the previous broker first, which joins its threads, and tokens it issued
    // mean nothing to the new one.
    broker_.emplace(std::move(*started));
  }
  AskpassEnv machine(std::string name, std::uint16_t port) { return broker_->env_for(std::move(name), port, "/k").value(); }
  // Registered with `remember` false, so each of its questions goes to the user.
  AskpassEnv service() { return broker_->register_caller("Korvale's service", "", false, "/k").value(); }
  std::string ask(const AskpassEnv& env, std::string_view prompt, std::string_view call) {
    return wire::encode_ask(env.token, wire::AskKind::Secret, prompt, call, "");
  }
  // Waits for the prompt the broker queued.
  Prompt next_prompt() {
    std::optional<Prompt> prompt;
    // take_prompt() removes what it returns, so the successful poll must also store the prompt.
    EXPECT_TRUE(test_support::wait_until([&] { return (prompt = broker_->take_prompt()).has_value(); }));
    return std::move(*prompt);
  }
  // One request answered by the user with `typed` (nothing: Cancel).
  std::string asked_and_answered(const std::string& line, std::optional<std::string> typed) {
    Asker asker(*broker_, line);
    Prompt prompt = next_prompt();
    // Answered before reply() is read, because the broker keeps the connection open until the
    // prompt is settled.
    EXPECT_TRUE(prompt.answer(typed ? Reply{Reply::Secret{*typed}} : Reply{Reply::Cancel{}}));
    return asker.reply();
  }
  // A request that must be answered from memory: no prompt is queued.
  std::string answered_from_memory(const std::string& line) {
    // reply() returns once the broker has closed the connection, so the queue is looked at only
    // after the request is finished.
    std::string got = Asker(*broker_, line).reply();
    EXPECT_FALSE(broker_->take_prompt().has_value());
    return got;
  }

  // Declared before broker_ and so destroyed after it: the broker's threads may call the hook,
  // which writes here, until they are joined.
  std::atomic<int> wakes_{0};
  std::optional<AskpassServer> broker_;
};

TEST_F(Broker, TokensAreFreshSixtyFourHexDigits) {
  const auto a = service();
  const auto b = machine("box", 22);
  EXPECT_EQ(a.token.size(), 64u);
  EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.token, b.token);
  EXPECT_EQ(a.socket, broker_->address());
  // The user is shown the bare name; the port goes into the scope only.
  EXPECT_EQ(b.caller, "box");
}

TEST_F(Broker, SshKeepsTheDesktopsOwnDisplay) {
  // The display flag is handed over at start, so each half of this test needs a broker of its own.
  start(true);
  const AskpassEnv env = machine("box", 22);
  EXPECT_TRUE(env.display_set);
  const auto command = host_client::remote::ssh_command("box", 22, "~/.korvale/bin/korvale-server-0.1.30", env);
  ASSERT_TRUE(command.has_value());
  EXPECT_FALSE(command->env.contains("DISPLAY")) << "the desktop's own display is inherited, not replaced";
  start(false);
  const auto without = host_client::remote::ssh_command("box", 22, "~/.korvale/bin/korvale-server-0.1.30",
                                                        machine("box", 22));
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->env.at("DISPLAY"), ":0") << "without a display of its own ssh would not ask";
}

TEST_F(Broker, TokensThatAreNotRegisteredGetCancel) {
  const auto env = service();
  std::string last_changed = env.token;
  // Swaps the last digit for another valid hex digit, so only the comparison with the registered
  // token can tell them apart.
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  // Besides the changed digit, a token one digit short (63) and one digit long (65): neither a
  // prefix nor an extension may match.
  const std::string cases[] = {last_changed, env.token.substr(0, 63), env.token + "0", ""};
  for (const auto& token : cases) {
    // The request itself is well formed, so it is answered with Cancel, unlike an unreadable one,
    // which gets no reply.
    EXPECT_EQ(Asker(*broker_, wire::encode_ask(token, wire::AskKind::Secret, "Password:", "c", "")).reply(),
              "cancel\n")
        << token;
  }
  EXPECT_FALSE(broker_->take_prompt().has_value());
}

TEST_F(Broker, UnreadableRequestsAreClosedWithoutAReply) {
  const auto env = service();
  const std::string cases[] = {
      env.token + "\tsecret\n",                  // two fields
      env.token + "\tSECRET\tPassword:\n",       // a kind in capitals
      env.token + "\tsecret\tPass\xff:\n",       // not UTF-8
      "",                                        // nothing before the hang-up
  };
  for (const auto& line : cases) {
    Asker asker(*broker_, line);
    // Gives the broker an end of input; the case that sends nothing has no line feed to finish it.
    asker.done_writing();
    EXPECT_EQ(asker.reply(), "") << line;
  }
  EXPECT_FALSE(broker_->take_prompt().has_value());
}

TEST_F(Broker, EachKindOfAnswerTravelsBack) {
  const auto env = service();
  // The first secret holds a tab and a backslash, which must survive a wire format whose fields
  // are separated by tabs.
  const std::pair<wire::AskKind, Reply> cases[] = {
      {wire::AskKind::Secret, Reply{Reply::Secret{"p\tw\\d"}}},
      {wire::AskKind::Confirm, Reply{Reply::Confirm{false}}},
      {wire::AskKind::Notice, Reply{Reply::Ack{}}},
      {wire::AskKind::Secret, Reply{Reply::Cancel{}}},
  };
  for (const auto& [kind, reply] : cases) {
    Asker asker(*broker_, wire::encode_ask(env.token, kind, "Question?", "c1", "  to reach\nthe box "));
    Prompt prompt = next_prompt();
    EXPECT_EQ(prompt.caller, "Korvale's service");
    EXPECT_EQ(prompt.prompt, "Question?");
    // The reason was sent with outer spaces and a line feed; it arrives trimmed and on one line,
    // as a request is a single line.
    EXPECT_EQ(prompt.reason, "to reach the box");
    EXPECT_EQ(prompt.kind, kind);
    EXPECT_TRUE(prompt.answer(reply));
    EXPECT_FALSE(prompt.answer(Reply{Reply::Ack{}}));  // one answer per prompt
    EXPECT_EQ(wire::Reply::parse(asker.reply()), reply);
  }
}

TEST_F(Broker, APromptDroppedUnansweredIsCancelled) {
  const auto env = service();
  Asker asker(*broker_, ask(env, "Password:", "c1"));
  { Prompt dropped = next_prompt(); }
  EXPECT_EQ(asker.reply(), "cancel\n");
}

TEST_F(Broker, WaitingCountsFollowThePrompts) {
  const auto env = service();
  EXPECT_FALSE(broker_->waiting(env.token));
  Asker first(*broker_, ask(env, "Password:", "c1"));
  Asker second(*broker_, ask(env, "Password:", "c2"));
  Prompt a = next_prompt();
  Prompt b = next_prompt();
  if (a.call != "c1") std::swap(a, b);  // the two connections queue in either order
  EXPECT_TRUE(broker_->waiting(env.token));
  // At least two, one for each queued prompt; other changes to the prompts may wake the window as
  // well.
  EXPECT_GE(wakes_.load(), 2);
  a.answer(Reply{Reply::Cancel{}});
  EXPECT_EQ(first.reply(), "cancel\n");
  // Both prompts carry the same token, so the count has gone from 2 to 1 and the token still
  // waits.
  EXPECT_TRUE(broker_->waiting(env.token));
  b.answer(Reply{Reply::Cancel{}});
  EXPECT_EQ(second.reply(), "cancel\n");
  // Polled, since the asker may read its reply before the connection's thread has lowered the
  // count.
  EXPECT_TRUE(test_support::wait_until([&] { return !broker_->waiting(env.token); }));
}

TEST_F(Broker, AnAskerThatHangsUpWithdrawsItsPrompt) {
  const auto env = service();
  Asker shown(*broker_, ask(env, "Password:", "c1"));
  Prompt open = next_prompt();  // the window shows it
  Asker queued(*broker_, ask(env, "Passphrase:", "c2"));
  // Makes sure the second prompt is in the queue before its asker leaves; otherwise the empty
  // queue checked below could merely mean that it had not arrived.
  ASSERT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(broker_->shared()->prompts_mu);
    return broker_->shared()->prompts.size() == 1;
  }));
  shown.hang_up();
  queued.hang_up();
  // A prompt the window already holds cannot be taken back, so it is marked Expired; the queued
  // one is removed from the queue.
  EXPECT_TRUE(test_support::wait_until([&] { return open.state() == PromptState::Expired; }));
  EXPECT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(broker_->shared()->prompts_mu);
    return broker_->shared()->prompts.empty();
  }));
  EXPECT_TRUE(test_support::wait_until([&] { return !broker_->waiting(env.token); }));
  // An answer after the asker left is dropped and remembers nothing.
  EXPECT_FALSE(open.answer(Reply{Reply::Secret{"late"}}));
}

// The broker's threads are its own: when it goes, an asker still waiting
// is answered Cancel, and neither the accept thread nor a connection's is
// left running.
TEST_F(Broker, ABrokerThatGoesCancelsItsAskersAndJoinsItsThreads) {
  const auto env = service();
  Asker waiting(*broker_, ask(env, "Password:", "c1"));
  ASSERT_TRUE(test_support::wait_until([&] { return broker_->waiting(env.token); }));
  // Both have run by now, and so carry their names.
  const size_t with_broker = test_support::threads_named("korvale-askpass");
  ASSERT_GE(with_broker, 2u) << "the accept thread and the connection's";
  // Compared with this rest and not with zero, so threads of that name outside this broker do not
  // matter.
  const size_t others = with_broker - 2;
  broker_.reset();
  // Read after the broker is gone: what it wrote before closing still waits in the socket.
  EXPECT_EQ(waiting.reply(), "cancel\n");
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::threads_named("korvale-askpass") == others; }));
}

TEST_F(Broker, ConfirmedAnswersOfAMachineAreGivenAgain) {
  const auto first = machine("box", 22);
  EXPECT_EQ(asked_and_answered(ask(first, "Password:", "run-1"), "hunter2"), "secret\thunter2\n");
  // Not confirmed yet: another run is asked again, and the entry stays.
  const auto second = machine("box", 22);
  EXPECT_EQ(asked_and_answered(ask(second, "Password:", "run-2"), "hunter2"), "secret\thunter2\n");
  // The second run was given the same secret, so its success confirms the entry the first run
  // began.
  broker_->settle(second.token, true);
  const auto third = machine("box", 22);
  EXPECT_EQ(answered_from_memory(ask(third, "Password:", "run-3")), "secret\thunter2\n");
  // Another port is another scope; the service never remembers.
  EXPECT_EQ(asked_and_answered(ask(machine("box", 2222), "Password:", "run-4"), "other"), "secret\tother\n");
  const auto local = service();
  EXPECT_EQ(asked_and_answered(ask(local, "Password:", "run-5"), "x"), "secret\tx\n");
  EXPECT_EQ(asked_and_answered(ask(local, "Password:", "run-6"), "x"), "secret\tx\n");
}

TEST_F(Broker, RemembersOnlyTypedSecretsOfANamedRun) {
  struct Case {
    std::string prompt;
    std::string call;
    std::optional<std::string> typed;
  };
  // The first prompt contains kHostKeyQuestion, which stops right after "yes/no" and so also fits
  // the form that offers a fingerprint.
  const Case cases[] = {
      {"Are you sure you want to continue connecting (yes/no/[fingerprint])?", "run-1", "yes"},  // host key
      {"Password:", "", "hunter2"},                                                               // no call
      {"Password:", "run-1", std::nullopt},                                                       // cancelled
  };
  for (const auto& c : cases) {
    const auto env = machine("box", 22);
    asked_and_answered(ask(env, c.prompt, c.call), c.typed);
    // Success confirms existing entries and creates none, so the map must stay empty even after
    // this.
    broker_->settle(env.token, true);
    // Taken only after settle(), which locks the same non-recursive mutex, and released at the end
    // of each round.
    std::lock_guard lock(broker_->shared()->remembered_mu);
    EXPECT_TRUE(broker_->shared()->remembered.empty()) << c.prompt << " " << c.call;
  }
}

TEST_F(Broker, ARefusedOrRepeatedAnswerIsForgotten) {
  const auto first = machine("box", 22);
  asked_and_answered(ask(first, "Password:", "run-1"), "wrong");
  broker_->settle(machine("box", 22).token, false);  // a token that never used it changes nothing
  // Success makes even a wrong password reusable; the broker goes by what settle() reports.
  broker_->settle(first.token, true);
  // The same run asking the same question twice: the first time from
  // memory, the second time the user is asked.
  const auto second = machine("box", 22);
  EXPECT_EQ(answered_from_memory(ask(second, "Password:", "run-2")), "secret\twrong\n");
  // Asking again within one run means that the remembered answer did not work, so it must not be
  // given a second time.
  EXPECT_EQ(asked_and_answered(ask(second, "Password:", "run-2"), "right"), "secret\tright\n");
  // ssh refused the answer: forgotten, so the next run is asked.
  const auto third = machine("box", 22);
  // "right" was never settled by the second run, so it is unconfirmed and the third run is asked.
  asked_and_answered(ask(third, "Password:", "run-3"), "again");
  broker_->settle(third.token, true);
  const auto fourth = machine("box", 22);
  EXPECT_EQ(answered_from_memory(ask(fourth, "Password:", "run-4")), "secret\tagain\n");
  // One refusal is enough to forget an answer that the third run had confirmed.
  broker_->settle(fourth.token, false);
  EXPECT_EQ(asked_and_answered(ask(machine("box", 22), "Password:", "run-5"), "new"), "secret\tnew\n");
}

TEST_F(Broker, ARunThatAsksSomethingElseDropsItsUnconfirmedAnswer) {
  const auto env = machine("box", 22);
  asked_and_answered(ask(env, "Password:", "run-1"), "hunter2");
  // The token has not been settled, so the password is still unconfirmed when the same run asks
  // its next question.
  asked_and_answered(ask(env, "Verification code:", "run-1"), "123456");
  std::lock_guard lock(broker_->shared()->remembered_mu);
  ASSERT_EQ(broker_->shared()->remembered.size(), 1u);
  // The second half of the key is the prompt's text, which tells the two questions apart.
  EXPECT_EQ(broker_->shared()->remembered.begin()->first.second, "Verification code:");
}


TEST(AskpassRequestLine, EndsAtTheFirstLineFeedOrTheCut) {
  RequestLine split;
  EXPECT_FALSE(split.feed("tok\tsec"));
  // The line may be split anywhere, here inside a field; what follows the line feed is dropped.
  EXPECT_TRUE(split.feed("ret\tPassword:\nmore"));
  EXPECT_EQ(split.text(), "tok\tsecret\tPassword:\n");
  RequestLine long_line;
  EXPECT_FALSE(long_line.feed(std::string(kReadChunk, 'a')));
  // This piece takes the total past kRequestBytes, so feed() reports the end at the cut and the
  // text has exactly that size.
  EXPECT_TRUE(long_line.feed(std::string(kReadChunk + 10, 'b') + "\n"));
  EXPECT_EQ(long_line.text().size(), kRequestBytes);
  RequestLine exact;
  // The line feed is the last byte that fits, so a line of the full size keeps its end.
  EXPECT_TRUE(exact.feed(std::string(kRequestBytes - 1, 'c') + "\n"));
  EXPECT_EQ(exact.text().size(), kRequestBytes);
}

}  // namespace
}  // namespace korvale_desktop::desk::askpass
