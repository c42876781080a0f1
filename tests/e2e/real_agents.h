// The fixture of the desktop's tests with the real agent programs: the
// desktop under Xvfb (desktop_canvas.h) whose agent nodes run Claude Code,
// Codex, Copilot CLI and Gemini CLI as scripts/setup installed them, talking
// to the stand-in model service on loopback. What the agents did is read
// where it lands: their terminals' screens through the host, the host's
// attention states, the bridge's tasks file, the statistics store.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <set>

// Before the X headers, whose macros (Status) clash with these names.
#include "agent_programs.h"
#include "bridge_core/tasks/task_file.h"
#include "bridge_wire/ids.h"
#include "secrets/testing/secret_service.h"
#include "standin.h"
#include "host_wire/attention.h"
#include "layers/git.h"
#include "term/terminal_model.h"

namespace real_agents {
// Named here, before Xlib makes "Status" a macro.
using AttentionStatus = host_wire::attention::Status;
}  // namespace real_agents

#include "desktop_canvas.h"

namespace real_agents {

using namespace desktop_e2e;
namespace hwa = host_wire::attention;
namespace preset = model::node::preset;

// A node of the canvas the test writes before the desktop starts, of the
// size the desktop gives a new agent: 480 x 456 units, a grid of 59 x 22.
inline model::StoredNode agent_node(std::uint64_t id, std::string title, std::optional<model::node::AgentPreset> kind,
                                    float x, float y) {
  model::StoredNode node;
  node.id = NodeId{id};
  node.title = std::move(title);
  node.x = x;
  node.y = y;
  node.width = 480;
  node.height = 456;
  node.agent_preset = std::move(kind);
  return node;
}

inline const char* state_name(hwa::State s) {
  switch (s) {
    case hwa::State::Starting: return "starting";
    case hwa::State::Running: return "running";
    case hwa::State::Idle: return "idle";
    case hwa::State::TurnDone: return "turn done";
    case hwa::State::NeedsInput: return "needs input";
    case hwa::State::NeedsApproval: return "needs approval";
    case hwa::State::Exited: return "exited";
    case hwa::State::Failed: return "failed";
    case hwa::State::Disconnected: return "disconnected";
  }
  return "?";
}

inline const char* source_name(hwa::Source s) {
  switch (s) {
    case hwa::Source::Process: return "process";
    case hwa::Source::Hook: return "hook";
    case hwa::Source::Notification: return "notification";
    case hwa::Source::Heuristic: return "screen";
  }
  return "?";
}

class RealAgents : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto started = model_standin::Server::start();
    ASSERT_TRUE(started) << started.error();
    standin_ = std::move(*started);
    fs::create_directories(project());
    fs::create_directories(scripts());
  }

  void TearDown() override {
    if (HasFailure() && host_) {
      for (const auto& [peer_id, id] : attached_) {
        std::fprintf(stderr, "--- screen of %s\n%s\n", peer_id.c_str(), screen_of(id).c_str());
      }
      if (standin_) {
        for (const auto& r : standin_->requests()) {
          std::fprintf(stderr, "stand-in: %s %s (%s) call %d %s\n", r.method.c_str(), r.path.c_str(), r.api.c_str(),
                       r.call, r.command.value_or("").c_str());
        }
      }
    }
    DesktopCanvas::TearDown();
  }

  // The installed program, or the test skips saying why.
  fs::path need(std::string_view name) {
    auto found = agent_programs::find(name);
    if (!found) {
      skipped_ = found.error();
      return {};
    }
    return *found;
  }
  std::optional<std::string> skipped_;

  fs::path project() const { return home() / "project"; }
  fs::path scripts() const { return dir_.path() / "scripts"; }

  // A script the agents' commands run, kept outside the project.
  fs::path script(const std::string& name, const std::string& text) {
    const fs::path file = scripts() / name;
    test_support::write_file(file, text);
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }

  // The desktop's environment for the agents: the programs' folder on its
  // PATH (unless `on_path` is false), the switches that keep them quiet,
  // the usage scan fast, and whatever `more` adds.
  void agent_environment(bool on_path, const std::map<std::string, std::string>& more = {}) {
    extra_env_ = {"KORVALE_NO_SKILLS=1", "KORVALE_USAGE_SCAN_MS=100", "KORVALE_USAGE_HOME=" + home().string(),
                  "CLAUDE_CONFIG_DIR=", "KORVALE_NO_USAGE=", "LANG=C.UTF-8",
                  "KORVALE_ATTENTION_RECORD=" + attention_record().string()};
    extra_env_.push_back("PATH=" + (on_path ? agent_programs::bin_folder().string() + ":" : std::string()) +
                         "/usr/local/bin:/usr/bin:/bin");
    for (const auto& [name, value] : agent_programs::quiet_environment()) extra_env_.push_back(name + "=" + value);
    for (const auto& [name, value] : more) extra_env_.push_back(name + "=" + value);
    if (keychain_) extra_env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + keychain_->bus_address());
  }

  // The variables `prepare_home` gives `program` without those an account
  // gives instead.
  std::map<std::string, std::string> prepared(std::string_view program, bool keep_keys = true) {
    auto env = agent_programs::prepare_home(program, home(), project(), standin_->base_url());
    EXPECT_TRUE(env) << env.error();
    if (!env) return {};
    if (!keep_keys) {
      env->erase("ANTHROPIC_BASE_URL");
      env->erase("ANTHROPIC_API_KEY");
    }
    return *env;
  }

  // A Secret Service of the test's own for the accounts' secrets.
  bool start_keychain() {
    if (!secrets::testing::SecretService::available()) return false;
    keychain_.emplace();
    keychain_->start_keychain();
    return true;
  }

  // An "Another endpoint" account of Claude Code in the store the accounts
  // sheet writes, its token in the keychain, as the sheet leaves them.
  void endpoint_account_in_store(const std::string& id, const std::string& label, const std::string& token) {
    // From outside: this process's own store stays on the first bus it met,
    // an earlier test's.
    ASSERT_TRUE(keychain_) << "start_keychain() first";
    ASSERT_TRUE(keychain_->store(id + ":token", token));
    test_support::write_file(state() / "agent-accounts.json",
                             nlohmann::json({{"schema_version", 1},
                                             {"accounts",
                                              {{{"id", id},
                                                {"preset", "claude_code"},
                                                {"label", label},
                                                {"credential", {{"type", "endpoint"}, {"base_url", standin_->base_url()}}}}}}})
                                 .dump(2));
  }

  // A first run writes the canvas file; the nodes of the next run get ids
  // past its shell's (which still runs on korvaled). The document to fill.
  std::optional<model::WorkspaceDocument> first_run() {
    start_desktop();
    if (HasFatalFailure()) return std::nullopt;
    if (!add_terminal(60, 60)) {
      ADD_FAILURE() << "the canvas file was not written";
      return std::nullopt;
    }
    stop_desktop();
    auto doc = document();
    if (!doc) return std::nullopt;
    doc->nodes.clear();
    doc->connections.clear();
    doc->workspace.project_root = project().string();
    // The camera at the canvas's origin, at its natural size.
    doc->viewport.origin_x = 0;
    doc->viewport.origin_y = 0;
    doc->viewport.zoom = 1;
    return doc;
  }
  std::uint64_t next_id(const model::WorkspaceDocument& doc, std::uint64_t i) const { return doc.next_node_id + i; }

  // The first canvas's project made a git repository, a README in its one
  // commit, so that layers can be made of it.
  void commit_project() {
    const fs::path root = entry_.project_root;
    test_support::write_file(root / "README", "hello\n");
    const layers::git::Git git(root);
    ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
    ASSERT_TRUE(git.run({"add", "README"}));
    ASSERT_TRUE(git.run({"-c", "user.name=Tester", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "one"}));
  }

  // Writes the canvas with these nodes, each pair of ids wired both ways.
  void write_canvas(model::WorkspaceDocument doc, std::vector<model::StoredNode> nodes,
                    const std::vector<std::pair<NodeId, NodeId>>& wires) {
    std::uint64_t top = doc.next_node_id;
    for (const auto& n : nodes) top = std::max(top, n.id.value + 1);
    doc.nodes = std::move(nodes);
    doc.next_node_id = top;
    std::uint64_t cid = 1;
    for (const auto& [a, b] : wires) doc.connections.push_back({cid++, a, b, model::ConnectionKind::Peer});
    test_support::write_file(canvas_file_, json::write(doc));
  }

  // ---- the host: terminals, screens, attention, tasks

  // The terminal of a node once it runs, attached so that its output
  // comes to the test; 0 when it does not run within the time.
  std::uint64_t running_terminal(const model::StoredNode& node, std::chrono::milliseconds limit = 120s) {
    const std::string p = peer(node.id);
    if (!test_support::wait_until([&] { return host_runs(p); }, limit)) return 0;
    const auto id = host_terminal(p)->terminal_id;
    if (attached_.contains(p) && attached_[p] == id) return id;
    auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
    if (!attached || !std::holds_alternative<hw::terminal::result::Attached>(*attached)) return 0;
    attached_[p] = id;
    return id;
  }

  // What the terminal shows now: its output replayed onto a screen of its
  // size, as text.
  std::string screen_of(std::uint64_t id) {
    std::uint16_t columns = 80, rows = 24;
    auto listed = host().terminal(hw::terminal::op::List{});
    if (listed && std::holds_alternative<hw::terminal::result::Terminals>(*listed)) {
      for (const auto& t : std::get<hw::terminal::result::Terminals>(*listed).terminals) {
        if (t.terminal_id == id) {
          columns = t.columns;
          rows = t.rows;
        }
      }
    }
    // The replay starts at the size of its first record; a size it
    // records later is followed.
    auto records = host().records(id);
    auto screen = term::TerminalModel::with_scrollback(columns, rows, 0);
    for (const auto& record : records) {
      if (const auto* out = std::get_if<hw::terminal::event::Output>(&record.event)) {
        (void)screen.advance(out->bytes.view());
      } else if (const auto* resized = std::get_if<hw::terminal::event::Resized>(&record.event)) {
        screen.resize(resized->columns, resized->rows);
      }
    }
    return screen.screen_text();
  }
  std::string screen(const model::StoredNode& node) {
    auto found = attached_.find(peer(node.id));
    return found == attached_.end() ? std::string() : screen_of(found->second);
  }
  // Waits until the node's screen shows `text`.
  bool shows(const model::StoredNode& node, std::string_view text, std::chrono::milliseconds limit = 120s) {
    return test_support::wait_until([&] { return screen(node).find(text) != std::string::npos; }, limit, 100ms);
  }
  // The same for a text the node's width may wrap over several rows: blanks
  // and line breaks do not count.
  bool says(const model::StoredNode& node, std::string_view text, std::chrono::milliseconds limit = 120s) {
    const auto solid = [](std::string_view t) {
      std::string out;
      for (const char c : t) {
        if (c != ' ' && c != '\n') out.push_back(c);
      }
      return out;
    };
    const std::string wanted = solid(text);
    return test_support::wait_until([&] { return solid(screen(node)).find(wanted) != std::string::npos; }, limit,
                                    100ms);
  }

  // Every attention status the host pushed since the test first asked,
  // with when it was seen; the first call subscribes.
  struct Seen {
    std::string peer_id;
    AttentionStatus status;
    std::chrono::steady_clock::time_point at;
  };
  const std::vector<Seen>& attention_seen() {
    const auto now = std::chrono::steady_clock::now();
    if (!watching_attention_) {
      const auto snapshot = host().call(hw::body::AttentionSubscribe{});
      if (!snapshot || !std::holds_alternative<hw::body::AttentionSnapshot>(*snapshot)) return seen_;
      watching_attention_ = true;
      for (const auto& item : std::get<hw::body::AttentionSnapshot>(*snapshot).items) {
        if (const auto* changed = std::get_if<hwa::event::StatusChanged>(&item.event)) {
          seen_.push_back({item.peer_id, changed->status, now});
        }
      }
    }
    (void)host().backlog();
    const auto is_attention = [](const hw::FrameBody& b) { return std::holds_alternative<hw::body::Attention>(b); };
    while (auto frame = host().push(is_attention, 0ms)) {
      const auto& update = std::get<hw::body::Attention>(*frame).payload;
      if (const auto* changed = std::get_if<hwa::event::StatusChanged>(&update.event)) {
        seen_.push_back({update.peer_id, changed->status, now});
      }
    }
    return seen_;
  }
  // The node's statuses, oldest first.
  std::vector<Seen> statuses(const model::StoredNode& node) {
    std::vector<Seen> of;
    for (const auto& s : attention_seen()) {
      if (s.peer_id == peer(node.id)) of.push_back(s);
    }
    return of;
  }
  // The attention status the host gives the node now.
  std::optional<AttentionStatus> attention(const model::StoredNode& node) {
    const auto all = statuses(node);
    if (all.empty()) return std::nullopt;
    return all.back().status;
  }
  // Waits until the node's status is one of `states`; the first such
  // status seen.
  std::optional<Seen> wait_attention(const model::StoredNode& node, std::initializer_list<hwa::State> states,
                                     std::chrono::milliseconds limit = 60s) {
    std::optional<Seen> found;
    test_support::wait_until(
        [&] {
          for (const auto& s : statuses(node)) {
            if (std::ranges::find(states, s.status.state) != states.end()) {
              found = s;
              return true;
            }
          }
          return false;
        },
        limit, 50ms);
    return found;
  }
  std::string describe(const std::optional<AttentionStatus>& s) {
    if (!s) return "no status";
    return fmt::format("{} ({}, from the {})", state_name(s->state), s->reason.value_or("no reason"),
                       source_name(s->source));
  }
  std::string history(const model::StoredNode& node) {
    std::string out;
    for (const auto& s : statuses(node)) out += describe(s.status) + "\n";
    return out.empty() ? "no status" : out;
  }

  // The lines of the attention record korvaled keeps for the node when
  // asked to (KORVALE_ATTENTION_RECORD, set by `agent_environment`): what
  // its tracker was fed, input the host wrote to the terminal included.
  std::vector<nlohmann::json> attention_lines(const model::StoredNode& node) {
    std::string prefix;
    for (const char c : peer(node.id)) prefix.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
    prefix.push_back('-');
    std::vector<nlohmann::json> lines;
    for (const auto& name : test_support::names_in(attention_record())) {
      if (!name.starts_with(prefix)) continue;
      std::ifstream in(attention_record() / name);
      for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.is_object()) lines.push_back(std::move(j));
      }
    }
    return lines;
  }
  // The hook events the host's tracker was fed for the node, by name.
  std::vector<std::string> hooks_fed(const model::StoredNode& node) {
    std::vector<std::string> kinds;
    for (const auto& j : attention_lines(node)) {
      if (j.value("o", "") == "hook") kinds.push_back(j.value("kind", ""));
    }
    return kinds;
  }
  // How many answers (input with Enter or a lone Escape) the host wrote to
  // the node's terminal.
  size_t answers_written(const model::StoredNode& node) {
    return static_cast<size_t>(
        std::ranges::count_if(attention_lines(node), [](const auto& j) { return j.value("o", "") == "answer"; }));
  }
  fs::path attention_record() const { return dir_.path() / "attention"; }

  // Every state the host's journal kept for the node, oldest first.
  std::vector<hwa::JournalEntry> journal(const model::StoredNode& node) {
    std::vector<hwa::JournalEntry> entries;
    const auto answer = host().call(hw::body::JournalQuery{0});
    if (!answer || !std::holds_alternative<hw::body::Journal>(*answer)) return entries;
    for (const auto& e : std::get<hw::body::Journal>(*answer).entries) {
      if (e.peer_id == peer(node.id)) entries.push_back(e);
    }
    return entries;
  }

  // The bridge's tasks of the canvas's base layer, read from a copy of its
  // tasks file and journal (loading moves files, never the host's own).
  std::vector<bridge_core::tasks::TaskRecord> tasks() {
    const fs::path bridge = state() / "workspaces" / entry_.storage_id / "bridge";
    const std::string name = bridge_net::endpoint_name(entry_.storage_id, entry_.storage_canvas_id, "base");
    test_support::TempDir copy;
    std::error_code ec;
    for (const char* ending : {".tasks.json", ".tasks.journal"}) {
      if (fs::exists(bridge / (name + ending), ec)) {
        fs::copy_file(bridge / (name + ending), copy.path() / (name + ending), ec);
      }
    }
    auto loaded = bridge_core::tasks::load_file(copy.path() / (name + ".tasks.json"), 0);
    if (!loaded) return {};
    return {loaded->store.records.begin(), loaded->store.records.end()};
  }
  // Waits until a task of the bridge has the result `prefix` followed by its
  // own id (what `korvale result {task} <prefix>{task}` reports); that task.
  std::optional<bridge_core::tasks::TaskRecord> answered_with(const std::string& prefix,
                                                              std::chrono::milliseconds limit = 180s) {
    std::optional<bridge_core::tasks::TaskRecord> answered;
    test_support::wait_until(
        [&] {
          for (const auto& t : tasks()) {
            if (t.result && t.result->content == prefix + t.delivery.id) answered = t;
          }
          return answered.has_value();
        },
        limit);
    return answered;
  }
  std::string tasks_text() {
    std::string out;
    for (const auto& t : tasks()) {
      out += fmt::format("{} {} -> {}: {} | result: {}\n", t.delivery.id, t.delivery.sender, t.delivery.recipient,
                         t.delivery.prompt, t.result ? t.result->content : "none");
    }
    return out.empty() ? "no tasks" : out;
  }

  // ---- the keyboard

  // Enters the node with a click on its body and types `text` (a new line
  // is Enter).
  void type_into(const model::StoredNode& node, std::string_view text) {
    auto doc = document();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(enter(*doc, node));
    x_->type(text);
  }

  // ---- the desktop, driven by the keyboard as the guide tells a user

  // A command of the palette by its title: Ctrl+K on a canvas that has the
  // keyboard, the title typed, Enter on the best match.
  void from_palette(std::string_view title) {
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(title);
    settled();
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / fmt::format("palette-{}.ppm", title));
    x_->key(XK_Return);
  }

  // Presses a key `times` times, waiting for the window to settle after
  // each, so that none is taken before what the one before it drew.
  void press(KeySym key, int times, std::initializer_list<KeySym> modifiers = {}) {
    for (int i = 0; i < times; ++i) {
      x_->key(key, modifiers);
      settled(150ms);
    }
  }

  // The accounts of the store the accounts sheet writes.
  nlohmann::json stored_accounts() {
    auto j = nlohmann::json::parse(test_support::read_text(state() / "agent-accounts.json"), nullptr, false);
    return j.is_object() && j.contains("accounts") && j["accounts"].is_array() ? j["accounts"] : nlohmann::json::array();
  }

  // An "Another endpoint" account of Claude Code (the form's first agent)
  // added on the accounts sheet: "Agent accounts…" from the palette, "Add
  // account" (the sheet's last stop), the form open on its name field with
  // the kinds just before it ("Another endpoint" last) and the address and
  // token after it; Enter in a field adds. The account's id, once stored.
  std::string add_endpoint_account(const std::string& label, const std::string& base_url, const std::string& token) {
    from_palette("Agent accounts");
    settled();
    press(XK_Tab, 1, {XK_Shift_L});
    x_->key(XK_Return);
    settled();
    x_->type(label);
    press(XK_Tab, 1, {XK_Shift_L});
    x_->key(XK_Return);
    settled();
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "accounts-form.ppm");
    press(XK_Tab, 2);
    x_->type(base_url);
    press(XK_Tab, 1);
    x_->type(token);
    x_->key(XK_Return);
    std::string id;
    const bool stored = test_support::wait_until(
        [&] {
          for (const auto& a : stored_accounts()) {
            if (a.value("label", "") == label && a.contains("id")) id = a["id"].get<std::string>();
          }
          return !id.empty();
        },
        60s);
    EXPECT_TRUE(stored) << "the account was not added: " << stored_accounts().dump();
    // The store is written before the sheet hears back: once the form has
    // given way to the list, Escape closes the sheet (in the form it would
    // only leave the form).
    settled();
    x_->key(XK_Escape);
    settled();
    return id;
  }

  // A node of the canvas file that the one before lacked.
  std::optional<model::StoredNode> new_node(const std::set<std::uint64_t>& before, std::chrono::milliseconds limit) {
    std::optional<model::StoredNode> found;
    test_support::wait_until(
        [&] {
          auto doc = document();
          if (!doc) return false;
          for (const auto& n : doc->nodes) {
            if (!before.contains(n.id.value)) found = n;
          }
          return found.has_value();
        },
        limit);
    return found;
  }
  std::set<std::uint64_t> node_ids() {
    std::set<std::uint64_t> ids;
    if (auto doc = document()) {
      for (const auto& n : doc->nodes) ids.insert(n.id.value);
    }
    return ids;
  }

  // An agent of the program the palette names ("New agent: <label>"),
  // placed and started by the desktop; the new node as the canvas file
  // holds it. The desktop enters its terminal; Shift+Escape leaves it
  // selected.
  std::optional<model::StoredNode> add_agent(std::string_view label) {
    const auto before = node_ids();
    from_palette(fmt::format("New agent: {}", label));
    auto node = new_node(before, 60s);
    EXPECT_TRUE(node) << "no agent was added";
    if (node) x_->key(XK_Escape, {XK_Shift_L});
    settled();
    return node;
  }

  // The agent's sheet ("Configure agent…" on the node, selected with a
  // click on its title bar) gives it a name and puts it on the account of
  // the `account_chip`th chip after "This computer's sign-in"; then Save
  // and restart. The keyboard finds the chip from the name field going
  // back round through the footer (Save and restart, Save, Cancel), the
  // session's finder, field and Copy (when the node has a session id), the
  // extra arguments and the two options. Waits until the canvas file holds
  // the name and the account.
  void configure_agent(const model::StoredNode& node, const std::string& title, const std::string& account_id,
                       int account_chip = 1) {
    const bool has_session = current(node).agent_session && current(node).agent_session->id;
    const int back = 3 + 2 + (has_session ? 1 : 0) + 1 + 2 + account_chip;
    // A press on the body would enter the terminal and hand it the keys.
    auto doc = document_showing(current(node));
    ASSERT_TRUE(doc);
    // A click on its title bar selects it.
    const ScreenPoint bar = at(*doc, node.x + node.width / 2, node.y + app_core::canvas::hit::kTitleBar / 2);
    x_->click(bar.x, bar.y);
    settled();
    from_palette("Configure agent");
    settled();
    x_->key(XK_a, {XK_Control_L});
    x_->type(title);
    press(XK_Tab, back, {XK_Shift_L});
    x_->key(XK_space);
    settled();
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) {
      write_ppm(settled(), fs::path(keep) / fmt::format("agent-sheet-{}.ppm", title));
    }
    // From the chip forward to Save and restart.
    press(XK_Tab, back - 1);
    x_->key(XK_Return);
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          doc = document();
          const auto* saved = doc ? doc->find_node(node.id) : nullptr;
          return saved && saved->title == title && saved->agent_account_id == account_id;
        },
        60s))
        << "the sheet did not save the name and the account: " << (doc ? json::write(*doc) : "no canvas file");
  }

  // Wires two nodes with a drag between them; waits for the wire in the
  // canvas file.
  void wire(const model::StoredNode& from, const model::StoredNode& to) {
    auto doc = document();
    ASSERT_TRUE(doc);
    drag_wire(*doc, from, to);
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          doc = document();
          return doc && std::ranges::any_of(doc->connections, [&](const auto& c) {
                   return (c.source == from.id && c.target == to.id) || (c.source == to.id && c.target == from.id);
                 });
        },
        60s))
        << "no wire in the canvas file";
  }

  // How often the desktop's logs hold the text.
  size_t times_logged(std::string_view text) {
    size_t times = 0;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      const std::string log = test_support::read_text(state() / "logs" / name);
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++times;
    }
    return times;
  }

  // The node's terminal once the host runs another than `before` for it
  // (a restart makes a new one), attached; 0 when none comes in time.
  std::uint64_t restarted_terminal(const model::StoredNode& node, std::uint64_t before,
                                   std::chrono::milliseconds limit = 120s) {
    const std::string p = peer(node.id);
    if (!test_support::wait_until(
            [&] {
              const auto t = host_terminal(p);
              return t && t->terminal_id != before && t->status.running();
            },
            limit)) {
      return 0;
    }
    return running_terminal(node, limit);
  }

  // The node as the canvas file holds it now.
  model::StoredNode current(const model::StoredNode& node) {
    auto doc = document();
    const auto* n = doc ? doc->find_node(node.id) : nullptr;
    return n ? *n : node;
  }

  // ---- tasks handed between agents

  // `sender`'s model is told (a prompt typed into its terminal) to hand
  // `recipient` a task with `korvale ask`; the task tells the recipient's
  // model to report it with `korvale result`, naming the task's own id,
  // which only the task delivered gives. The answer must come back into the
  // bridge's task and onto the sender's screen. `round` keeps the rounds
  // apart. Both commands are the plain `korvale` an agent runs.
  void ask_and_expect_the_answer(const model::StoredNode& sender, const model::StoredNode& recipient, int round) {
    const std::string done = fmt::format("round-{}-done-", round);
    ASSERT_NO_FATAL_FAILURE(type_into(
        sender, fmt::format("run: korvale ask {} \"run: korvale result {{task}} {}{{task}}\"", recipient.title, done)));
    // Enter on its own once the program shows the line, as a person presses
    // it: in one burst with the text, a loaded machine hands the program all
    // of it in one read, which it takes for a paste and keeps the line break.
    ASSERT_TRUE(says(sender, fmt::format("korvale ask {} \"run:", recipient.title), 60s)) << "the prompt was not typed";
    x_->key(XK_Return);

    const auto answered = answered_with(done);
    ASSERT_TRUE(answered) << "no answered task in the bridge:\n" << tasks_text();
    EXPECT_EQ(answered->delivery.sender, bridge_wire::ids::peer_id(sender.id.value)) << tasks_text();
    EXPECT_EQ(answered->delivery.recipient, bridge_wire::ids::peer_id(recipient.id.value)) << tasks_text();
    const std::string answer = done + answered->delivery.id;
    EXPECT_TRUE(shows(sender, answer, 120s)) << "the sender did not print the answer " << answer;
    // The recipient's model ran the report with the task's own id.
    EXPECT_FALSE(standin_->calls_running("korvale result " + answered->delivery.id + " " + answer).empty())
        << "the recipient's model was never asked to report";
  }

  void expect_every_request_answered() {
    for (const auto& request : standin_->requests()) {
      EXPECT_NE(request.api, "unknown") << request.method << " " << request.path << " went unanswered";
    }
  }

  // Whether the screen shows a complaint about the launch's own files or
  // flags: what a program prints for an option or setting it does not know.
  static std::optional<std::string> complaint(const std::string& screen) {
    static constexpr std::string_view kWords[] = {"unknown option", "Unknown option", "unrecognized",
                                                  "Unrecognized", "unexpected argument", "invalid value",
                                                  "Invalid value", "Invalid configuration", "invalid config",
                                                  "Error loading", "error loading", "failed to parse",
                                                  "Failed to parse", "is not valid", "Warning:", "warning:",
                                                  "deprecated", "Deprecated", "exceeds", "not allowed"};
    for (const auto word : kWords) {
      const auto at = screen.find(word);
      if (at == std::string::npos) continue;
      const auto from = screen.rfind('\n', at);
      const auto to = screen.find('\n', at);
      return screen.substr(from == std::string::npos ? 0 : from + 1,
                           (to == std::string::npos ? screen.size() : to) - (from == std::string::npos ? 0 : from + 1));
    }
    return std::nullopt;
  }

  std::unique_ptr<model_standin::Server> standin_;
  std::optional<secrets::testing::SecretService> keychain_;
  std::map<std::string, std::uint64_t> attached_;
  bool watching_attention_ = false;
  std::vector<Seen> seen_;
};

}  // namespace real_agents
