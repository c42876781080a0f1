#include "attention/tracker.h"

#include <ranges>

#include <fmt/format.h>

#include "attention/asked_record.h"
#include "attention/hook_payload.h"
#include "attention/lines.h"
#include "attention/screen_rules.h"
#include "attention/service_notices.h"
#include "platform/sys/random.h"

namespace attention {

namespace {

// Output this small within one window does not re-examine the state.
constexpr std::uint64_t kBurstWindowMs = 1'000;
constexpr std::uint64_t kBurstGateBytes = 128;
// Output that large within one window looks like work again.
constexpr std::uint64_t kWorkBytes = 2'048;
// A hook or notification status holds against the screen this long.
constexpr std::uint64_t kHookFreshMs = 2'000;
constexpr std::uint64_t kNotificationFreshMs = 1'000;
// A turn-done hook holds against output this long.
constexpr std::uint64_t kTurnDoneHoldMs = 5'000;
// Quiet after which running settles.
constexpr std::uint64_t kQuietMs = 8'000;
// An agent expected to post hooks that posts none is read from its screen
// after this long.
constexpr std::uint64_t kHookTimeoutMs = 15'000;
// An answer after which the program drew nothing this long was not taken
// (a program may let keys pass unread right after it drew its question):
// the question is read from the screen again.
constexpr std::uint64_t kAnswerTakenMs = 1'500;
// A screen read this soon after the person moved a question's cursor, or
// resized its terminal, shows that: its list scrolled or its words wrapped
// anew, the question is still the same one.
constexpr std::uint64_t kMoveDrawnMs = 1'500;
// A frame this soon after a key or a resize shows what answers it: its
// changes say nothing of what moves by itself.
constexpr std::uint64_t kProvokedMs = 1'000;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool waiting(State s) { return s == State::NeedsInput || s == State::NeedsApproval; }
bool terminal(State s) { return s == State::Exited || s == State::Failed; }

// What a hook event says.
struct HookVerdict {
  State state;
  std::optional<std::string> reason;
  bool turn_activity;
};

std::optional<HookVerdict> notification_verdict(const json::Tree& json, const std::optional<std::string>& message,
                                                State now) {
  if (const auto type = str_field(json, {"notification_type"})) {
    // The agent has sat at its prompt for a while: its turn is over, and an
    // idle agent is done, not waiting on a question.
    if (*type == "idle_prompt") {
      if (now == State::Running) return HookVerdict{State::TurnDone, std::nullopt, false};
      return std::nullopt;
    }
    if (*type == "elicitation_dialog") return HookVerdict{State::NeedsInput, message, false};
    if (*type == "permission_prompt" || *type == "ToolPermission") {
      return HookVerdict{State::NeedsApproval, message, false};
    }
    return std::nullopt;
  }
  if (!message) return HookVerdict{State::NeedsInput, std::nullopt, false};
  return HookVerdict{classify(*message).value_or(State::NeedsInput), message, false};
}

std::optional<HookVerdict> codex_notify_verdict(const json::Tree& json, const std::optional<std::string>& message) {
  const auto type = str_field(json, {"type"});
  if (!type) return std::nullopt;
  if (*type == "agent-turn-complete") return HookVerdict{State::TurnDone, message, false};
  if (type->find("approval") != std::string::npos) return HookVerdict{State::NeedsApproval, message, false};
  if (type->find("input") != std::string::npos) return HookVerdict{State::NeedsInput, message, false};
  return std::nullopt;
}

}  // namespace

Tracker::Tracker(Kind kind, std::uint64_t now_ms)
    : status_{State::Starting, std::nullopt, Source::Process, 100, now_ms},
      last_output_ms_(now_ms),
      active_ms_(now_ms),
      burst_start_ms_(now_ms),
      created_ms_(now_ms),
      kind_(kind) {
  stable_ms_ = now_ms;
  drawn_ms_ = now_ms;
  // Without the kernel's random source the time alone tells runs apart.
  tag_ = sys::random_hex(4).value_or("0");
}

void Tracker::set_kind(Kind kind) { kind_ = (kind == Kind::Agent && hooks_seen_) ? Kind::AgentHooks : kind; }

bool Tracker::wants_screen(std::uint64_t now_ms) const {
  if (kind_ == Kind::Shell) return false;
  // A frame a moment after output came, again and again while it comes
  // (what moves by itself is learned from them); a screen that stood,
  // once; and a change of a question whose time to show it moves by
  // itself ran out.
  const bool due = frame_due_ ? since(now_ms, due_ms_) >= kScreenSettleMs
                             : (!screen_read_ && since(now_ms, stable_ms_) >= kScreenSettleMs) ||
                                   (changing_since_ && since(now_ms, *changing_since_) >= kChangeSettleMs);
  if (!due) return false;
  switch (status_.state) {
    // An agent's first questions (trust this folder, a theme, a sign-in)
    // come before any hook, while it is still starting.
    case State::Starting:
    case State::Running:
      return true;
    // An agent that reports by hooks is read there for a usage limit only
    // (service_trouble): its hooks say the rest.
    case State::Idle:
    case State::TurnDone:
    case State::NeedsInput:
    case State::NeedsApproval:
      return true;
    default:
      return false;
  }
}

bool Tracker::same_question(const Question& before, const Question& now) const {
  return before == now || (resized_ && same_rewrapped(before, now)) || (moved_ && same_scrolled(before, now));
}

Tracker::KeptFrame Tracker::KeptFrame::of(const Frame& frame) {
  return KeptFrame{std::string(frame.text), std::vector<std::uint16_t>(frame.wrapped.begin(), frame.wrapped.end()),
                   frame.shift, frame.columns, frame.rows};
}

std::optional<Tracker::Read> Tracker::read(const Frame& frame) const {
  Read r;
  r.written_top = mark_.top_written(frame);
  // A question asked since before the last key keeps its top: the key that
  // did not answer it wrote none of it.
  if (asked_ && waiting(status_.state) && !asked_->rows.empty()) {
    const std::int64_t top = asked_->shift + asked_->rows.front().row - frame.shift;
    if (top >= 0 && (!r.written_top || static_cast<std::size_t>(top) < *r.written_top)) {
      r.written_top = static_cast<std::size_t>(top);
    }
  }
  if (answered_rows_) {
    const std::vector<std::string_view> rows = lines(frame.text);
    const std::int64_t first = answered_rows_->place - frame.shift;
    bool standing = first >= 0 && first + static_cast<std::int64_t>(answered_rows_->rows.size()) <=
                                      static_cast<std::int64_t>(rows.size());
    // Each row as it was answered, or grown only by what the answer echoed.
    for (std::size_t i = 0; standing && i < answered_rows_->rows.size(); ++i) {
      standing = trim_end(rows[static_cast<std::size_t>(first) + i]).starts_with(answered_rows_->rows[i]);
    }
    if (standing) {
      r.answered.emplace(static_cast<std::size_t>(first),
                         static_cast<std::size_t>(first) + answered_rows_->rows.size());
    }
  }
  auto question = read_question(frame, Reading{live_, r.written_top, r.answered});
  if (!question) return std::nullopt;
  r.question = std::move(*question);
  r.frame = KeptFrame::of(frame);
  return r;
}

Question Tracker::reread(const Read& r) const {
  // The live cells of the last frame, in the rows of the one read then.
  std::vector<LiveSpan> live;
  const std::int64_t moved = masked_shift_ - r.frame.shift;
  for (const LiveSpan& span : live_) {
    const std::int64_t row = static_cast<std::int64_t>(span.row) + moved;
    if (row >= 0 && row <= 0xFFFF) live.push_back(LiveSpan{static_cast<std::uint16_t>(row), span.from, span.to});
  }
  auto again = read_question(r.frame.view(), Reading{live, r.written_top, r.answered});
  return again ? std::move(*again) : r.question;
}

bool Tracker::names_the_same(const Read& now) {
  if (!named_) return true;
  if (same_question(named_->question, now.question) || same_question(reread(*named_), now.question)) {
    changing_since_.reset();
    return true;
  }
  if (!changing_since_) changing_since_ = now_;
  if (since(now_, *changing_since_) < kChangeSettleMs) return true;
  changing_since_.reset();
  return false;
}

void Tracker::set(Status status, std::vector<Event>& events, std::optional<Read> asked) {
  if (status.state != State::Running) saved_.reset();
  if (waiting(status.state)) {
    const bool waits_on = waiting(status_.state) && status_.state == status.state && status_.prompt;
    bool same = false;
    if (asked) {
      // Read off the screen: the same question while it asks the same
      // words and options, however the screen around it changes and
      // whatever moves by itself in it; a hook's word of a wait is the
      // question drawn next.
      const bool read_before = asked_.has_value();
      same = waits_on && (!read_before || names_the_same(*asked));
      asked_ = asked->question;
      if (!same || !changing_since_) named_ = std::move(asked);
      if (same) {
        status.since_ms = status_.since_ms;  // asked since then
        // Its words as the screen first said them: a figure ticking in the
        // line that asks is no new reason.
        if (read_before && status_.reason && status.reason) status.reason = status_.reason;
      }
    } else if (waits_on && asked_ && (status.source == Source::Hook || status.source == Source::Notification)) {
      // A hook's or a notification's word of a wait while the screen draws
      // a question: which question it is, and its words, the screen says.
      status.reason = status_.reason;
      status.since_ms = status_.since_ms;
      same = true;
    } else {
      // Nothing drawn yet: the same words, or the agent's own notification
      // of the wait it is in.
      same = waits_on && (status.reason == status_.reason || notifying_);
      if (!same) {
        asked_.reset();
        named_.reset();
        changing_since_.reset();
      }
    }
    status.prompt = same ? status_.prompt : std::optional(new_prompt_id());
  } else {
    status.prompt.reset();
    asked_.reset();
    named_.reset();
    changing_since_.reset();
  }
  status.question = asked_ ? std::optional(question_key(*asked_)) : std::nullopt;
  if (asked_) {
    status.asked = to_record(*asked_);
    // Drawn as before but for what moves by itself: the record told stands.
    if (status_.asked && status.prompt == status_.prompt && drawn_alike(*status_.asked, *status.asked)) {
      status.asked = status_.asked;
    }
  }
  const bool changed = status.state != status_.state || status.reason != status_.reason ||
                       status.prompt != status_.prompt || status.question != status_.question ||
                       status.asked != status_.asked;
  if (!changed && status.source == status_.source) return;
  status_ = std::move(status);
  if (changed) events.emplace_back(event::StatusChanged{status_});
}

std::string Tracker::new_prompt_id() {
  // 128 bits from the kernel, so that nobody can name a question before it
  // is asked; a count with the tracker's tag only when the kernel gives none.
  if (auto id = sys::random_hex(16)) return std::move(*id);
  return fmt::format("{}-{}-{}", created_ms_, tag_, ++prompts_);
}

void Tracker::set(State state, std::optional<std::string> reason, Source source, std::uint8_t confidence,
                  std::uint64_t since_ms, std::vector<Event>& events, std::optional<Read> asked) {
  set(Status{state, std::move(reason), source, confidence, since_ms}, events, std::move(asked));
}

bool Tracker::from_hook_within(std::uint64_t now_ms, std::uint64_t window_ms) const {
  return status_.source == Source::Hook && since(now_ms, status_.since_ms) < window_ms;
}

bool Tracker::from_notification_within(std::uint64_t now_ms, std::uint64_t window_ms) const {
  return status_.source == Source::Notification && since(now_ms, status_.since_ms) < window_ms;
}

bool Tracker::fresh(std::uint64_t now_ms) const {
  return from_hook_within(now_ms, kHookFreshMs) || from_notification_within(now_ms, kNotificationFreshMs);
}

std::vector<Event> Tracker::observe(std::uint64_t now, const Observation& observation) {
  std::vector<Event> events;
  now_ = now;
  const bool bell = std::holds_alternative<observe::Bell>(observation);
  if (terminal(status_.state) && !bell) return events;
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, observe::Output>) {
          on_output(now, o, events);
        } else if constexpr (std::is_same_v<O, observe::Hook>) {
          on_hook(now, o, events);
        } else if constexpr (std::is_same_v<O, observe::Notify>) {
          on_notify(now, o, events);
        } else if constexpr (std::is_same_v<O, observe::Bell>) {
          events.emplace_back(event::Bell{});
        } else if constexpr (std::is_same_v<O, observe::Answer>) {
          limit_passed_ = limit_below_.has_value();
          sent_mark_ = mark_;
          if (waiting(status_.state)) {
            answer(now, events, o.cancel);
          } else if (o.cancel && status_.state == State::Running) {
            // Esc at work stops the turn; the screen tells whether it did.
            cancelled_ = true;
            set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
          }
        } else if constexpr (std::is_same_v<O, observe::Move>) {
          // The screen this draws is the same question with its cursor
          // elsewhere.
          if (waiting(status_.state)) moved_ms_ = now;
        } else if constexpr (std::is_same_v<O, observe::Resize>) {
          // The screen this draws is the same question wrapped anew; its
          // rows hold other things now.
          if (waiting(status_.state)) resized_ms_ = now;
          live_cells_.forget();
          provoked_ms_ = now;
          drawn_ms_ = now;
          if (!frame_due_) due_ms_ = now;
          frame_due_ = true;
        } else if constexpr (std::is_same_v<O, observe::Typed>) {
          mark_.typed(o.screen.frame());
          provoked_ms_ = now;
        } else if constexpr (std::is_same_v<O, observe::Key>) {
          // A letter typed at a usage limit is a draft, no turn: the limit
          // stands until a prompt is sent.
          if (status_.state == State::NeedsApproval) answer(now, events, false);
        } else if constexpr (std::is_same_v<O, observe::Screen>) {
          on_screen(now, o, events);
        } else if constexpr (std::is_same_v<O, observe::Tick>) {
          on_tick(now, events);
        } else {
          on_exit(now, o, events);
        }
      },
      observation);
  return events;
}

void Tracker::answer(std::uint64_t now, std::vector<Event>& events, bool cancel) {
  if (status_.reason) {
    answered_.emplace(*status_.reason, false);
  } else {
    answered_.reset();
  }
  answered_ms_ = now;
  answered_question_ = asked_;
  answered_unheard_ = true;
  // What it answered, where it stands: no question asked after it reaches
  // over it.
  answered_rows_.reset();
  if (asked_ && !asked_->rows.empty()) {
    Drawn drawn{.place = asked_->shift + asked_->rows.front().row};
    for (const auto& row : asked_->rows) drawn.rows.emplace_back(trim_end(row.text));
    answered_rows_ = std::move(drawn);
  }
  // Esc denies a request for approval, and every program stops its turn
  // for it: the agent is interrupted from the key on, unless its screen
  // shows it at work after all. On any other question Esc may only close it.
  cancelled_ = cancel && status_.state == State::NeedsApproval;
  if (cancelled_) {
    set(State::Idle, std::string(host_wire::attention::kInterrupted), Source::Heuristic, 60, now, events);
  } else {
    set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
  }
}

bool Tracker::denied() const {
  return cancelled_ && status_.state == State::Idle && status_.source == Source::Heuristic &&
         status_.reason == host_wire::attention::kInterrupted;
}

void Tracker::on_output(std::uint64_t now, const observe::Output& o, std::vector<Event>& events) {
  if (since(now, burst_start_ms_) > kBurstWindowMs) {
    burst_start_ms_ = now;
    burst_bytes_ = 0;
  }
  burst_bytes_ = burst_bytes_ + o.bytes < burst_bytes_ ? UINT64_MAX : burst_bytes_ + o.bytes;
  screen_read_ = false;
  if (!frame_due_) due_ms_ = now;
  frame_due_ = true;
  last_output_ms_ = now;
  drawn_ms_ = now;
  if (answered_) answered_->second = true;

  if (burst_bytes_ <= kBurstGateBytes && output_seen_) return;
  active_ms_ = now;
  output_seen_ = true;

  const auto running_by_output = [&] {
    saved_.reset();
    set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
  };
  const bool fresh_now = fresh(now);
  switch (status_.state) {
    case State::Starting:
      if (kind_ != Kind::AgentHooks) set(State::Running, std::nullopt, Source::Process, 90, now, events);
      return;
    case State::Idle:
      // The program draws its stop after a Deny; only work on its screen
      // says it went on.
      if (fresh_now || denied()) return;
      if (kind_ == Kind::Agent || (kind_ == Kind::AgentHooks && burst_bytes_ >= kWorkBytes)) running_by_output();
      return;
    case State::TurnDone:
      if (fresh_now) return;
      if (kind_ == Kind::Agent) {
        running_by_output();
      } else if (kind_ == Kind::AgentHooks) {
        if (from_hook_within(now, kTurnDoneHoldMs) || burst_bytes_ < kWorkBytes) return;
        Status turn_done = status_;
        set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
        saved_ = std::move(turn_done);
      }
      return;
    case State::NeedsInput:
    case State::NeedsApproval:
      // A question stays a question while it is drawn, however much the
      // program redraws around it: the screen, read again once the output
      // settles, tells when it left.
      return;
    default:
      return;
  }
}

void Tracker::on_hook(std::uint64_t now, const observe::Hook& h, std::vector<Event>& events) {
  const json::Tree json = parse_payload(h.payload);
  const std::string_view name = h.kind;
  if (name == "codex-notify" && codex_title_thread(json)) return;
  const auto message = str_field(json, {"message", "last-assistant-message", "last_assistant_message"});
  if (const auto id = str_field(json, {"session_id", "sessionId", "thread-id"}); id && id != session_) {
    session_ = *id;
    events.emplace_back(event::Session{*id});
  }

  std::optional<HookVerdict> verdict;
  if (name == "Stop" || name == "AfterAgent") {
    verdict = HookVerdict{State::TurnDone, message, false};
  } else if (name == "UserPromptSubmit" || name == "BeforeAgent") {
    if (json.is_object()) {
      if (const auto prompt = json.find("prompt"); prompt != json.end() && prompt->is_string()) {
        events.emplace_back(event::Prompt{prompt_kind(prompt->get_ref<const std::string&>())});
      }
    }
    verdict = HookVerdict{State::Running, std::nullopt, true};
  } else if (name == "PreToolUse" || name == "PostToolUse" || name == "BeforeTool" || name == "AfterTool") {
    verdict = HookVerdict{State::Running, std::nullopt, true};
  } else if (name == "PermissionRequest") {
    auto reason = permission_reason(json);
    verdict = HookVerdict{State::NeedsApproval, reason ? std::move(reason) : message, true};
  } else if (name == "Interrupt") {
    verdict = HookVerdict{State::Idle, std::string(host_wire::attention::kInterrupted), false};
  } else if (name == "SessionStart") {
    const bool running_from_hook = status_.state == State::Running && status_.source == Source::Hook;
    if (!running_from_hook) verdict = HookVerdict{State::Idle, std::nullopt, false};
  } else if (name == "Notification") {
    verdict = notification_verdict(json, message, status_.state);
  } else if (name == "codex-notify") {
    verdict = codex_notify_verdict(json, message);
  }
  if (!verdict) return;
  // The program's word of the wait it is in ("Claude needs your
  // permission") says less than the question it was told by first, or as
  // its screen draws it.
  if (name == "Notification" && waiting(verdict->state) && verdict->state == status_.state && status_.reason) {
    verdict->reason = status_.reason;
  }
  // The program's word of a question the user has just answered, posted
  // after the answer: no question of its own. A new question comes after
  // the hooks of the work that asks it.
  const bool told_of_a_wait = name == "Notification" || name == "codex-notify";
  if (told_of_a_wait && waiting(verdict->state) && answered_unheard_ && !waiting(status_.state)) return;
  answered_unheard_ = false;
  // The end of the tool call a Deny refused is no work: the agent stays
  // interrupted.
  const bool tool_end = name == "PostToolUse" || name == "AfterTool";
  if (tool_end && denied()) return;
  // The turn that ends right after an Esc denied its question, or stopped
  // its work, ended because of it.
  if (cancelled_ && verdict->state == State::TurnDone) {
    verdict = HookVerdict{State::Idle, std::string(host_wire::attention::kInterrupted), false};
    cancelled_ = false;
  }
  // A question told by a hook is read off the screen once the hook's word
  // is no longer fresh: the screen tells when it left.
  if (waiting(verdict->state)) screen_read_ = false;

  only_session_start_ = name == "SessionStart" && (!hooked_ || only_session_start_);
  hooked_ = true;
  saved_.reset();
  answered_.reset();
  if (verdict->turn_activity) {
    // A turn: a notice on the screen now is an old one, and an Esc before
    // it is past.
    limit_passed_ = limit_below_.has_value();
    cancelled_ = false;
  }
  if (verdict->turn_activity) hooks_seen_ = true;
  if (verdict->turn_activity || kind_ == Kind::Shell) kind_ = Kind::AgentHooks;
  notifying_ = name == "Notification";
  set(verdict->state, std::move(verdict->reason), Source::Hook, 95, now, events);
  notifying_ = false;
}

void Tracker::on_notify(std::uint64_t now, const observe::Notify& n, std::vector<Event>& events) {
  if (from_hook_within(now, kHookFreshMs)) return;
  std::string reason = n.title ? std::string(*n.title) + ": " + std::string(n.body) : std::string(n.body);
  const State state = classify(reason).value_or(State::TurnDone);
  set(state, std::move(reason), Source::Notification, 80, now, events);
}

bool Tracker::settled(std::uint64_t now, const Frame& frame) {
  const bool provoked = provoked_ms_ && since(now, *provoked_ms_) < kProvokedMs;
  live_cells_.see(now, frame, provoked);
  live_ = live_cells_.live(now);
  masked_shift_ = frame.shift;
  frame_due_ = false;
  // The screen apart from what moves by itself: it stands while only that
  // moves, and is read once it has stood a moment.
  const Lines all = lines_of(frame);
  std::string masked_now;
  for (const Line& line : all.lines) {
    masked_now += masked(line, all.columns, live_);
    masked_now += '\n';
  }
  if (masked_now != masked_screen_) {
    masked_screen_ = std::move(masked_now);
    stable_ms_ = drawn_ms_;  // drawn by the last output at the latest
    screen_read_ = false;
  }
  return since(now, stable_ms_) >= kScreenSettleMs;
}

void Tracker::on_screen(std::uint64_t now, const observe::Screen& s, std::vector<Event>& events) {
  const Frame frame = s.frame();
  // Being drawn: read once it stands.
  if (!settled(now, frame)) return;
  // The rules read the lines as the program wrote them, a line the
  // terminal wrapped whole again.
  const Lines written = lines_of(frame);
  const std::string_view text = written.text;
  // A move or a resize counts for the screen that shows it: the next one
  // read, soon.
  moved_ = moved_ms_ && since(now, *moved_ms_) < kMoveDrawnMs;
  resized_ = resized_ms_ && since(now, *resized_ms_) < kMoveDrawnMs;
  moved_ms_.reset();
  resized_ms_.reset();
  struct Seen {
    bool& moved;
    bool& resized;
    ~Seen() { moved = resized = false; }
  } seen{moved_, resized_};
  // A fresh hook's word stands over the screen, but a session's start says
  // nothing of the questions drawn after it.
  // A usage limit or a failing call stands over a hook's word of a turn
  // that ended: it says why.
  if (service_trouble(now, frame, events)) {
    screen_read_ = true;
    return;
  }
  if (waiting(status_.state) && status_.source != Source::Heuristic) in_screen_words(frame, events);
  if (status_.state != State::Running && fresh(now) && !only_session_start_) return;
  screen_read_ = true;
  const bool after_deny = denied();
  // An agent that reports by hooks tells its questions and the end of its
  // turn by them, once it runs: its screen is read then for a usage limit,
  // and for a question its hooks told of, which stands until the screen
  // shows it left. A question read off the screen, and a Deny's stop, are
  // read there again.
  if (kind_ == Kind::AgentHooks && !only_session_start_ && status_.state != State::Running &&
      status_.state != State::Starting && !after_deny &&
      !(waiting(status_.state) && status_.source == Source::Heuristic)) {
    if (waiting(status_.state)) question_left(now, frame, events);
    return;
  }
  // An Esc that did not stop the work.
  if (cancelled_ && shows_work(text)) {
    cancelled_ = false;
    if (after_deny) set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
  }
  const auto tail = question_tail(text);
  const auto asking = asking_lines(tail);
  std::optional<Read> asked_now = read(frame);
  // Right after an answer the question may stand a moment while the program
  // draws around it: the very question drawn on is the answer's redraw to
  // come, unless it still stands once kAnswerTakenMs went by (the tick then
  // has it read again).
  if (answered_ && answered_->second && answered_question_ && asked_now && asked_now->question == *answered_question_ &&
      since(now, answered_ms_) < kAnswerTakenMs) {
    answered_->second = false;
  }
  const bool answered_quietly = answered_ && !answered_->second;

  const auto asks_nothing = [&] {
    answered_.reset();
    if (status_.source == Source::Heuristic && waiting(status_.state)) {
      // The question left the screen: the agent went back to work, stopped
      // at its prompt, or waits there.
      if (interrupted(text)) {
        set(State::Idle, std::string(host_wire::attention::kInterrupted), Source::Heuristic, 60, now, events);
      } else if (shows_work(text)) {
        set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
      } else {
        set(State::Idle, std::nullopt, Source::Heuristic, 50, now, events);
      }
    } else if (status_.state == State::Running && status_.source != Source::Hook &&
               (interrupted(text) || (cancelled_ && !shows_work(text)))) {
      // Its question denied, or Esc pressed: it waits at its prompt and
      // sends no word of it (no hook ends the turn). A small terminal may
      // have no room left for the line that says so.
      cancelled_ = false;
      set(State::Idle, std::string(host_wire::attention::kInterrupted), Source::Heuristic, 60, now, events);
    } else if (status_.state == State::Running && status_.source == Source::Heuristic && only_session_start_ &&
               !shows_work(text)) {
      // Its session started and no turn did: what it printed was its own
      // drawing (a welcome, a status line, a redraw), not work.
      set(State::Idle, std::nullopt, Source::Heuristic, 50, now, events);
    }
  };

  State state;
  std::string reason;
  std::optional<ChoicePrompt> choice;
  if (hook_review(text)) {
    if (answered_quietly) return;
    state = State::NeedsInput;
    reason = "Hooks need review";
  } else {
    if (idle_codex_composer(tail)) {
      // Codex at its prompt as it starts: ready, nothing drawn yet is work.
      if (status_.state == State::Running && status_.source == Source::Process && !shows_work(text)) {
        set(State::Idle, std::nullopt, Source::Heuristic, 50, now, events);
      }
      return asks_nothing();
    }
    // A prompt drawn as a choice or a dialog says what it asks by its
    // question and its options (a dialog's text may say "allow" without
    // asking for approval, a picker's Enter takes whichever option is
    // marked); else the words at the bottom.
    choice = choice_prompt(text);
    if (!choice) choice = known_question(text);
    const std::optional<State> asked = choice ? std::optional(choice->state) : classify(join_lines(asking));
    if (!asked) return asks_nothing();
    if (answered_quietly) return;
    state = *asked;
    reason = choice ? std::string(choice->question) : std::string(bare(asking_line(text, tail, asking)));
  }

  // The answered question, or it with the answer the terminal echoed after
  // it on the same line.
  if (answered_ && reason.starts_with(answered_->first)) {
    // Answered, and output came since: ask again only when the prompt is
    // plainly still the last thing on the screen, with nothing typed after it.
    bool still_there = choice || bare(tail.back()) == answered_->first;
    for (const auto line : tail) still_there = still_there || menu_option(line);
    if (!still_there) return;
  }
  answered_.reset();
  set(state, std::move(reason), Source::Heuristic, 60, now, events, std::move(asked_now));
}

void Tracker::in_screen_words(const Frame& frame, std::vector<Event>& events) {
  const Lines written = lines_of(frame);
  const std::string_view screen = written.text;
  auto drawn = choice_prompt(screen);
  if (!drawn) drawn = known_question(screen);
  if (!drawn) {
    // A list whose question a small terminal cut above its top: the
    // hook's words stand, and the record says what the screen draws.
    if (asks_now(screen)) {
      Status asked = status_;
      set(std::move(asked), events, read(frame));
    }
    return;
  }
  if (drawn->state != status_.state) return;
  Status asked = status_;
  asked.reason = std::move(drawn->question);
  set(std::move(asked), events, read(frame));
}

void Tracker::question_left(std::uint64_t now, const Frame& frame, std::vector<Event>& events) {
  const Lines written = lines_of(frame);
  const std::string_view screen = written.text;
  if (asks_now(screen)) {
    // Still asking: the question a hook told of is the one drawn, and one
    // drawn anew since is another.
    Status asked = status_;
    set(std::move(asked), events, read(frame));
    return;
  }
  if (interrupted(screen)) {
    set(State::Idle, std::string(host_wire::attention::kInterrupted), Source::Heuristic, 60, now, events);
  } else if (shows_work(screen)) {
    set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
  }
}

bool Tracker::service_trouble(std::uint64_t now, const Frame& frame, std::vector<Event>& events) {
  namespace hwa = host_wire::attention;
  const Lines written = lines_of(frame);
  const std::string_view screen = written.text;
  std::optional<std::string> limit;
  if (auto notice = find_limit_notice(screen)) {
    // A notice that was there before a turn began, and only climbed since,
    // is an old one: the limit it told of let that turn through. So is one
    // the screen showed already when the last prompt or answer was sent,
    // wherever the program has moved it since, and not drawn again: it
    // answers nothing sent after it. (A letter typed in the composer is no
    // turn: the limit stands.)
    const std::size_t row = notice->row < written.lines.size() ? written.lines[notice->row].row : 0;
    const std::vector<std::string_view> rows = lines(frame.text);
    const std::string_view first = row < rows.size() ? trim_end(rows[row]) : std::string_view();
    const auto shown_now =
        static_cast<std::size_t>(std::ranges::count_if(rows, [&](std::string_view r) { return trim_end(r) == first; }));
    const bool shown_before_the_key = !first.empty() && shown_now <= sent_mark_.shown_at_key(first);
    const bool old = (limit_passed_ && limit_below_ && notice->below >= *limit_below_) || shown_before_the_key;
    limit_below_ = notice->below;
    if (!old) {
      limit_passed_ = false;
      limit = std::string(limit_words(notice->text));
    }
  } else {
    limit_below_.reset();
    limit_passed_ = false;
  }
  std::optional<RetryNotice> retry;
  if (!limit && (status_.state == State::Running || hwa::reason_after(status_, hwa::kUsageLimit))) {
    retry = retry_notice(screen);
  }
  if (retry && retry->limit) limit = std::move(retry->words);
  if (limit) {
    set(State::NeedsInput, hwa::reason_with(hwa::kUsageLimit, *limit), Source::Heuristic, 60, now, events);
    return true;
  }
  if (retry) {
    set(State::Running, hwa::reason_with(hwa::kRetrying, retry->words), Source::Heuristic, 60, now, events);
    return true;
  }
  // What the screen said of the service stands no more: the call went
  // through, or the agent gave up and waits at its prompt.
  if (hwa::reason_after(status_, hwa::kRetrying)) set(State::Running, std::nullopt, Source::Heuristic, 60, now, events);
  if (hwa::reason_after(status_, hwa::kUsageLimit)) set(State::Idle, std::nullopt, Source::Heuristic, 50, now, events);
  return false;
}

void Tracker::on_tick(std::uint64_t now, std::vector<Event>& events) {
  // An answer the program drew nothing for: read the screen again, which
  // asks once more if the question still stands.
  if (answered_ && !answered_->second && (status_.state == State::Running || denied()) &&
      since(now, answered_ms_) >= kAnswerTakenMs) {
    answered_->second = true;
    screen_read_ = false;
  }
  // A change of a question whose time to show it moves by itself ran out:
  // read again, which tells it another question.
  if (changing_since_ && since(now, *changing_since_) >= kChangeSettleMs) screen_read_ = false;
  // Quiet since the output and since the last answer: an answer the
  // program draws nothing for (a choice that failed, the dialog left as it
  // was) is no turn that ended.
  const std::uint64_t quiet = since(now, std::max(last_output_ms_, answered_ms_));
  if (kind_ == Kind::AgentHooks && !hooked_ && output_seen_ && since(now, created_ms_) >= kHookTimeoutMs) {
    kind_ = Kind::Agent;
    screen_read_ = false;
    if (status_.state == State::Starting) {
      set(State::Running, "no hook events; watching the screen", Source::Heuristic, 50, now, events);
    }
  }
  if (quiet < kQuietMs || status_.state != State::Running) return;
  if (kind_ != Kind::Agent && status_.source != Source::Heuristic) return;
  if (auto saved = std::exchange(saved_, std::nullopt)) {
    set(saved->state, std::move(saved->reason), Source::Heuristic, 50, saved->since_ms, events);
  } else {
    set(State::Idle, std::nullopt, Source::Heuristic, 40, now, events);
  }
}

void Tracker::on_exit(std::uint64_t now, const observe::Exit& e, std::vector<Event>& events) {
  if (e.success || e.stopped) {
    set(State::Exited, std::nullopt, Source::Process, 100, now, events);
  } else {
    set(State::Failed, "exited with code " + std::to_string(e.code), Source::Process, 100, now, events);
  }
}

}  // namespace attention
