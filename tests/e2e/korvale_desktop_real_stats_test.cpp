// Usage statistics as a new user meets them with real agents on the
// stand-in model service, statistics on in settings.json before the first
// start of a fresh home. Claude Code A hands Claude Code B (an "Another
// endpoint" account) three tasks on Base, the last one's question denied,
// and two in a layer, which is then stopped and archived; a shell hands
// Gemini CLI and Copilot CLI three tasks each the same way. Each task is
// one row of the store's report, keyed by its layer, with the tokens of
// B's transcript calls made while B worked on it, B's program and model,
// and Done or Interrupted; the outcome slices agree with the rows; the
// usage chip comes to the panel's total once the last call is written, and
// the layer reads archived, with the scan pauses and the worker's layer
// round far longer than the test waits: only what the programs do at once
// passes.
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include <ctime>

// Before the X headers, whose macros (Status) clash with the store's names.
#include "usage_db/db.h"
#include "usage_db/sqlite/connection.h"
#include "usage_db/testing/store.h"

#include "layers/git.h"
#include "layers/layers.h"
#include "usage/scan/scanner.h"
#include "usage/time/rfc3339.h"
#include "real_agents.h"
#include "platform/text/quoted.h"
#include "ui_kit/chart_format.h"

namespace {

using namespace real_agents;


// What B's transcript says a task cost: its calls from the task's prompt to
// the next prompt, each call once (by its message id).
struct Spent {
  std::int64_t input = 0, output = 0, cache_read = 0;
  std::set<std::string> models;
  friend bool operator==(const Spent&, const Spent&) = default;
};

// Every Claude Code transcript under the home, read as its lines say.
struct Transcripts {
  // Per working folder, per task id.
  std::map<std::string, std::map<std::string, Spent>> by_folder;
  std::int64_t tokens = 0;  // of every call: input, output, cache read and writes
  std::size_t calls = 0;
  std::string newest;       // the latest call's time, as written
};

Transcripts read_transcripts(const fs::path& projects) {
  Transcripts out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".jsonl") continue;
    std::ifstream in(it->path());
    std::optional<std::string> task;  // the task of the latest prompt
    std::string folder;
    // Per message id: the task it was made for and its usage (the last line).
    std::map<std::string, std::pair<std::optional<std::string>, nlohmann::json>> calls;
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      if (j.contains("cwd") && j["cwd"].is_string()) folder = j["cwd"].get<std::string>();
      const std::string type = j.value("type", "");
      if (!j.contains("message") || !j["message"].is_object()) continue;
      const auto& message = j["message"];
      if (type == "user" && message.contains("content") && message["content"].is_string()) {
        const std::string text = message["content"].get<std::string>();
        constexpr std::string_view kTask = "[korvale] Task ";
        const auto at = text.find(kTask);
        task.reset();
        if (at != std::string::npos) {
          const auto id_end = text.find(' ', at + kTask.size());
          task = text.substr(at + kTask.size(), id_end - at - kTask.size());
        }
      } else if (type == "assistant" && message.contains("id") && message.contains("usage")) {
        calls[message["id"].get<std::string>()] = {task, message};
        const std::string when = j.value("timestamp", "");
        if (when > out.newest) out.newest = when;
      }
    }
    for (const auto& [id, made] : calls) {
      const auto& [for_task, message] = made;
      const auto& u = message["usage"];
      const std::int64_t input = u.value("input_tokens", 0), output = u.value("output_tokens", 0),
                         read = u.value("cache_read_input_tokens", 0), write = u.value("cache_creation_input_tokens", 0);
      out.tokens += input + output + read + write;
      ++out.calls;
      if (!for_task) continue;
      Spent& spent = out.by_folder[folder][*for_task];
      spent.input += input;
      spent.output += output;
      spent.cache_read += read;
      spent.models.insert(message.value("model", ""));
    }
  }
  return out;
}

// What the usage scanner reads of a program's transcripts under the home,
// each call given to the task whose prompt the transcript holds last before
// it (a prompt of the program's user lines naming "[korvale] Task <id>");
// `prompts` are the times of those lines and of the other prompts, by task
// id ("" for the others), as the transcript stamps them.
Transcripts read_by_scanner(const fs::path& home, const std::vector<std::pair<std::int64_t, std::string>>& prompts) {
  Transcripts out;
  const auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.string();
    return std::nullopt;
  };
  usage::scan::Scanner scanner(usage::scan::default_roots(home, env));
  std::set<std::string> calls;
  for (const auto& record : scanner.scan()) {
    const auto* sample = record.get<usage::UsageSample>();
    if (!sample) continue;
    const auto& t = sample->tokens;
    out.tokens += static_cast<std::int64_t>(t.input + t.output + t.cache_read + t.cache_write);
    calls.insert(sample->detail.key);
    out.calls = calls.size();
    out.newest = std::max(out.newest, std::to_string(sample->at_ms));
    const auto before = std::ranges::upper_bound(prompts, std::pair{sample->at_ms, std::string("\xff")});
    if (before == prompts.begin() || std::prev(before)->second.empty()) continue;
    Spent& spent = out.by_folder[sample->project.value_or("")][std::prev(before)->second];
    spent.input += static_cast<std::int64_t>(t.input);
    spent.output += static_cast<std::int64_t>(t.output);
    spent.cache_read += static_cast<std::int64_t>(t.cache_read);
    if (sample->model) spent.models.insert(*sample->model);
  }
  return out;
}

// The prompts a program's transcripts under `folder` hold, as `text_of`
// finds the prompt's text and time in a line: each with the task id it
// names ("[korvale] Task <id> from"), "" for a prompt that names none.
using PromptOf = std::function<std::optional<std::pair<std::int64_t, std::string>>(const nlohmann::json&)>;
std::vector<std::pair<std::int64_t, std::string>> prompts_in(const fs::path& folder, const PromptOf& text_of) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".jsonl") continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object()) continue;
      auto prompt = text_of(j);
      if (!prompt) continue;
      constexpr std::string_view kTask = "[korvale] Task ";
      std::string task;
      if (const auto from = prompt->second.find(kTask); from != std::string::npos) {
        const auto id_end = prompt->second.find(' ', from + kTask.size());
        task = prompt->second.substr(from + kTask.size(), id_end - from - kTask.size());
      }
      out.emplace_back(prompt->first, std::move(task));
    }
  }
  std::ranges::sort(out);
  return out;
}

// Gemini CLI's chat files: a user line that holds text (not a tool's answer).
std::optional<std::pair<std::int64_t, std::string>> gemini_prompt(const nlohmann::json& j) {
  if (j.value("type", "") != "user" || !j.contains("content") || !j["content"].is_array()) return std::nullopt;
  std::string text;
  for (const auto& part : j["content"]) {
    if (part.is_object() && part.contains("text") && part["text"].is_string()) text += part["text"].get<std::string>();
  }
  const auto at = usage::time::parse_rfc3339_ms(j.value("timestamp", ""));
  if (text.empty() || !at) return std::nullopt;
  return std::pair{*at, text};
}

// Copilot CLI's session events: a user message.
std::optional<std::pair<std::int64_t, std::string>> copilot_prompt(const nlohmann::json& j) {
  if (j.value("type", "") != "user.message" || !j.contains("data") || !j["data"].is_object()) return std::nullopt;
  const auto at = usage::time::parse_rfc3339_ms(j.value("timestamp", ""));
  if (!at) return std::nullopt;
  return std::pair{*at, j["data"].value("content", "")};
}

// One bridge task as its rows should read.
struct Expected {
  std::string status;
  std::string layer;
  std::string recipient;
  std::string agent;
  Spent spent;
};

class RealStats : public RealAgents {
 protected:
  // The program's transcripts under the home as they stand now.
  using Reader = std::function<Transcripts()>;

  fs::path store() const { return state() / "usage-stats" / "stats.sqlite"; }

  // The environment for statistics on from the first start, with scan
  // pauses far longer than the test waits (the scans read what agents
  // write as it comes, or not in time) and the chip's words logged.
  void statistics_environment(const std::map<std::string, std::string>& program) {
    agent_environment(true, program);
    std::erase(extra_env_, std::string("KORVALE_USAGE_SCAN_MS=100"));
    extra_env_.push_back("KORVALE_USAGE_SCAN_MS=900000");
    extra_env_.push_back("KORVALE_LOG=info,canvas=debug");
  }
  // Statistics on in the settings before the desktop first starts.
  void statistics_on() {
    fs::create_directories(state());
    std::ofstream(state() / "settings.json") << R"({"usage_stats": {"enabled": true}})";
  }

  // The tasks of a layer's bridge, from a copy of its tasks file.
  std::vector<bridge_core::tasks::TaskRecord> tasks_in(const std::string& layer) {
    const fs::path bridge = state() / "workspaces" / entry_.storage_id / "bridge";
    const std::string name = bridge_net::endpoint_name(entry_.storage_id, entry_.storage_canvas_id, layer);
    test_support::TempDir copy;
    std::error_code ec;
    for (const char* ending : {".tasks.json", ".tasks.journal"}) {
      if (fs::exists(bridge / (name + ending), ec)) fs::copy_file(bridge / (name + ending), copy / (name + ending), ec);
    }
    auto loaded = bridge_core::tasks::load_file(copy / (name + ".tasks.json"), 0);
    if (!loaded) return {};
    return {loaded->store.records.begin(), loaded->store.records.end()};
  }

  // The sender hands `recipient` the task `text`: a Claude Code agent is
  // told to, a shell runs the command itself.
  void ask(const model::StoredNode& sender, const model::StoredNode& recipient, const std::string& text) {
    if (!sender.agent_preset) {
      ASSERT_NO_FATAL_FAILURE(type_into(sender, fmt::format("korvale ask {} '{}'\n", recipient.title, text)));
      return;
    }
    ASSERT_NO_FATAL_FAILURE(type_into(sender, fmt::format("run: korvale ask {} \"{}\"", recipient.title, text)));
    ASSERT_TRUE(says(sender, fmt::format("korvale ask {} \"run:", recipient.title), 60s)) << "the prompt was not typed";
    x_->key(XK_Return);
  }

  // A task answered with `korvale result {task} round-N-done-{task}` on the
  // layer; its id.
  std::string answered(const model::StoredNode& a, const model::StoredNode& b, const std::string& layer, int round) {
    const std::string done = fmt::format("round-{}-done-", round);
    ask(a, b, fmt::format("run: korvale result {{task}} {}{{task}}", done));
    std::string id;
    test_support::wait_until(
        [&] {
          for (const auto& t : tasks_in(layer)) {
            if (t.result && t.result->content == done + t.delivery.id) id = t.delivery.id;
          }
          return !id.empty();
        },
        180s);
    EXPECT_FALSE(id.empty()) << "round " << round << " was not answered:\n" << screen(b);
    if (!id.empty()) {
      EXPECT_TRUE(says(a, done + id, 120s)) << "the sender did not print the answer";
    }
    return id;
  }

  // A task whose command `b` asks to run, denied from the canvas; its id.
  std::string denied(const model::StoredNode& a, const model::StoredNode& b, const std::string& layer) {
    const fs::path made = project() / "denied.txt";
    ask(a, b, fmt::format("run: touch {}", made.string()));
    EXPECT_TRUE(wait_attention(b, {hwa::State::NeedsApproval}, 120s)) << "not flagged:\n" << history(b);
    bool answered_no = false;
    for (int press = 0; press < 6 && !answered_no; ++press) {
      x_->key(XK_n, {XK_Control_L, XK_Shift_L});
      answered_no = test_support::wait_until(
          [&] {
            const auto now = attention(b);
            return now && now->state != hwa::State::NeedsApproval;
          },
          10s);
    }
    EXPECT_TRUE(answered_no) << "the question was not answered:\n" << screen(b);
    EXPECT_TRUE(says(a, fmt::format("{} was interrupted", b.title), 120s)) << "the sender was not told:\n" << screen(a);
    EXPECT_FALSE(fs::exists(made));
    for (const auto& t : tasks_in(layer)) {
      if (!t.result) return t.delivery.id;
    }
    ADD_FAILURE() << "no open task";
    return {};
  }

  // The palette command, with the canvas holding the keyboard.
  void choose(std::string_view title) {
    x_->key(XK_Escape, {XK_Shift_L});
    const ScreenPoint empty = area_point(700, 600);
    x_->click(empty.x, empty.y);
    settled();
    from_palette(title);
  }

  // The latest words the usage chip had, as the log quotes them.
  std::optional<std::string> chip() {
    constexpr std::string_view kSaid = "usage chip summary=";
    std::optional<std::string> last;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      std::istringstream log(test_support::read_text(state() / "logs" / name));
      for (std::string line; std::getline(log, line);) {
        if (const auto at = line.find(kSaid); at != std::string::npos) last = line.substr(at + kSaid.size());
      }
    }
    return last;
  }

  // Once the transcripts stand still, the usage chip reads what they hold,
  // and the panel opened from it the same; what they hold.
  Transcripts expect_the_chip_and_the_panel(const Reader& read) {
    Transcripts written;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          const Transcripts now = read();
          const bool still = now.calls == written.calls && now.newest == written.newest;
          written = now;
          return still && now.calls > 0;
        },
        60s, 3s));
    const auto still_at = std::chrono::steady_clock::now();
    const std::string tokens = ui_kit::charts::compact(static_cast<double>(written.tokens));
    const std::string total = text::debug_quoted(fmt::format("{} tokens \u00b7 24 h", tokens));
    EXPECT_TRUE(test_support::wait_until([&] { return chip() == total; }, 60s))
        << "the chip reads " << chip().value_or("nothing") << ", the transcripts " << total;
    std::fprintf(stderr, "the chip read the transcripts' %s %lld ms after they stood still\n", total.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - still_at)
                         .count()));
    x_->key(XK_Escape, {XK_Shift_L});
    const e2e::Shot before = settled();
    const float area_height = static_cast<float>(before.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    const ScreenPoint at = area_point(60, area_height - 16 - 14);
    x_->click(at.x, at.y);
    const std::string row = fmt::format("Last 24 hours={}", tokens);
    EXPECT_TRUE(test_support::wait_until([&] { return logged(row); }, 60s)) << "the panel does not read " << row;
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "stats-panel.ppm");
    x_->key(XK_Escape);
    settled();
    return written;
  }

  // A consistent copy of the store, opened, derived and reported on over
  // the sheet's first range (the last 30 days), with the number of calls
  // it holds from the transcripts.
  struct Stored {
    usage_db::report::Report report;
    std::int64_t calls = 0;
  };
  std::optional<Stored> report(test_support::TempDir& into) {
    const fs::path copy = into / "stats-copy.sqlite";
    std::error_code ec;
    fs::remove(copy, ec);
    if (!fs::exists(store(), ec)) return std::nullopt;
    auto conn = usage_db::sqlite::Connection::open(store());
    if (!conn) return std::nullopt;
    if (!conn->exec(fmt::format("VACUUM INTO '{}'", copy.string()))) return std::nullopt;
    auto db = usage_db::Db::open(copy, usage_db::testing::local_day);
    if (!db || !db->derive()) return std::nullopt;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto r = db->report(std::nullopt, now - 2'592'000'000, now);
    if (!r) return std::nullopt;
    auto counted = db->connection().prepare("SELECT count(*) FROM calls WHERE kind <> 'adjustment'");
    if (!counted) return std::nullopt;
    auto row = counted->step();
    if (!row || !*row) return std::nullopt;
    return Stored{std::move(*r), counted->int64(0)};
  }

  // Once the store holds every call written and a row of each task, each
  // row reads as expected (by task key), no conversation of its own is its
  // recipient's, and the Summary's outcome slices hold what the rows hold.
  void expect_the_tasks(const Transcripts& written, const std::map<std::string, Expected>& want) {
    std::set<std::string> recipients;
    for (const auto& [key, w] : want) recipients.insert(w.recipient);
    // What is wrong with a report; nothing once it reads as it should.
    const auto wrong = [&](const usage_db::report::Report& got) {
      std::vector<std::string> out;
      std::size_t rows = 0;
      std::map<std::string, std::uint64_t> tokens_by_status;
      for (const usage_db::report::TaskStat& task : got.tasks) {
        const auto& row = task.row;
        const auto said = [&](std::string what) { out.push_back(row.task_key + ": " + std::move(what)); };
        if (row.kind != "bridge") {
          if (row.recipient_peer && recipients.contains(*row.recipient_peer)) said("a conversation of the recipient's");
          continue;
        }
        ++rows;
        if (!want.contains(row.task_key)) {
          said("no bridge holds it");
          continue;
        }
        const Expected& w = want.at(row.task_key);
        const auto differs = [&](std::string_view name, const auto& is, const auto& should) {
          if (!(is == should)) said(fmt::format("{} {} for {}", name, fmt::streamed(is), fmt::streamed(should)));
        };
        differs("status", row.status, w.status);
        differs("layer", row.layer_id.value_or("none"), w.layer);
        differs("recipient", row.recipient_peer.value_or("none"), w.recipient);
        differs("agent", row.agent.value_or("none"), w.agent);
        differs("approximate", row.approximate, false);
        differs("input", row.input, static_cast<std::uint64_t>(w.spent.input));
        differs("output", row.output, static_cast<std::uint64_t>(w.spent.output));
        differs("cache read", row.cache_read, static_cast<std::uint64_t>(w.spent.cache_read));
        if (w.spent.models.size() != 1) said("the transcript names more or fewer models than one");
        if (row.input == 0) said("no input");
        if (!w.spent.models.empty()) differs("model", task.top_model.value_or("none"), *w.spent.models.begin());
        tokens_by_status[row.status] += row.input + row.output + row.cache_read + row.cache_write;
      }
      if (rows != want.size()) out.push_back(fmt::format("{} task rows for {}", rows, want.size()));
      std::map<std::string, std::uint64_t> slices;
      for (const auto& k : got.by_outcome) slices[k.key] += k.amount.tokens();
      if (!got.raw_outcomes) out.push_back("outcomes of rolled-up days");
      for (const char* status : {"done", "interrupted"}) {
        if (slices[status] != tokens_by_status[status]) {
          out.push_back(fmt::format("the {} slice holds {}, its rows {}", status, slices[status], tokens_by_status[status]));
        }
      }
      return out;
    };
    test_support::TempDir scratch;
    std::optional<Stored> stored;
    std::vector<std::string> problems{"no report"};
    const bool right = test_support::wait_until(
        [&] {
          stored = report(scratch);
          if (!stored) return false;
          problems = wrong(stored->report);
          if (stored->calls != static_cast<std::int64_t>(written.calls)) {
            problems.push_back(fmt::format("{} of {} calls stored", stored->calls, written.calls));
          }
          return problems.empty();
        },
        180s, 1s);
    EXPECT_TRUE(right) << fmt::format("{}", fmt::join(problems, "\n")) << "\nwhat the store holds of them:\n"
                       << facts_of(scratch / "stats-copy.sqlite", recipients);
  }

  // The facts a store holds of these terminals and of every task, oldest
  // first, one a line.
  static std::string facts_of(const fs::path& file, const std::set<std::string>& peers) {
    std::string out;
    auto conn = usage_db::sqlite::Connection::open(file);
    if (!conn) return out;
    auto st = conn->prepare("SELECT peer_id, fact FROM facts WHERE type IN ('turn', 'prompt', 'task', 'peer_closed') "
                            "ORDER BY at_ms");
    if (!st) return out;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      const auto peer = st->opt_text(0);
      const std::string fact(st->text(1));
      if (!peer || peers.contains(*peer) || fact.find(R"("type":"task")") != std::string::npos) out += fact + "\n";
    }
    return out;
  }

  // The sheet, for whoever looks: its Summary, Tasks (bridge tasks, then
  // all) and Layers tabs (the tabs' row and the kinds at a 1440-pixel
  // window).
  void keep_the_sheet(std::string_view name) {
    const char* keep = std::getenv("KORVALE_E2E_SHOTS");
    if (!keep) return;
    choose("Usage statistics");
    write_ppm(settled(2s), fs::path(keep) / fmt::format("{}-summary.ppm", name));
    const auto [wx, wy] = x_->origin(window_);
    for (const auto& [tab, x] : {std::pair{"tasks", 841}, std::pair{"layers", 598}}) {
      x_->click(wx + x, wy + 175);
      write_ppm(settled(2s), fs::path(keep) / fmt::format("{}-{}.ppm", name, tab));
    }
    // The tasks of every kind, the direct conversations named in words.
    x_->click(wx + 841, wy + 175);
    settled();
    x_->click(wx + 410, wy + 211);
    write_ppm(settled(2s), fs::path(keep) / fmt::format("{}-tasks-all.ppm", name));
  }

  // The outcome of one layer in the store, as the worker last settled it.
  std::optional<std::string> layer_outcome(const std::string& layer) {
    std::error_code ec;
    if (!fs::exists(store(), ec)) return std::nullopt;
    auto conn = usage_db::sqlite::Connection::open(store());
    if (!conn) return std::nullopt;
    auto st = conn->prepare("SELECT outcome FROM layers WHERE layer_id = ?1");
    if (!st) return std::nullopt;
    st->bind(1, layer);
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    return st->opt_text(0);
  }

  // The key of a task of the canvas's layer.
  std::string key(const std::string& layer, const std::string& id) const {
    return fmt::format("{}:{}@{}/{}", entry_.storage_id, entry_.storage_canvas_id, layer, id);
  }
};

constexpr const char* kAccount = "claude-code-1";
constexpr const char* kToken = "standin-endpoint-token-7c21";
constexpr const char* kLayerName = "Second try";

// Claude Code A and B on an endpoint account; three tasks on Base, the last
// one's question denied, and two in a layer, which is then archived.
TEST_F(RealStats, EachTaskShowsItsOwnTokensAgentModelLayerAndOutcome) {
  need("claude");
  if (skipped_) GTEST_SKIP() << *skipped_;
  if (!start_keychain()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool for the account's token";
  const auto ready = [&](const model::StoredNode& node) { return shows(node, "shift+tab to cycle", 180s); };
  statistics_environment(prepared("claude", false));
  statistics_on();
  auto doc = first_run();
  ASSERT_TRUE(doc);

  // The project a repository, and a layer of its canvas (not shown yet)
  // whose checkout Claude Code trusts too.
  ASSERT_NO_FATAL_FAILURE(commit_project());
  const fs::path root = entry_.project_root;
  const layers::Layers canvas_layers(state(), entry_.storage_id, entry_.storage_canvas_id, root);
  auto made = canvas_layers.create(kLayerName, layers::BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  const fs::path checkout = made->working_directory;
  ASSERT_TRUE(agent_programs::prepare_home("claude", home(), checkout, standin_->base_url()));
  {
    auto config = nlohmann::json::parse(test_support::read_text(home() / ".claude.json"));
    config["projects"][project().string()] = {{"hasTrustDialogAccepted", true}};
    test_support::write_file(home() / ".claude.json", config.dump(2));
  }

  // A and B on the account, wired, on Base and in the layer.
  ASSERT_NO_FATAL_FAILURE(endpoint_account_in_store(kAccount, "Stand-in endpoint", kToken));
  auto a = agent_node(next_id(*doc, 0), "A", preset::ClaudeCode{}, 20, 20);
  auto b = agent_node(next_id(*doc, 1), "B", preset::ClaudeCode{}, 780, 20);
  a.agent_account_id = kAccount;
  b.agent_account_id = kAccount;
  write_canvas(*doc, {a, b}, {{a.id, b.id}});
  const fs::path base_doc = canvas_file_;
  const fs::path layer_doc = canvas_layers.layer_state_dir(made->id) / "canvas.json";
  {
    auto in_layer = *doc;
    in_layer.workspace.project_root = checkout.string();
    canvas_file_ = layer_doc;
    write_canvas(std::move(in_layer), {a, b}, {{a.id, b.id}});
    canvas_file_ = base_doc;
  }
  ASSERT_FALSE(fs::exists(home() / ".claude" / "projects"));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(a), 0u);
  ASSERT_NE(running_terminal(b), 0u);
  ASSERT_TRUE(ready(a) && ready(b));

  // Base: two tasks answered, then one whose question B asks is denied.
  std::map<std::string, Expected> want;
  const Expected on_base{.layer = "base", .recipient = peer(b.id), .agent = "claude-code"};
  for (int round : {1, 2}) {
    const std::string id = answered(a, b, "base", round);
    ASSERT_FALSE(id.empty());
    want[key("base", id)] = on_base;
    want[key("base", id)].status = "done";
  }
  {
    auto shown = document();
    ASSERT_TRUE(shown);
    ASSERT_NO_FATAL_FAILURE(enter(*shown, b));
    x_->key(XK_Tab, {XK_Shift_L});
    ASSERT_TRUE(test_support::wait_until([&] { return screen(b).find("auto mode on") == std::string::npos; }, 60s))
        << "still in auto mode";
  }
  const std::string stopped = denied(a, b, "base");
  ASSERT_FALSE(stopped.empty());
  want[key("base", stopped)] = on_base;
  want[key("base", stopped)].status = "interrupted";

  // The layer: its own A and B, two tasks answered.
  choose(fmt::format("Switch to layer: {}", kLayerName));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto manifest = canvas_layers.manifest();
        return manifest && manifest->active_layer_id == made->id;
      },
      60s))
      << "the canvas stayed on Base";
  shown_layer_ = made->id;
  canvas_file_ = layer_doc;
  ASSERT_NE(running_terminal(a), 0u) << "A does not run in the layer";
  ASSERT_NE(running_terminal(b), 0u) << "B does not run in the layer";
  ASSERT_TRUE(ready(a) && ready(b));
  for (int round : {4, 5}) {
    const std::string id = answered(a, b, made->id, round);
    ASSERT_FALSE(id.empty());
    want[key(made->id, id)] = Expected{.status = "done", .layer = made->id, .recipient = peer(b.id), .agent = "claude-code"};
  }

  const Transcripts written =
      expect_the_chip_and_the_panel([&] { return read_transcripts(home() / ".claude" / "projects"); });

  // Stopped and archived: the layer reads so as soon as the worker looked.
  choose(fmt::format("Archive layer: {}", kLayerName));
  settled();
  x_->key(XK_Return);  // "Stop and archive"
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto manifest = canvas_layers.manifest();
        const auto* layer = manifest ? manifest->layer(made->id) : nullptr;
        return layer && layer->lifecycle == layers::manifest::LayerLifecycle::Archived;
      },
      120s))
      << "the layer was not archived";
  const auto archived_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(test_support::wait_until([&] { return layer_outcome(made->id) == "discarded"; }, 60s))
      << "the layer reads " << layer_outcome(made->id).value_or("nothing");
  std::fprintf(stderr, "the layer read archived %lld ms after it was\n",
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - archived_at)
                       .count()));
  shown_layer_.reset();
  canvas_file_ = base_doc;

  // Each task with what B's transcript, in its folder, says it spent.
  for (auto& [task_key, w] : want) {
    const auto slash = task_key.rfind('/');
    const auto& spent = written.by_folder.at(w.layer == "base" ? project().string() : checkout.string());
    ASSERT_TRUE(spent.contains(task_key.substr(slash + 1))) << task_key << ": B's transcript has no prompt of it";
    w.spent = spent.at(task_key.substr(slash + 1));
  }
  ASSERT_NO_FATAL_FAILURE(expect_the_tasks(written, want));
  keep_the_sheet("claude");
}

// Another program as B, and where its transcripts are.
struct Program {
  const char* name;
  model::node::AgentPreset preset;
  const char* ready;
  const char* agent;  // as the statistics name it
  const char* transcripts;  // under the home
  PromptOf prompt;
};

class OtherProgram : public RealStats, public ::testing::WithParamInterface<Program> {};

// The program as B, sent its tasks from a shell: two answered, the third's
// question denied.
TEST_P(OtherProgram, ItsTasksShowTheirOwnTokensModelAndOutcome) {
  const Program& program = GetParam();
  need(program.name);
  if (skipped_) GTEST_SKIP() << *skipped_;
  statistics_environment(prepared(program.name));
  statistics_on();
  auto doc = first_run();
  ASSERT_TRUE(doc);
  auto a = agent_node(next_id(*doc, 0), "A", std::nullopt, 20, 20);
  auto b = agent_node(next_id(*doc, 1), "B", program.preset, 780, 20);
  write_canvas(*doc, {a, b}, {{a.id, b.id}});
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(a), 0u);
  ASSERT_NE(running_terminal(b), 0u);
  ASSERT_TRUE(shows(b, program.ready, 180s)) << program.name << " is not ready:\n" << screen(b);

  std::map<std::string, Expected> want;
  const Expected on_base{.layer = "base", .recipient = peer(b.id), .agent = program.agent};
  for (int round : {1, 2}) {
    const std::string id = answered(a, b, "base", round);
    ASSERT_FALSE(id.empty());
    want[key("base", id)] = on_base;
    want[key("base", id)].status = "done";
  }
  const std::string stopped = denied(a, b, "base");
  ASSERT_FALSE(stopped.empty());
  want[key("base", stopped)] = on_base;
  want[key("base", stopped)].status = "interrupted";

  const auto read = [&] { return read_by_scanner(home(), prompts_in(home() / program.transcripts, program.prompt)); };
  const Transcripts written = expect_the_chip_and_the_panel(read);
  ASSERT_EQ(written.by_folder.size(), 1u) << program.name << " worked in one folder";
  const auto& spent = written.by_folder.begin()->second;
  for (auto& [task_key, w] : want) {
    const std::string id = task_key.substr(task_key.rfind('/') + 1);
    ASSERT_TRUE(spent.contains(id)) << task_key << ": B's transcript has no prompt of it";
    w.spent = spent.at(id);
  }
  ASSERT_NO_FATAL_FAILURE(expect_the_tasks(written, want));
  keep_the_sheet(program.name);
}

INSTANTIATE_TEST_SUITE_P(
    GeminiAndCopilot, OtherProgram,
    testing::Values(Program{"gemini", preset::GeminiCli{}, "Type your message", "gemini-cli", ".gemini/tmp", gemini_prompt},
                    Program{"copilot", preset::CopilotCli{}, "/ commands", "copilot-cli", ".copilot/session-state",
                            copilot_prompt}),
    [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
