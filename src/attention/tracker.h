#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "attention/frame.h"
#include "attention/input_mark.h"
#include "attention/live_cells.h"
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
// A question changed where nothing was seen moving keeps its id this long,
// time for the change to show that it moves by itself (a counter's next
// tick); the desk and the phone meanwhile answer only what they showed.
// Then it is another question.
inline constexpr std::uint64_t kChangeSettleMs = 3'000;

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
// A frame of the screen (term::TerminalModel::screen_frame): its text, and
// where the terminal has them, the rows it wrapped, how far the screen
// has scrolled and its size.
struct Screen {
  std::string_view text;
  std::span<const std::uint16_t> wrapped = {};
  std::int64_t shift = 0;
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  Frame frame() const { return Frame{text, wrapped, shift, columns, rows}; }
};
// Something was typed into the terminal (by a person or by Korvale): the
// screen as it stood then. What the program writes after it is new.
struct Typed {
  Screen screen;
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
                                 observe::Exit, observe::Typed>;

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
  // A frame as the tracker keeps it: its own copy.
  struct KeptFrame {
    std::string text;
    std::vector<std::uint16_t> wrapped;
    std::int64_t shift = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    static KeptFrame of(const Frame& frame);
    Frame view() const { return Frame{text, wrapped, shift, columns, rows}; }
  };
  // A question read off a frame, with what it was read with: read again
  // with what is known to move by itself now, it tells whether a change
  // since was the screen asking something else.
  struct Read {
    Question question;
    KeptFrame frame;
    std::optional<std::size_t> written_top;
    std::optional<std::pair<std::size_t, std::size_t>> answered;
  };
  // The question the frame asks, as the host reads it; nothing when it asks
  // none.
  std::optional<Read> read(const Frame& frame) const;
  // The question read again with the cells live now.
  Question reread(const Read& r) const;

  // `asked` is the question a screen read shows; nothing for a status from
  // anything else.
  void set(Status status, std::vector<Event>& events, std::optional<Read> asked = std::nullopt);
  void set(State state, std::optional<std::string> reason, Source source, std::uint8_t confidence,
           std::uint64_t since_ms, std::vector<Event>& events, std::optional<Read> asked = std::nullopt);
  // The question read now is the one asked before: the same words and
  // options, or the same drawn anew after the person's own key or resize.
  bool same_question(const Question& before, const Question& now) const;
  // Whether the question read now is the one its id names: the same, or
  // changed only where something moves by itself (a change is given
  // kChangeSettleMs to show that it moves by itself before it is taken for
  // another question).
  bool names_the_same(const Read& now);
  std::string new_prompt_id();
  bool fresh(std::uint64_t now_ms) const;
  bool from_hook_within(std::uint64_t now_ms, std::uint64_t window_ms) const;
  bool from_notification_within(std::uint64_t now_ms, std::uint64_t window_ms) const;
  void answer(std::uint64_t now_ms, std::vector<Event>& events, bool cancel);
  // A Deny stopped the agent, and nothing since showed it at work.
  bool denied() const;
  // The question a hook told of left the screen: the agent went back to
  // work, or stopped at its prompt.
  void question_left(std::uint64_t now_ms, const Frame& frame, std::vector<Event>& events);
  // The question a hook or a notification told of, in the words its screen
  // draws it with, when the screen shows it: the same question, its id
  // kept, unless the screen draws another since it was read.
  void in_screen_words(const Frame& frame, std::vector<Event>& events);
  // A frame: what moves by itself learned from it, and whether its screen,
  // apart from that, has stood long enough to be read.
  bool settled(std::uint64_t now, const Frame& frame);

  void on_output(std::uint64_t now, const observe::Output& o, std::vector<Event>& events);
  void on_hook(std::uint64_t now, const observe::Hook& h, std::vector<Event>& events);
  void on_notify(std::uint64_t now, const observe::Notify& n, std::vector<Event>& events);
  void on_screen(std::uint64_t now, const observe::Screen& s, std::vector<Event>& events);
  void on_tick(std::uint64_t now, std::vector<Event>& events);
  void on_exit(std::uint64_t now, const observe::Exit& e, std::vector<Event>& events);
  // The usage limit or the failing call a screen shows; true when it set
  // the status from it.
  bool service_trouble(std::uint64_t now, const Frame& frame, std::vector<Event>& events);

  Status status_;
  std::uint64_t now_ = 0;  // the time of the observation at hand
  // What moves by itself on the screen, the live cells of the last frame,
  // and the screen apart from them with since when it has stood so.
  LiveCells live_cells_;
  std::vector<LiveSpan> live_;
  std::int64_t masked_shift_ = 0;  // the last frame's shift
  std::string masked_screen_;
  std::uint64_t stable_ms_ = 0;
  std::uint64_t drawn_ms_;  // the last output or resize
  bool frame_due_ = false;  // output came since the last frame
  std::uint64_t due_ms_ = 0;  // the first output since the last frame
  // The last key or resize: what changes soon after answers it.
  std::optional<std::uint64_t> provoked_ms_;
  // The screen as it stood at the last key typed: a question drawn without
  // a dialog is what was written since.
  InputMark mark_;
  // The same at the last answer or prompt sent: a limit notice shown then
  // let that turn through.
  InputMark sent_mark_;
  // The question the current id names, and since when the screen has
  // asked otherwise, if it has.
  std::optional<Read> named_;
  std::optional<std::uint64_t> changing_since_;
  // The rows of the question last answered, where they stood: while they
  // are drawn unchanged, no later question reaches over them.
  struct Drawn {
    std::int64_t place = 0;  // row + shift of its first row
    std::vector<std::string> rows;
  };
  std::optional<Drawn> answered_rows_;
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
