#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "attention/prompts.h"
#include "attention/question.h"
#include "host_wire/attention.h"

// The attention state machine of one terminal. It is fed observations
// (output, a person's answer or key, a hook event, a notification, the bell,
// the screen, the clock, the exit) with the time they were made, and keeps
// the terminal's status: state, reason, source, confidence, since when.
// Sources are weighed: a hook event is the agent's own word and wins over
// the screen for a while, a notification comes next, output and screen text
// are guesses that correct a stale status once the others went quiet, and an
// exit is final.
//
//   attention::Tracker tracker(attention::Kind::Agent, now);
//   auto events = tracker.observe(now, attention::observe::Output{.bytes = 512});
//   // events: one Status event, running
//
// Not synchronised: the terminal holds it under a lock. Time is the
// caller's (milliseconds since the Unix epoch); every difference saturates
// at 0, so a clock that steps back changes nothing.
namespace attention {

// How often the host's attention tick passes over its terminals, and how
// long after the output the tracker noted it reads the screen: a prompt
// that settled is flagged within half a second, which leaves room on a
// loaded machine.
inline constexpr std::uint64_t kTickMs = 150;
inline constexpr std::uint64_t kScreenSettleMs = 300;

using host_wire::attention::Source;
using host_wire::attention::State;
using host_wire::attention::Status;

// What runs in the terminal.
enum class Kind {
  Agent,       // an agent read from its screen and output
  AgentHooks,  // an agent that reports through hook events
  Shell,       // no agent: output and screen mean nothing
};

namespace observe {
struct Output {
  std::uint64_t bytes = 0;  // one chunk of program output
};
struct Hook {
  std::string_view kind;     // the hook event's name
  std::string_view payload;  // the JSON it posted
};
struct Notify {
  std::optional<std::string_view> title;
  std::string_view body;
};
struct Bell {};
// A person sent a line or confirmed; or pressed Esc alone, which cancels
// the question asked or stops the turn at work.
struct Answer {
  bool cancel = false;
};
struct Key {};  // a person pressed one key that may answer a prompt
struct Move {};  // a person moved the cursor (an arrow key, a page key)
struct Resize {};  // the terminal was given another size: its program redraws
struct Screen {
  std::string_view text;  // term::TerminalModel::screen_text
};
struct Tick {};
struct Exit {
  bool success = false;
  std::uint32_t code = 0;
  // The program ended because it was asked to stop (its terminal was
  // closed), whatever it exited with: an end, not a failure.
  bool stopped = false;
};
}  // namespace observe

// Observations borrow their texts; the tracker copies what it keeps.
using Observation = std::variant<observe::Output, observe::Hook, observe::Notify, observe::Bell, observe::Answer,
                                 observe::Key, observe::Move, observe::Resize, observe::Screen, observe::Tick,
                                 observe::Exit>;

namespace event {
using host_wire::attention::event::Bell;
using host_wire::attention::event::Session;
using host_wire::attention::event::StatusChanged;
// A prompt was submitted (from a hook); what kind of bridge text it was.
struct Prompt {
  std::optional<PromptKind> kind;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};
}  // namespace event

// What one observation caused, in order: a session before a prompt before a
// status.
using Event = std::variant<event::StatusChanged, event::Bell, event::Session, event::Prompt>;

class Tracker {
 public:
  Tracker(Kind kind, std::uint64_t now_ms);

  std::vector<Event> observe(std::uint64_t now_ms, const Observation& observation);

  // The tick should read the screen now: output came since the last screen,
  // kScreenSettleMs have passed since the output the tracker last took note of,
  // and the agent is in a state the screen can correct (starting included:
  // first questions come before any hook).
  bool wants_screen(std::uint64_t now_ms) const;

  const Status& status() const { return status_; }
  Kind kind() const { return kind_; }
  // An agent that has already reported turn activity by hooks stays an
  // agent with hooks.
  void set_kind(Kind kind);

 private:
  // `asked` is the question a screen read shows (asked_question); nothing
  // for a status from anything else.
  void set(Status status, std::vector<Event>& events, std::optional<Question> asked = std::nullopt);
  void set(State state, std::optional<std::string> reason, Source source, std::uint8_t confidence,
           std::uint64_t since_ms, std::vector<Event>& events, std::optional<Question> asked = std::nullopt);
  // The question read now is the one asked before: the same words and
  // options, or the same drawn anew after the person's own key or resize.
  bool same_question(const Question& before, const Question& now) const;
  std::string new_prompt_id();
  bool fresh(std::uint64_t now_ms) const;
  bool from_hook_within(std::uint64_t now_ms, std::uint64_t window_ms) const;
  bool from_notification_within(std::uint64_t now_ms, std::uint64_t window_ms) const;
  void answer(std::uint64_t now_ms, std::vector<Event>& events, bool cancel);
  // A Deny stopped the agent, and nothing since showed it at work.
  bool denied() const;
  // The question a hook told of left the screen: the agent went back to
  // work, or stopped at its prompt.
  void question_left(std::uint64_t now_ms, std::string_view screen, std::vector<Event>& events);
  // The question a hook or a notification told of, in the words its screen
  // draws it with, when the screen shows it: the same question, its id
  // kept, unless the screen draws another since it was read.
  void in_screen_words(std::string_view screen, std::vector<Event>& events);

  void on_output(std::uint64_t now, const observe::Output& o, std::vector<Event>& events);
  void on_hook(std::uint64_t now, const observe::Hook& h, std::vector<Event>& events);
  void on_notify(std::uint64_t now, const observe::Notify& n, std::vector<Event>& events);
  void on_screen(std::uint64_t now, const observe::Screen& s, std::vector<Event>& events);
  void on_tick(std::uint64_t now, std::vector<Event>& events);
  void on_exit(std::uint64_t now, const observe::Exit& e, std::vector<Event>& events);
  // The usage limit or the failing call a screen shows; true when it set
  // the status from it.
  bool service_trouble(std::uint64_t now, std::string_view screen, std::vector<Event>& events);

  Status status_;
  // The question when the screen last showed it, and when a person last
  // moved its cursor or resized its terminal: a list the next screen shows
  // scrolled, or the words wrapped anew, soon after, is still that question
  // (moved_ and resized_ while that screen is read).
  std::optional<Question> asked_;
  std::optional<std::uint64_t> moved_ms_;
  std::optional<std::uint64_t> resized_ms_;
  bool moved_ = false;
  bool resized_ = false;
  // Names questions only when the kernel gives no random bytes: a count,
  // with the tracker's creation time and random tag.
  std::uint64_t prompts_ = 0;
  std::string tag_;
  bool notifying_ = false;  // the status being set is a Notification hook's
  std::optional<std::string> session_;
  // The reason of the prompt a person last answered, and whether output
  // came since: the screen does not raise that prompt again right away,
  // only once the program drew something or kAnswerTakenMs went by.
  std::optional<std::pair<std::string, bool>> answered_;
  std::uint64_t answered_ms_ = 0;
  // The question that answer answered, as the screen showed it: drawn on,
  // unchanged, right after the answer, it is the answer's redraw to come,
  // not the question asked again.
  std::optional<Question> answered_question_;
  // The last answer was Esc: once the screen shows no work, the agent was
  // interrupted, whether or not the lines that say so still fit on it.
  bool cancelled_ = false;
  // The user answered a question and no hook came since: a notification
  // of a wait that comes now tells of that question.
  bool answered_unheard_ = false;
  // A usage-limit notice on the screen: how many lines with words were
  // under it when last read, and whether a turn began since it came (it is
  // an old one then, until a notice stands lower than it did).
  std::optional<std::size_t> limit_below_;
  bool limit_passed_ = false;
  // A turn-done status set aside while output looked like work again.
  std::optional<Status> saved_;
  std::uint64_t last_output_ms_;
  std::uint64_t active_ms_;  // the last output that passed the burst gate
  std::uint64_t burst_start_ms_;
  std::uint64_t burst_bytes_ = 0;
  std::uint64_t created_ms_;
  bool screen_read_ = true;  // no screen before the first output
  bool output_seen_ = false;
  bool hooked_ = false;
  bool hooks_seen_ = false;  // a hook showed turn activity
  // The only hook so far is the session's start: a program that sends it
  // before its first questions (a folder to trust) shows them on screen
  // alone.
  bool only_session_start_ = false;
  Kind kind_;
};

}  // namespace attention
