// What an agent program draws, any bytes at all, read by the attention
// rules as the host reads them: through the screen model into screen text,
// then every screen rule, the question it asks, the answer an approve or deny would pick, and a
// tracker that reads the screen. Nothing may crash, hang or read out of
// bounds, a choice prompt's question must be words of the screen (a wrapped
// one joined from its lines), a known first question the program's own and
// needing input, and a picked answer one of the options the
// screen draws (or one step towards it in a list the screen cuts), or the
// one key of a notice, of a prompt that offers Esc, or a cut menu's number.
// The submit watch reads the same screen: a composer it finds lies within
// the screen, and a watch armed on it keeps to its bounds. Drawn piece by
// piece as frames, what moves by itself and the question the tracker hands
// on keep to the frames' rows, and the question reads back as it went out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "attention/answers.h"
#include "attention/asked_record.h"
#include "attention/lines.h"
#include "attention/live_cells.h"
#include "attention/question.h"
#include "attention/screen_rules.h"
#include "attention/submit_watch.h"
#include "attention/tracker.h"
#include "term/terminal_model.h"

namespace {

// A question as the host hands it on: its rows the screen's, in order; what
// moves by itself in them; each line it says read off rows of its own; the
// line that asks among them; its name a digest; the same read back.
void check_question(const attention::Question& q, std::size_t screen_rows) {
  for (std::size_t i = 0; i < q.rows.size(); ++i) {
    if (q.rows[i].row >= screen_rows || (i > 0 && q.rows[i].row != q.rows[i - 1].row + 1)) std::abort();
  }
  for (const auto& span : q.live) {
    if (span.from >= span.to) std::abort();
    if (q.rows.empty() || span.row < q.rows.front().row || span.row > q.rows.back().row) std::abort();
  }
  if (q.said.size() != q.said_rows.size() || q.words.size() != q.said.size()) std::abort();
  if (!q.said.empty() && q.asking >= q.said.size()) std::abort();
  if (q.options.size() != q.shown_options.size()) std::abort();
  if (q.marked && *q.marked >= q.options.size()) std::abort();
  if (attention::question_key(q).size() != 32) std::abort();
  const auto record = attention::to_record(q);
  const attention::Question back = attention::of_record(record);
  if (!(back == q) || attention::question_key(back) != attention::question_key(q)) std::abort();
  if (!attention::drawn_alike(record, record)) std::abort();
  for (const auto* way : {&record.approve, &record.deny}) {
    const auto pick = attention::pick_of(*way);
    if (pick.has_value() == (way->how == host_wire::attention::AnswerHow::None)) std::abort();
  }
  const std::string shown = attention::shown_text(q, 600);
  if (attention::char_count(shown) > 600) std::abort();
}

// The same bytes drawn over time: a frame after each piece, the tracker
// fed as the attention tick feeds it, what it learns moving by itself and
// the question it hands on true to the frames.
void check_frames(std::uint16_t columns, std::uint16_t rows, std::string_view bytes) {
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  attention::Tracker tracker(attention::Kind::Agent, 1'000);
  attention::LiveCells live_cells;
  std::uint64_t now = 2'000;
  const std::size_t piece = std::max<std::size_t>(1, bytes.size() / 8);
  for (std::size_t at = 0; at < bytes.size(); at += piece, now += 400) {
    const std::string_view part = bytes.substr(at, piece);
    (void)model.advance(part);
    tracker.observe(now, attention::observe::Output{part.size()});
    const auto frame = model.screen_frame();
    const attention::observe::Screen seen{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows};
    if (at == piece) tracker.observe(now, attention::observe::Typed{seen});
    if (tracker.wants_screen(now)) tracker.observe(now, seen);
    tracker.observe(now, attention::observe::Tick{});
    live_cells.see(now, seen.frame(), false);
    const auto live = live_cells.live(now);
    for (const auto& span : live) {
      if (span.row >= frame.rows || span.from >= span.to || span.to > 4 * frame.columns + 4) std::abort();
    }
    if (const auto asked = attention::read_question(seen.frame(), {.live = live})) {
      check_question(*asked, std::max<std::size_t>(frame.rows, attention::lines(frame.text).size()));
    }
    const auto& status = tracker.status();
    if (status.asked && status.question != attention::question_key(attention::of_record(*status.asked))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size, so narrow and short screens are covered.
  const uint16_t columns = static_cast<uint16_t>(1 + data[0] % 120);
  const uint16_t rows = static_cast<uint16_t>(1 + data[1] % 50);
  auto model = term::TerminalModel::with_scrollback(columns, rows, 0);
  model.advance(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const std::string screen = model.screen_text();

  (void)attention::asks_now(screen);
  // What question the screen asks: its key a digest, the same each time,
  // and the question the same as itself rewrapped or scrolled.
  if (const auto asked = attention::asked_question(screen)) {
    const std::string key = attention::question_key(*asked);
    if (key.size() != 32 || attention::question_key(screen) != key) std::abort();
    if (!attention::same_rewrapped(*asked, *asked)) std::abort();
    if (asked->cut && !attention::same_scrolled(*asked, *asked)) std::abort();
  }
  (void)attention::hook_review(screen);
  (void)attention::limit_notice(screen);
  (void)attention::interrupted(screen);
  if (const auto prompt = attention::choice_prompt(screen)) {
    if (prompt->question.empty()) std::abort();
    // A program's own question, known by its option or by the words its
    // dialog ends with, is no words of the screen.
    for (std::size_t at = 0; !prompt->known && at < prompt->question.size();) {
      const std::size_t end = std::min(prompt->question.find(' ', at), prompt->question.size());
      if (screen.find(std::string_view(prompt->question).substr(at, end - at)) == std::string::npos) std::abort();
      at = end + 1;
    }
  }
  // A first question the screen shows too little of: the program's own
  // question, which needs input.
  if (const auto known = attention::known_question(screen)) {
    if (known->question.empty() || known->state != attention::State::NeedsInput) std::abort();
  }
  const auto list = attention::choice_options(screen);
  const auto& options = list.options;
  const auto both = attention::pick_answers(screen);
  for (const bool approve : {true, false}) {
    const auto pick = attention::pick_answer(screen, approve);
    if (pick != (approve ? both.approve : both.deny)) std::abort();
    if (!pick) continue;
    if (!pick->key.empty()) {
      // Enter or Esc; the first option's number of a menu cut at its top.
      const bool number = approve && pick->key == "1" && list.first_number > 1;
      if (pick->key != "\r" && pick->key != "\x1b" && !number) std::abort();
      continue;
    }
    if (pick->from >= options.size()) std::abort();
    if (pick->step) {
      // One option on (past the last drawn one, maybe) in a list the screen
      // cuts, and nothing confirmed.
      if (!list.cut || (pick->to != pick->from + 1 && pick->to + 1 != pick->from)) std::abort();
    } else if (pick->to >= options.size() || pick->option != options[pick->to].text) {
      std::abort();
    }
    for (const bool app_cursor : {true, false}) {
      const std::string keys = attention::answer_keys(*pick, app_cursor);
      if (keys.ends_with('\r') == pick->step) std::abort();
      // At most a press per drawn option and Enter; a step is one press.
      if (keys.size() > (pick->step ? 3 : 3 * options.size() + 1)) std::abort();
    }
  }

  if (const auto composer = attention::composer_block(screen)) {
    if (composer->data() < screen.data() || composer->data() + composer->size() > screen.data() + screen.size()) {
      std::abort();
    }
  }
  if (const auto gemini = attention::gemini_composer(screen)) {
    if (gemini->above.size() > screen.size() || !screen.starts_with(gemini->above)) std::abort();
  }
  const std::span<const std::uint8_t> typed(data + 2, size - 2);
  const std::string_view typed_text(reinterpret_cast<const char*>(typed.data()), typed.size());
  (void)attention::gemini_placeholder(typed_text);
  (void)attention::strip_escapes(typed_text);
  for (const auto composer : {attention::Composer::Codex, attention::Composer::Gemini}) {
    const auto watch = attention::SubmitWatch::arm(typed, screen, 1'000, composer);
    if (!watch) continue;
    if (watch->head.size() > 4 * 40 || watch->enters_left < 1) std::abort();
    for (const bool quiet : {true, false}) (void)attention::may_resubmit(screen, attention::Status{}, *watch, quiet);
    (void)attention::check_watch(*watch, 20'000, 5'000);
    if (const auto again = watch->after_enter(20'000); again && again->enters_left >= watch->enters_left) std::abort();
  }

  const attention::Kind kinds[] = {attention::Kind::Agent, attention::Kind::AgentHooks};
  for (const auto kind : kinds) {
    attention::Tracker tracker(kind, 1'000);
    tracker.observe(2'000, attention::observe::Output{size});
    if (tracker.wants_screen(3'000)) tracker.observe(3'000, attention::observe::Screen{screen});
    tracker.observe(3'000, attention::observe::Tick{});
    (void)tracker.status();
  }
  check_frames(columns, rows, std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  return 0;
}
