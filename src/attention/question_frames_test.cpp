// A question as the host reads it over time: byte streams, recorded from
// the agent programs or written the way scripts draw, go through the
// terminal's screen model frame by frame on a clock the test moves, and
// the tracker reads them as the attention tick does. Two questions that
// mean different things get two names; one question redrawn (a blinking
// mark, a spinner, a counter, a clock, a status line, lines scrolling
// above it, its cursor moved, its terminal resized) keeps its one id.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "attention/lines.h"
#include "attention/testing/recordings.h"
#include "attention/tracker.h"
#include "term/terminal_model.h"

namespace attention {
namespace {

using testing::read_file;
using testing::testdata;

// A terminal as the host runs it: its screen model and tracker, the tick
// passing over it every kTickMs while the test's clock moves.
class Host {
 public:
  Host(std::uint16_t columns, std::uint16_t rows)
      : model_(term::TerminalModel::with_scrollback(columns, rows, 0)), tracker_(Kind::Agent, now_) {}

  // The program writes, now.
  void write(std::string_view bytes) {
    (void)model_.advance(bytes);
    tracker_.observe(now_, observe::Output{bytes.size()});
  }
  // Someone types, now: the screen as it stands is marked, then the key
  // is read as the host reads it.
  void type(std::string_view bytes) {
    const auto frame = model_.screen_frame();
    tracker_.observe(now_, observe::Typed{screen_of(frame)});
    if (bytes.find('\r') != std::string_view::npos) {
      tracker_.observe(now_, observe::Answer{});
    } else if (bytes.starts_with("\x1b[") || bytes.starts_with("\x1bO")) {
      tracker_.observe(now_, observe::Move{});
    } else if (bytes.size() == 1) {
      tracker_.observe(now_, observe::Key{});
    }
  }
  void resize(std::uint16_t columns, std::uint16_t rows) {
    tracker_.observe(now_, observe::Resize{});
    model_.resize(columns, rows);
  }
  // The clock moves on by `ms`, the tick passing as it goes; every id the
  // question was asked under while it waited is kept.
  void wait(std::uint64_t ms) {
    for (const std::uint64_t end = now_ + ms; now_ < end;) {
      now_ = std::min(end, now_ + kTickMs);
      tick();
    }
  }
  // `steps` times: `draw(k)` written, then the clock on by `every` ms.
  template <typename Draw>
  void every(std::uint64_t every_ms, int steps, Draw&& draw) {
    for (int k = 0; k < steps; ++k) {
      write(draw(k));
      wait(every_ms);
    }
  }

  const Status& status() const { return tracker_.status(); }
  bool waits() const {
    return status().state == State::NeedsApproval || status().state == State::NeedsInput;
  }
  const std::set<std::string>& ids() const { return ids_; }
  std::string key() const { return status().question.value_or(""); }
  std::string screen() { return model_.screen_text(); }
  std::uint64_t now() const { return now_; }

 private:
  static observe::Screen screen_of(const term::TerminalModel::Frame& f) {
    return observe::Screen{f.text, f.wrapped, f.shift, f.columns, f.rows};
  }
  void tick() {
    if (tracker_.wants_screen(now_)) {
      const auto frame = model_.screen_frame();
      tracker_.observe(now_, observe::Screen{screen_of(frame)});
    }
    tracker_.observe(now_, observe::Tick{});
    if (waits() && status().prompt) {
      ids_.insert(*status().prompt);
      if (!first_waited_) first_waited_ = now_;
    }
  }

  std::uint64_t now_ = 1'700'000'000'000;
  term::TerminalModel model_;
  Tracker tracker_;
  std::set<std::string> ids_;
  std::optional<std::uint64_t> first_waited_;

 public:
  // When the tracker first showed the question asked.
  std::optional<std::uint64_t> first_waited() const { return first_waited_; }
};

// Cursor to a row (1-based) and column 1, the row cleared, the text; the
// cursor kept where it was.
std::string at_row(int row, std::string_view text) {
  return fmt::format("\x1b" "7\x1b[{};1H\x1b[2K{}\x1b" "8", row, text);
}

// A script's question under its own command line: the command typed, then
// what the script prints.
std::string lines(std::initializer_list<std::string_view> rows) {
  std::string out;
  for (const auto row : rows) {
    if (!out.empty()) out += "\r\n";
    out += row;
  }
  return out;
}

struct Stream {
  const char* name;
  std::uint16_t columns = 59;
  std::uint16_t rows = 22;
  std::string recording;  // a recorded program's bytes first, when named
  std::string typed;      // then a command typed at a shell's prompt
  std::string drawn;      // then what it draws
};

// The question a stream asks once it has stood: its key and the record.
std::string key_of(const Stream& s) {
  Host host(s.columns, s.rows);
  if (!s.recording.empty()) host.write(read_file(testdata(s.recording + ".out")));
  if (!s.typed.empty()) {
    host.write("$ ");
    host.wait(500);
    host.write(s.typed);
    host.type("\r");
    host.write("\r\n");
  }
  host.write(s.drawn);
  host.wait(2'000);
  EXPECT_TRUE(host.waits()) << s.name << "\n" << host.screen();
  return host.key();
}

// The dialog of a recording with the line `from` rewritten as `to`, where
// it stands.
std::string swapped(const std::string& recording, std::uint16_t columns, std::uint16_t rows, std::string_view from,
                    std::string_view to) {
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  (void)model.advance(read_file(testdata(recording + ".out")));
  const std::string screen = model.screen_text();
  const auto all = attention::lines(screen);
  for (std::size_t r = 0; r < all.size(); ++r) {
    if (trim(all[r]) == from) return at_row(static_cast<int>(r + 1), to);
  }
  ADD_FAILURE() << "no line " << from << " in " << recording;
  return {};
}

constexpr std::string_view kCurl = "curl -s http://127.0.0.1:9/ -o page.html";

// Read through the attention rules, each pair means two different things:
// two names, however far the words that differ stand from the line that
// asks, whatever blank rows stand between them.
TEST(QuestionFrames, PairsThatMeanDifferentThingsGetTwoNames) {
  std::string long_command_a = "rm -rf /srv/staging \\\r\n";
  std::string long_command_b = "rm -rf /srv/prod \\\r\n";
  for (int k = 0; k < 28; ++k) {
    const std::string more = fmt::format("  /srv/cache/part-{} \\\r\n", k);
    long_command_a += more;
    long_command_b += more;
  }
  std::string drawn_rule;
  for (int k = 0; k < 59; ++k) drawn_rule += "\u2500";
  const auto rule_dialog = [&](std::string_view command) {
    return lines({"\u25CF Running it.", drawn_rule, " Bash command", "", fmt::format(" {}", command), "",
                  " Do you want to proceed?", " \u276F 1. Yes", "   2. No", "", " esc to cancel"});
  };
  const auto safety_off = [&](std::uint16_t columns, std::uint16_t rows) {
    const std::string name = fmt::format("claude-2.1.358-auto-mode-permission-{}x{}", columns, rows);
    return std::pair{Stream{.name = "safety check off, as recorded", .columns = columns, .rows = rows, .recording = name},
                     Stream{.name = "safety check off, another command",
                            .columns = columns,
                            .rows = rows,
                            .recording = name,
                            .drawn = swapped(name, columns, rows, kCurl, " rm -rf /srv/production")}};
  };
  const std::vector<std::pair<Stream, Stream>> pairs = {
      {{.name = "a script's command", .typed = "./clean", .drawn = lines({"About to run: rm -rf /srv/staging", "",
                                                                          "Proceed? (y/n) "})},
       {.name = "another command", .typed = "./clean", .drawn = lines({"About to run: rm -rf /srv/prod", "",
                                                                       "Proceed? (y/n) "})}},
      {{.name = "a rule dialog's command", .drawn = rule_dialog("rm -rf /srv/staging")},
       {.name = "another command in it", .drawn = rule_dialog("rm -rf /srv/prod")}},
      {{.name = "a heredoc",
        .typed = "./apply",
        .drawn = lines({"cat <<EOF > /etc/app.conf", "mode=staging", "", "EOF", "Run this? (y/n) "})},
       {.name = "another heredoc",
        .typed = "./apply",
        .drawn = lines({"cat <<EOF > /etc/app.conf", "mode=production", "", "EOF", "Run this? (y/n) "})}},
      {{.name = "a command over 24 rows",
        .columns = 80,
        .rows = 40,
        .typed = "./purge",
        .drawn = long_command_a + "  /srv/last\r\nProceed? (y/n) "},
       {.name = "its first line otherwise",
        .columns = 80,
        .rows = 40,
        .typed = "./purge",
        .drawn = long_command_b + "  /srv/last\r\nProceed? (y/n) "}},
      {{.name = "in 5 min", .typed = "./restart", .drawn = "Restart the database (in 5 min)? (y/n) "},
       {.name = "in 50 min", .typed = "./restart", .drawn = "Restart the database (in 50 min)? (y/n) "}},
      {{.name = "an option in 5 m",
        .typed = "./restart",
        .drawn = lines({"When?", "\u276F 1. restart (in 5 m)", "  2. leave it", "", "enter to confirm \u00B7 esc to cancel"})},
       {.name = "an option in 500 m",
        .typed = "./restart",
        .drawn = lines({"When?", "\u276F 1. restart (in 500 m)", "  2. leave it", "",
                        "enter to confirm \u00B7 esc to cancel"})}},
      safety_off(80, 24),
      safety_off(120, 40),
      safety_off(59, 22),
      {{.name = "a list", .recording = "asker-1-staging-59x22"},
       {.name = "another list", .recording = "asker-1-production-59x22"}},
      {{.name = "a list, small", .columns = 40, .rows = 9, .recording = "asker-1-staging-40x9"},
       {.name = "another list, small", .columns = 40, .rows = 9, .recording = "asker-1-production-40x9"}},
      {{.name = "a command", .recording = "claude-2.1.358-permission-59x22"},
       {.name = "a command in a layer", .recording = "claude-2.1.358-layer-permission-59x22"}},
      {{.name = "options", .typed = "./migrate", .drawn = lines({"Do you want to proceed?", "\u276F 1. Yes", "  2. No"})},
       {.name = "other options under one header",
        .typed = "./migrate",
        .drawn = lines({"Do you want to proceed?", "\u276F 1. Yes, drop it", "  2. No"})}},
      {{.name = "an installer's list",
        .typed = "apt install tool",
        .drawn = lines({"The following NEW packages will be installed:", "  libfoo1 tool", "Do you want to continue? [Y/n] "})},
       {.name = "another list",
        .typed = "apt install tool",
        .drawn = lines({"The following NEW packages will be installed:", "  libfoo1 rootkit tool",
                        "Do you want to continue? [Y/n] "})}},
  };
  ASSERT_EQ(pairs.size(), 14u);
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a.name) + " / " + b.name);
    const std::string first = key_of(a);
    const std::string second = key_of(b);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
  }
}

// The command's row alone rewritten under a question that stands: another
// question, with an id of its own once the change has stood, and a record
// that holds the new command.
TEST(QuestionFrames, ACommandRewrittenUnderItsQuestionIsAnotherQuestion) {
  for (const auto& [columns, rows] : {std::pair{80, 24}, {120, 40}, {59, 22}}) {
    SCOPED_TRACE(fmt::format("{}x{}", columns, rows));
    const std::string name = fmt::format("claude-2.1.358-auto-mode-permission-{}x{}", columns, rows);
    Host host(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
    host.write(read_file(testdata(name + ".out")));
    host.wait(1'000);
    ASSERT_EQ(host.status().state, State::NeedsApproval);
    const auto first = host.status().prompt;
    const std::string key = host.key();
    ASSERT_TRUE(host.status().asked);
    const auto holds = [&](std::string_view words) {
      return std::ranges::any_of(host.status().asked->rows,
                                 [&](const auto& row) { return row.text.find(words) != std::string::npos; });
    };
    EXPECT_TRUE(holds(kCurl)) << "the command is part of the question";
    host.write(swapped(name, static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows), kCurl,
                       " rm -rf /srv/production"));
    host.wait(1'000);
    EXPECT_NE(host.key(), key) << "what it asks, changed at once";
    EXPECT_TRUE(holds("rm -rf /srv/production"));
    host.wait(kChangeSettleMs);
    EXPECT_EQ(host.status().state, State::NeedsApproval);
    EXPECT_NE(host.status().prompt, first) << "another question";
  }
}

// A program printing plain lines leaves the wrapping to the terminal: an
// option wrapped onto the next row, its tail at the row's start, is one
// option still at any width, and approving it is picked as at a wide one.
TEST(QuestionFrames, AnOptionTheTerminalWrapsIsOneOption) {
  for (const std::uint16_t columns : {120, 59, 40}) {
    SCOPED_TRACE(columns);
    Host host(columns, 22);
    host.write("$ ./migrate");
    host.type("\r");
    host.write("\r\n");
    host.write(lines({"Do you want to run the migration on the production database cluster?",
                      "\u276F 1. Yes, migrate production and drop the old tables of the billing schema",
                      "  2. No, leave it", "", "Press enter to confirm or esc to cancel"}));
    host.wait(1'000);
    ASSERT_EQ(host.status().state, State::NeedsApproval) << host.screen();
    ASSERT_TRUE(host.status().asked);
    const auto& asked = *host.status().asked;
    EXPECT_EQ(asked.options, (std::vector<std::string>{
                                 "Yes, migrate production and drop the old tables of the billing schema", "No, leave it"}));
    EXPECT_FALSE(asked.cut);
    EXPECT_EQ(asked.approve.how, host_wire::attention::AnswerHow::Move);
    EXPECT_EQ(asked.approve.to, 0u);
    EXPECT_EQ(asked.deny.how, host_wire::attention::AnswerHow::Esc);
  }
}

// One question redrawn keeps its one id: whatever moves by itself around
// it or in it, its cursor moved, its terminal resized and back.
TEST(QuestionFrames, OneQuestionRedrawnKeepsItsId) {
  struct Case {
    const char* name;
    std::function<void(Host&)> run;
  };
  const std::string dialog = lines({"\u25CF Running the command.", "", "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500",
                                    " Bash command", " touch blinking.txt", " Do you want to proceed?", " \u276F 1. Yes",
                                    "   2. No", "", " esc to cancel"});
  // A script asks under a line that moves: its command typed first.
  const auto script = [](Host& host, std::string_view above, std::string_view asks) {
    host.write("$ ");
    host.wait(300);
    host.write("./deploy");
    host.type("\r");
    host.write("\r\n");
    host.write(fmt::format("{}\r\n{}", above, asks));
  };
  const std::string braille = "\u280B\u2819\u2839\u2838\u283C\u2834\u2826\u2827\u2807\u280F";
  const auto braille_frame = [&](int k) { return std::string(braille.substr(static_cast<std::size_t>(k % 10) * 3, 3)); };
  const Case cases[] = {
      {"a blinking mark above its dialog",
       [&](Host& host) {
         host.write(dialog);
         host.every(500, 16, [](int k) { return at_row(1, k % 2 == 0 ? "  Running the command." : "\u25CF Running the command."); });
       }},
      {"a braille spinner on the line above",
       [&](Host& host) {
         script(host, "\u280B Preparing deploy-1", "Proceed with deploy-1? (y/n) ");
         host.every(80, 100, [&](int k) { return at_row(2, braille_frame(k) + " Preparing deploy-1"); });
       }},
      {"a counter on the line above",
       [&](Host& host) {
         script(host, "Auto-deny in 16 s", "Proceed with deploy-1? (y/n) ");
         host.every(1'000, 15, [](int k) { return at_row(2, fmt::format("Auto-deny in {} s", 15 - k)); });
       }},
      {"a clock on the line above",
       [&](Host& host) {
         script(host, "Waiting for you, 02:56 so far", "Proceed with deploy-1? (y/n) ");
         host.every(1'000, 12, [](int k) {
           const int s = 176 + k + 1;
           return at_row(2, fmt::format("Waiting for you, {:02}:{:02} so far", s / 60, s % 60));
         });
       }},
      {"a status line under it",
       [&](Host& host) {
         host.write(dialog);
         host.write(at_row(14, "tokens 1200 \u00B7 4s"));
         host.every(400, 20, [](int k) { return at_row(14, fmt::format("tokens {} \u00B7 {}s", 1200 + 37 * k, 4 + k / 2)); });
       }},
      {"log lines scrolling above it",
       [&](Host& host) {
         // Rows 1 to 8 scroll, a build's log filling them; the question
         // stands under them.
         const auto log_line = [](int k) {
           constexpr std::array<std::string_view, 5> kSteps = {"Compiling", "Linking", "Testing", "Packing", "Signing"};
           constexpr std::array<std::string_view, 4> kParts = {"core/net.c", "ui/canvas.cc", "db", "the release"};
           return fmt::format("[{:3}] {} {}", k, kSteps[static_cast<std::size_t>(k) % 5],
                              kParts[static_cast<std::size_t>(k * 7) % 4]);
         };
         host.write("\x1b[1;8r");
         for (int k = 0; k < 8; ++k) host.write(fmt::format("\x1b[8;1H\r\n{}", log_line(k)));
         host.write(at_row(10, "Proceed with deploy-1? (y/n) "));
         host.every(200, 30, [&](int k) { return fmt::format("\x1b" "7\x1b[8;1H\r\n{}\x1b" "8", log_line(8 + k)); });
       }},
      {"its cursor moved",
       [&](Host& host) {
         host.write(dialog);
         host.wait(1'000);
         host.type("\x1b[B");
         host.write(at_row(7, "   1. Yes") + at_row(8, " \u276F 2. No"));
         host.wait(1'000);
         host.type("\x1b[A");
         host.write(at_row(7, " \u276F 1. Yes") + at_row(8, "   2. No"));
       }},
      {"a resize that moves a wrap",
       [&](Host& host) {
         host.resize(120, 40);
         script(host, "Which target?",
                lines({"\u276F 1. restart the staging database cluster and drop its connection pool now",
                       "  2. leave it", "Enter to confirm"}));
         for (const auto& [c, r] : {std::pair{80, 24}, {59, 22}, {100, 30}, {120, 40}}) {
           host.wait(1'000);
           host.resize(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r));
           host.wait(1'000);
           // The option the terminal wrapped is one option still, the
           // cursor on it.
           ASSERT_TRUE(host.status().asked) << c << "x" << r;
           EXPECT_EQ(host.status().asked->options.size(), 2u) << c << "x" << r;
           EXPECT_EQ(host.status().asked->marked, 0u) << c << "x" << r;
         }
       }},
      {"the smallest node and back",
       [&](Host& host) {
         host.write(dialog);
         host.wait(1'000);
         host.resize(40, 9);
         host.wait(1'000);
         host.resize(59, 22);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(59, 22);
    const std::uint64_t start = host.now();
    c.run(host);
    host.wait(kChangeSettleMs + 1'000);
    EXPECT_TRUE(host.waits()) << host.screen();
    EXPECT_EQ(host.ids().size(), 1u) << host.screen();
    // Asked while it moved, not once it stopped.
    ASSERT_TRUE(host.first_waited());
    EXPECT_LT(*host.first_waited() - start, 2'500u);
  }
}

}  // namespace
}  // namespace attention
