// The attention side of a terminal: what its tracker is fed, the record file
// of it, the tick's pass over the terminal, its ready prompt and the submit
// watch of Codex and Gemini CLI.
#include "attention/screen_rules.h"
#include "attention/transcript.h"
#include "diag/logging.h"
#include "korvaled/terminals/terminal.h"
#include "platform/sys/time.h"

namespace korvaled::terminals {

namespace {

constexpr std::string_view kTarget = "korvaled::terminals";
// The record file gets the screen once output has paused this long.
constexpr std::uint64_t kSettledViewMs = 1'000;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

void Terminal::set_kind(AttentionKind kind) {
  std::lock_guard lock(tracker_mutex_);
  if (tracker_.kind() != kind && record_) {
    record_->append(::attention::transcript::kind_change_line(sys::now_ms(), kind));
  }
  tracker_.set_kind(kind);
}

AttentionKind Terminal::kind() {
  std::lock_guard lock(tracker_mutex_);
  return tracker_.kind();
}

::attention::Status Terminal::attention_status() {
  std::lock_guard lock(tracker_mutex_);
  return tracker_.status();
}

void Terminal::see(std::uint64_t now, const ::attention::Observation& observation,
                   std::vector<::attention::Event>& events) {
  if (record_) {
    if (auto line = ::attention::transcript::observation_line(now, observation)) {
      record_->append(*line);
      std::lock_guard lock(view_mutex_);
      if (std::holds_alternative<::attention::observe::Output>(observation)) {
        view_.output_ms = now;
        view_.recorded = false;
      } else if (const auto* screen = std::get_if<::attention::observe::Screen>(&observation)) {
        view_.text.assign(screen->text);
      }
    }
  }
  if (std::holds_alternative<::attention::observe::Output>(observation)) {
    prompt_drawn(now);
  } else if (const auto* hook = std::get_if<::attention::observe::Hook>(&observation);
             (hook && hook->kind == "SessionStart") ||
             std::holds_alternative<::attention::observe::Exit>(observation)) {
    // The program started again (its session anew), or ended.
    prompt_reset(now);
  }
  auto seen = tracker_.observe(now, observation);
  std::move(seen.begin(), seen.end(), std::back_inserter(events));
}

void Terminal::attend_with(
    const std::function<void(std::uint64_t now, std::vector<::attention::Event>& events)>& step) {
  std::vector<::attention::Event> events;
  {
    std::lock_guard lock(tracker_mutex_);
    step(sys::now_ms(), events);
  }
  {
    std::lock_guard lock(watch_mutex_);
    if (watch_ && std::any_of(events.begin(), events.end(),
                              [&](const ::attention::Event& e) { return ::attention::ends_watch(*watch_, e); })) {
      watch_.reset();
    }
  }
  tell(std::move(events));
}

void Terminal::tell(std::vector<::attention::Event> events) {
  // One lock from the reading to the hand-over, so that what subscribers
  // heard last is the latest reading.
  std::lock_guard lock(told_mutex_);
  const bool ready = at_ready_prompt(sys::now_ms());
  bool told = false;
  for (auto& event : events) {
    if (auto* changed = std::get_if<::attention::event::StatusChanged>(&event)) {
      changed->status.ready = ready;
      told = true;
    }
  }
  if (!told && ready != told_ready_) {
    ::attention::Status status = attention_status();
    status.ready = ready;
    events.emplace_back(::attention::event::StatusChanged{std::move(status)});
    told = true;
  }
  if (told) told_ready_ = ready;
  hub_->publish(peer_id_, std::move(events));
}

::attention::Status Terminal::told_status() {
  std::lock_guard lock(told_mutex_);
  ::attention::Status status = attention_status();
  status.ready = told_ready_;
  return status;
}

void Terminal::attend(std::span<const ::attention::Observation> observations) {
  attend_with([&](std::uint64_t now, std::vector<::attention::Event>& events) {
    for (const auto& o : observations) see(now, o, events);
  });
}

void Terminal::tell_status() {
  attend_with([&](std::uint64_t, std::vector<::attention::Event>& events) {
    events.emplace_back(::attention::event::StatusChanged{tracker_.status()});
  });
}

void Terminal::succeeded_by(std::weak_ptr<Terminal> successor) {
  std::lock_guard lock(successor_mutex_);
  successor_ = std::move(successor);
}

void Terminal::attention_tick(std::uint64_t now_ms) {
  confirm_submit(now_ms);
  attend_with([&](std::uint64_t now, std::vector<::attention::Event>& events) {
    if (tracker_.wants_screen(now)) {
      const term::TerminalModel::Frame frame = screen_frame();
      see(now, ::attention::observe::Screen{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows},
          events);
    }
    // The clock is never written to the record.
    auto ticked = tracker_.observe(now, ::attention::observe::Tick{});
    std::move(ticked.begin(), ticked.end(), std::back_inserter(events));
  });
  read_prompt(now_ms);
  // A prompt that has come to stand, or no longer does.
  tell({});
  record_view(now_ms);
}

void Terminal::prompt_drawn(std::uint64_t now) {
  std::lock_guard lock(ready_mutex_);
  readiness_.drawn(now);
}

void Terminal::prompt_reset(std::uint64_t now) {
  std::lock_guard lock(ready_mutex_);
  readiness_.reset(now);
}

void Terminal::read_prompt(std::uint64_t now) {
  const ::attention::Status status = attention_status();
  {
    std::lock_guard lock(ready_mutex_);
    // Without a composer to read, the tracker's state tells it too.
    if (!composer_ && status.state != prompt_read_state_) readiness_.read_again();
    if (!readiness_.wants_screen(now)) return;
  }
  const std::string screen = screen_text();
  bool at_prompt = false;
  if (composer_) {
    at_prompt = ::attention::shows_ready_prompt(*composer_, screen);
  } else {
    // A program whose composer is not known: idle as the tracker reads it,
    // and nothing on its screen asks.
    at_prompt = (status.state == ::attention::State::Idle || status.state == ::attention::State::TurnDone) &&
                !::attention::asks_now(screen);
  }
  std::lock_guard lock(ready_mutex_);
  // Something happened while the screen was read: the next tick reads again.
  if (!readiness_.wants_screen(now)) return;
  readiness_.seen(now, at_prompt, screen);
  prompt_read_state_ = status.state;
}

std::optional<std::uint64_t> Terminal::ready_since() {
  namespace hwa = host_wire::attention;
  // Output the model has not taken yet: the screen is not what it drew.
  if (received_bytes_.load(std::memory_order_acquire) != fed_bytes_.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  // Its own word that it works or asks stands over a screen that looks ready.
  const ::attention::Status status = attention_status();
  const bool by_its_word = status.source == hwa::Source::Hook || status.source == hwa::Source::Notification;
  if (by_its_word && (status.state == hwa::State::Running || status.state == hwa::State::NeedsInput ||
                      status.state == hwa::State::NeedsApproval)) {
    return std::nullopt;
  }
  if (status.state == hwa::State::Exited || status.state == hwa::State::Failed) return std::nullopt;
  {
    std::lock_guard lock(watch_mutex_);
    if (watch_) return std::nullopt;
  }
  std::lock_guard lock(ready_mutex_);
  return readiness_.since();
}

bool Terminal::at_ready_prompt(std::uint64_t now) { return host_wire::attention::steady_prompt(ready_since(), now); }

void Terminal::record_view(std::uint64_t now) {
  if (!record_) return;
  std::lock_guard lock(view_mutex_);
  if (view_.recorded || since(now, view_.output_ms) < kSettledViewMs) return;
  view_.recorded = true;
  std::string screen = screen_text();
  if (screen == view_.text) return;
  record_->append(::attention::transcript::view_line(now, screen));
  view_.text = std::move(screen);
}

std::optional<::attention::SubmitWatch> Terminal::arm_watch(std::span<const std::uint8_t> bytes) {
  const auto composer = ::attention::composer_of(agent_.value_or(std::string()));
  if (!composer) return std::nullopt;
  auto armed = ::attention::SubmitWatch::arm(bytes, screen_text(), sys::now_ms(), *composer);
  if (!armed) {
    diag::info(kTarget, "composer not empty at submit; no watch",
               {{"terminal", id_}, {"peer", peer_id_}, {"agent", *agent_}});
  }
  return armed;
}

void Terminal::confirm_submit(std::uint64_t now) {
  bool long_prompt = false;
  int enters_left = 0;
  {
    std::unique_lock lock(watch_mutex_);
    if (!watch_) return;
    switch (::attention::check_watch(*watch_, now, last_output_ms())) {
      case ::attention::WatchStep::Wait:
        return;
      case ::attention::WatchStep::GiveUp:
        diag::info(
            kTarget, "screen never went quiet after a submit; no Enter",
            {{"terminal", id_}, {"peer", peer_id_}, {"agent", agent_.value_or("")}, {"long", watch_->long_prompt}});
        watch_.reset();
        return;
      case ::attention::WatchStep::Decide:
        break;
    }
    // Whatever follows, this watch has ended; an Enter sent may start the
    // next one.
    const ::attention::SubmitWatch watch = std::move(*watch_);
    watch_.reset();
    long_prompt = watch.long_prompt;
    const std::string screen = screen_text();
    const ::attention::Status status = attention_status();
    if (!::attention::may_resubmit(screen, status, watch, true)) {
      diag::debug(kTarget, "submit watch ended; no Enter", {{"terminal", id_}});
      return;
    }
    pty::PtySession* session = pty();
    if (session == nullptr || !session->enqueue({13}, false)) return;
    watch_ = watch.after_enter(now);
    enters_left = watch.enters_left - 1;
  }
  diag::warn(kTarget, "the agent kept the prompt in its composer; Enter sent again",
             {{"terminal", id_},
              {"peer", peer_id_},
              {"agent", agent_.value_or("")},
              {"long", long_prompt},
              {"enters_left", enters_left}});
  const ::attention::Observation answered = ::attention::observe::Answer{};
  attend(std::span(&answered, 1));
}

}  // namespace korvaled::terminals
