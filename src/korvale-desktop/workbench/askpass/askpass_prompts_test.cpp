#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/askpass/askpass_choices.h"
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/pipe.h"
#include "platform/sys/tcp.h"
#include "store/writer.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using desk::askpass::AskKind;
using desk::askpass::Reply;
namespace wire = host_wire::askpass;

desk::askpass::Prompt prompt_of(AskKind kind, std::string text) {
  desk::askpass::Prompt prompt(std::make_shared<sys::Channel<Reply>>(), std::make_shared<desk::askpass::Shared>(), 0);
  prompt.kind = kind;
  prompt.prompt = std::move(text);
  return prompt;
}

TEST(AskpassChoices, EachKindOfPromptGetsItsReply) {
  const std::string host_key = "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";
  struct Case {
    AskKind kind;
    std::string text;
    bool yes;
    Reply reply;
    bool field;
  };
  const Case cases[] = {
      {AskKind::Notice, "Host key changed", true, Reply{Reply::Ack{}}, false},
      {AskKind::Notice, "Host key changed", false, Reply{Reply::Ack{}}, false},
      {AskKind::Confirm, "Allow use of key?", true, Reply{Reply::Confirm{true}}, false},
      {AskKind::Confirm, "Allow use of key?", false, Reply{Reply::Confirm{false}}, false},
      {AskKind::Secret, host_key, true, Reply{Reply::Secret{"yes"}}, false},
      {AskKind::Secret, host_key, false, Reply{Reply::Secret{"no"}}, false},
      {AskKind::Secret, "Password:", true, Reply{Reply::Secret{"typed"}}, true},
      {AskKind::Secret, "Password:", false, Reply{Reply::Cancel{}}, true},
  };
  for (const auto& c : cases) {
    const auto prompt = prompt_of(c.kind, c.text);
    EXPECT_EQ(choice_reply(prompt, c.yes, "typed"), c.reply) << c.text << " " << c.yes;
    EXPECT_EQ(gets_password_field(prompt), c.field) << c.text;
  }
  EXPECT_TRUE(outside_ascii("pass\u00e9"));
  EXPECT_FALSE(outside_ascii("plain ~!"));
}

// A workbench in a headless window; its hub finds no service, which the
// prompts do not need.
struct Rig : testing::WorkbenchRig {
  Rig() { open(); }
  bool pump_until(const std::function<bool()>& done) {
    return test_support::wait_until([&] {
      pump();
      return done();
    });
  }
  std::string open_question() { return bench().askpass().open_prompt() ? bench().askpass().open_prompt()->prompt.prompt : "(none)"; }
};

// The tool's side of one prompt, over the broker's loopback port.
struct Asker {
  sys::Fd fd;
  Asker(const desk::askpass::AskpassServer& broker, const desk::askpass::AskpassEnv& env, std::string_view prompt) {
    const auto port = static_cast<std::uint16_t>(std::stoi(broker.address().substr(broker.address().rfind(':') + 1)));
    fd = std::move(sys::tcp_connect_loopback(port, 5000ms).value());
    EXPECT_TRUE(sys::write_all(fd.get(), wire::encode_ask(env.token, AskKind::Secret, prompt, "run-1", "")));
  }
  std::string reply() {
    std::string got;
    char chunk[256];
    for (ssize_t n; (n = ::recv(fd.get(), chunk, sizeof chunk, 0)) > 0;) got.append(chunk, static_cast<size_t>(n));
    return got;
  }
};

TEST(AskpassPrompts, OpenOneAtATimeAndSkipThoseNobodyWaitsFor) {
  Rig rig;
  const auto& broker = *rig.bench().askpass().server();
  const auto env = broker.env_for("box", 22, "/k").value();
  Asker first(broker, env, "First:");
  ASSERT_TRUE(rig.pump_until([&] { return rig.bench().askpass().open_prompt().has_value(); }));
  Asker gone(broker, env, "Gone:");
  Asker third(broker, env, "Third:");
  ASSERT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(broker.shared()->prompts_mu);
    return broker.shared()->prompts.size() == 2;
  }));
  gone.fd.reset();
  ASSERT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(broker.shared()->prompts_mu);
    return broker.shared()->prompts.size() == 1;
  }));
  EXPECT_EQ(rig.open_question(), "First:");
  rig.window->type("s3cret");
  rig.window->key("enter");
  EXPECT_EQ(first.reply(), "secret\ts3cret\n");
  // The next waiting prompt opens at once, with an empty field.
  ASSERT_TRUE(rig.pump_until([&] { return rig.open_question() == "Third:"; })) << rig.open_question();
  EXPECT_EQ(rig.bench().askpass().open_prompt()->field->read(rig.t.app()).state.text, "");
  rig.window->type("caf\u00e9");
  EXPECT_TRUE(rig.bench().askpass().input_warning());
  rig.window->key("escape");
  EXPECT_EQ(third.reply(), "cancel\n");
  ASSERT_TRUE(rig.pump_until([&] { return !rig.bench().askpass().open_prompt().has_value(); }));
}

TEST(AskpassPrompts, AServicePromptThatVanishesSaysSo) {
  Rig rig;
  const auto& broker = *rig.bench().askpass().server();
  const auto env = broker.register_caller("Korvale's service", "", false, "/k").value();
  {
    Asker asker(broker, env, "Password:");
    ASSERT_TRUE(rig.pump_until([&] { return rig.bench().askpass().open_prompt().has_value(); }));
  }
  ASSERT_TRUE(rig.pump_until([&] { return !rig.bench().askpass().open_prompt().has_value(); }));
  const auto& view = rig.bench().canvas_view();
  EXPECT_EQ(view ? view->notice().text() : rig.bench().pending_notice(),
            "The service's password dialog closed: nobody was waiting for it any more");
}

}  // namespace
}  // namespace korvale_desktop::workbench
