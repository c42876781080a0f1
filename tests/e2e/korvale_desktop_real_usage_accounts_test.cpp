// The usage panel's accounts with real Claude Code agents on the stand-in
// model service, as a new user has them: A and B on an "Another endpoint"
// account, C on this computer's own sign-in (an API key in the login
// environment), all three writing their transcripts in the default
// ~/.claude/projects. What each account used is read from the transcripts
// as the program wrote them, by the credential each session's own route
// line names ("token" for the endpoint's, "key" for the sign-in's). The
// panel counts each agent's tokens under its own account, and a five-hour
// window for the sign-in only; and after the desktop restarts with B's
// node gone, B's tokens are still the endpoint's.
#include <fmt/ranges.h>

#include "real_agents.h"
#include "ui_kit/chart_format.h"

namespace {

using namespace real_agents;

constexpr const char* kAccount = "claude-code-1";
constexpr const char* kLabel = "Standin";
constexpr const char* kToken = "standin-endpoint-token-7c21";

// The tokens of every call in the transcripts under `projects`, by the
// credential its session's route line names, each call once (by its
// message id, its last line's usage).
struct ByCredential {
  std::map<std::string, std::int64_t> tokens;
  std::map<std::string, std::string> sessions;  // session id -> credential
  std::size_t calls = 0;
  std::string newest;
};

ByCredential read_by_credential(const fs::path& projects) {
  ByCredential out;
  std::map<std::string, std::pair<std::string, nlohmann::json>> calls;  // message id -> (session, usage)
  std::error_code ec;
  for (fs::recursive_directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".jsonl") continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      const std::string session = j.value("sessionId", "");
      if (j.value("type", "") == "api-request-route") out.sessions[session] = j.value("credential", "");
      if (j.value("type", "") != "assistant" || !j.contains("message") || !j["message"].is_object()) continue;
      const auto& message = j["message"];
      if (!message.contains("id") || !message.contains("usage")) continue;
      calls[message["id"].get<std::string>()] = {session, message["usage"]};
      out.newest = std::max(out.newest, j.value("timestamp", ""));
    }
  }
  for (const auto& [id, call] : calls) {
    const auto& [session, u] = call;
    out.tokens[out.sessions[session]] += u.value("input_tokens", 0) + u.value("output_tokens", 0) +
                                         u.value("cache_read_input_tokens", 0) +
                                         u.value("cache_creation_input_tokens", 0);
  }
  out.calls = calls.size();
  return out;
}

class RealUsageAccounts : public RealAgents {
 protected:
  void SetUp() override {
    RealAgents::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    need("claude");
    if (skipped_) GTEST_SKIP() << *skipped_;
    if (!start_keychain()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool for the account's token";
  }

  // The panel's sections as the log last quoted them, by title.
  std::map<std::string, std::string> sections() {
    constexpr std::string_view kSaid = "usage panel sections=\"";
    std::string last;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      std::istringstream log(test_support::read_text(state() / "logs" / name));
      for (std::string line; std::getline(log, line);) {
        if (const auto at = line.find(kSaid); at != std::string::npos) last = line.substr(at + kSaid.size());
      }
    }
    if (!last.empty() && last.back() == '"') last.pop_back();
    std::map<std::string, std::string> out;
    for (size_t from = 0; from < last.size();) {
      const size_t end = std::min(last.find("; ", from), last.size());
      const std::string part = last.substr(from, end - from);
      const size_t colon = part.find(": ");
      if (colon != std::string::npos) out[part.substr(0, colon)] = part.substr(colon + 2);
      from = end + 2;
    }
    return out;
  }

  // Clicks the usage chip; the panel opens and logs what it shows.
  void open_panel() {
    x_->key(XK_Escape, {XK_Shift_L});
    const e2e::Shot before = settled();
    const float area_height = static_cast<float>(before.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    const ScreenPoint at = area_point(60, area_height - 16 - 14);
    x_->click(at.x, at.y);
  }

  // Once the transcripts stand still, what they hold.
  ByCredential still_transcripts() {
    ByCredential written;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          ByCredential now = read_by_credential(home() / ".claude" / "projects");
          const bool still = now.calls == written.calls && now.newest == written.newest && now.calls > 0;
          written = std::move(now);
          return still;
        },
        60s, 3s));
    return written;
  }

  // The panel opened from the chip reads the accounts and windows `written`
  // says; the last sections it showed.
  std::map<std::string, std::string> expect_the_panel(const ByCredential& written, const std::string& shot) {
    const auto compact = [](std::int64_t n) { return ui_kit::charts::compact(static_cast<double>(n)); };
    if (!written.tokens.contains("token") || !written.tokens.contains("key")) {
      ADD_FAILURE() << "the transcripts hold no call of one of the credentials";
      return {};
    }
    const std::int64_t endpoint = written.tokens.at("token"), own = written.tokens.at("key");
    // Larger first, as the panel orders its rows.
    const std::string accounts =
        endpoint >= own ? fmt::format("{}={}, This computer's sign-in={}", kLabel, compact(endpoint), compact(own))
                        : fmt::format("This computer's sign-in={}, {}={}", compact(own), kLabel, compact(endpoint));
    open_panel();
    std::map<std::string, std::string> shown;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          shown = sections();
          return shown["Accounts, last 24 hours"] == accounts;
        },
        60s))
        << "the panel reads \"" << shown["Accounts, last 24 hours"] << "\", the transcripts \"" << accounts << "\"";
    const std::string limits = shown["Limits"];
    EXPECT_NE(limits.find(fmt::format("Claude Code 5 h window (estimated)={} \u00b7 resets", compact(own))),
              std::string::npos)
        << limits;
    EXPECT_EQ(limits.find(kLabel), std::string::npos) << "a window for the endpoint: " << limits;
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / shot);
    x_->key(XK_Escape);
    settled();
    return shown;
  }
};

TEST_F(RealUsageAccounts, EachAgentsTokensCountUnderTheAccountItRanOnAfterARestartAndWithItsNodeGone) {
  agent_environment(true, prepared("claude", true));
  extra_env_.push_back("KORVALE_LOG=info,canvas=debug");
  auto doc = first_run();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, kLabel, kToken));
  auto a = agent_node(next_id(*doc, 0), "A", preset::ClaudeCode{}, 20, 20);
  auto b = agent_node(next_id(*doc, 1), "B", preset::ClaudeCode{}, 780, 20);
  auto c = agent_node(next_id(*doc, 2), "C", preset::ClaudeCode{}, 20, 520);
  a.agent_account_id = kAccount;
  b.agent_account_id = kAccount;
  write_canvas(*doc, {a, b, c}, {{a.id, b.id}, {a.id, c.id}});

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  for (const auto& node : {a, b, c}) {
    ASSERT_NE(running_terminal(node), 0u) << node.title;
    ASSERT_TRUE(shows(node, "shift+tab to cycle", 180s)) << node.title << " is not ready:\n" << screen(node);
  }
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, b, 1));
  ASSERT_NO_FATAL_FAILURE(ask_and_expect_the_answer(a, c, 2));

  const ByCredential written = still_transcripts();
  ASSERT_EQ(written.tokens.size(), 2u) << "sessions by credential: " << fmt::format("{}", written.sessions);
  const auto before = expect_the_panel(written, "usage-accounts.ppm");
  ASSERT_FALSE(HasFailure());

  // B's session is kept with the account it was launched on.
  const std::string b_session = current(b).agent_session.value_or(model::node::AgentSession{}).id.value_or("");
  ASSERT_FALSE(b_session.empty());
  EXPECT_EQ(written.sessions.at(b_session), "token") << "B's own transcript says it ran on the endpoint";
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const std::string kept = test_support::read_text(state() / "usage-sessions.json");
        return kept.find(b_session) != std::string::npos && kept.find(kLabel) != std::string::npos;
      },
      60s))
      << test_support::read_text(state() / "usage-sessions.json");

  // The desktop ends, B's node goes from the canvas, and a new desktop
  // reads every transcript again: B's tokens are the endpoint's still.
  stop_desktop();
  auto left = document();
  ASSERT_TRUE(left);
  std::erase_if(left->nodes, [&](const model::StoredNode& n) { return n.id == b.id; });
  std::erase_if(left->connections, [&](const auto& w) { return w.source == b.id || w.target == b.id; });
  test_support::write_file(canvas_file_, json::write(*left));
  std::error_code ec;
  fs::remove_all(state() / "logs", ec);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const auto after = expect_the_panel(written, "usage-accounts-restarted.ppm");
  EXPECT_EQ(after.at("Accounts, last 24 hours"), before.at("Accounts, last 24 hours"));
}

}  // namespace
