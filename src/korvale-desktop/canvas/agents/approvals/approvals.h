#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion_wire/records.h"
#include "host_wire/attention.h"
#include "korvale-desktop/canvas/agents/approvals/shown_questions.h"
#include "korvale-desktop/canvas/agents/approvals/waiting.h"
#include "korvale-desktop/canvas/agents/away/journal_lines.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "platform/sys/channel.h"

// The terminals that wait for the user and answering their questions as the
// host read them (approvals.cpp, the keys in answer_keys.h, the words of a
// refusal in refusals.cpp, what goes on after a press in settle.cpp), from
// the desk or from a paired device (companion_tick.cpp). The host reads a
// question once and hands it on as a record (its rows, what moves by
// itself in them, its words, options and what answers it); the list, the
// keys and the phone act on that record, and nothing here reads a screen
// with rules of its own. An answer goes only while the host still asks
// that very question and the desk's screen shows it: a press at the desk
// once every row of it has stood unchanged in the desk's frames long
// enough to be read (shown_questions.h), a device's once what it was shown
// is what is asked, what moves by itself aside. UI thread only.
//
//   approvals.frame(now);  // each frame, before the list is drawn
//   for (const Waiting& w : approvals.waiting()) if (w.answerable) offer(w.node, *w.prompt);
//   auto answered = approvals.answer(node, prompt, /*approve=*/true, pressed_at);  // the agent's name, or why not
namespace korvale_desktop::canvas::agents::approvals {

using model::NodeId;
using Clock = std::chrono::steady_clock;

// A device's answer waits at most this long for what it was shown and what
// is asked to agree: time for the host to learn that what changed moves by
// itself, or to call it another question (attention::kChangeSettleMs).
inline constexpr std::chrono::milliseconds kHoldDeviceAnswer{4'500};

// Why an answer typed nothing; `words` says it to people.
struct Refusal {
  enum class Why : std::uint8_t {
    NotOnCanvas,  // no such node on the open canvas
    NotOpenHere,  // its terminal is not open here
    // The question named is not the one asked now: answered from here,
    // never asked while this desktop ran, replaced by another question,
    // asked again in the same words (a new question to answer), or no
    // longer asked (answered in its terminal).
    AnsweredHere,
    Unknown,
    Replaced,
    AskedAgain,
    Gone,
    // The question the screen asks changed just now: it is not the one the
    // host read, or it has not stood in the desk's frames long enough to be
    // read before the press.
    JustChanged,
    NoKeys,  // the record names no option that answers it
    // A press while the screen is being drawn: it is judged once the
    // drawing settles (settle), and said then; nothing to say yet.
    Held,
  };
  Why why;
  std::string title;   // the agent's, where known
  // NoKeys: why there are none; JustChanged: how it changed; Replaced:
  // what it asks now that it did not (its action or an option, as drawn).
  std::string detail;
  // Words that are true in each case ("That question was already answered"
  // only for one answered from here, "another question" only for one that
  // asks something else).
  std::string words() const;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The answered agent's name, or why nothing was typed.
using Answer = std::expected<std::string, Refusal>;

class Approvals {
 public:
  Approvals(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes);

  // ---- the desk (approvals.cpp)
  // A frame drawn at `now`: what each agent's screen asks in it, and since
  // when (a press answers only a question that stood there).
  void frame(Clock::time_point now);
  // The terminals waiting for the user, sorted; their states read afresh
  // on every call (each frame), whether each approval can be answered
  // worked out once per status.
  std::vector<Waiting> waiting() const;
  // Answers, for a press at `pressed_at`, the first answerable question:
  // the one `shown` names (the node and the question's id as the list
  // showed it) or else the first one now; says what it did or why it did
  // nothing.
  void answer_first(bool approve, std::optional<std::pair<NodeId, std::string>> shown, Clock::time_point pressed_at);
  // Answers the node's question `prompt`: the option its screen draws for
  // approving (or denying) chosen and confirmed. Refused, typing nothing,
  // when the host no longer asks that very question, the screen asks
  // another than the host read or does not show which option answers it;
  // for a press at the desk (`pressed_at`; none for a paired device, whose
  // answer names the question by its item) also when the question has not
  // stood unchanged in the desk's frames for kReadBeforePress before it;
  // a press while the screen is being drawn is held until it settles
  // (Refusal::Why::Held), then typed or refused, and said (settle).
  Answer answer(NodeId node, const std::optional<std::string>& prompt, bool approve,
                std::optional<Clock::time_point> pressed_at);
  // The node's live screen's rows, when its terminal is shown here.
  std::optional<std::vector<std::string>> rows_of(NodeId node) const;
  // Goes on with the presses held while a screen was drawn, and with the
  // answers whose option a small terminal hides: the cursor was moved one
  // option, and once the screen shows where it went the answer is picked
  // again (another step, or the keys that answer). When to come back,
  // while one goes on.
  std::optional<Clock::duration> settle(Clock::time_point now);

  // ---- the companion (companion_tick.cpp)
  // The heartbeat's companion step: the recent lines refreshed from the
  // home host's journal (at most every 30 s, while a device is online), the
  // canvas's snapshot handed to the companion's tick, and what the devices
  // asked carried out. Nothing without a companion.
  void companion_tick(Clock::time_point now, const std::shared_ptr<cloud::companion::Shared>& companion);
  // The journal entries that belong to this canvas's terminal nodes, worded.
  std::vector<away::RecentLine> recent_lines(std::span<const host_wire::attention::JournalEntry> entries) const;

 private:
  // What the list and a device show of a waiting terminal: the kind's
  // words, and for a question the host read, the question from its line
  // that asks on (what moves in it as it stands on the desk's screen), its
  // options last for a device, cut at `chars`.
  std::string question_label(NodeId node, const host_wire::attention::Status& status, std::string_view kind,
                             std::size_t chars, bool with_options) const;
  // A device's words for a waiting terminal: the list's, with the question
  // whole and its options for one that asks.
  std::string device_reason(const Waiting& waiting) const;
  // A device's command carried out, or why not, in the words it is told.
  std::string companion_approve(const cloud::companion::Command& command);
  std::string companion_deny(const cloud::companion::Command& command);
  std::string companion_prompt(const cloud::companion::Command& command);
  // The terminal a prompt names: by its agent's id, or by the item of a
  // question it waits on (a needs-you record names its question, not the
  // agent alone); none when it is not on the open canvas.
  const model::StoredNode* prompted_terminal(std::string_view agent) const;
  // Answers the question `item` names, while its agent asks it and it is
  // what the devices were shown under that item; none while that is not
  // known yet (the answer is held and told later).
  std::optional<std::string> companion_answer(const std::string& item, bool approve);
  // Goes on with the devices' answers held while what they were shown and
  // what is asked differed: typed, refused, or held on, and told.
  void settle_device_answers(Clock::time_point now, cloud::companion::Shared& shared);
  // A device's answer held past kHoldDeviceAnswer: why nothing was typed.
  std::string held_too_long(const std::string& item);

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;

  // What the devices were shown under each item (its records, or the
  // words of a question told without one), newest last.
  struct Shown {
    std::optional<host_wire::attention::Asked> asked;
    std::optional<std::string> reason;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::map<std::string, std::vector<Shown>> shown_to_devices_;
  void remember_shown(const std::string& item, const host_wire::attention::Status& status);
  // A device's answer held, and where its word goes once it is judged.
  struct HeldAnswer {
    std::string item;
    bool approve = true;
    std::string pairing;
    std::optional<std::string> sender;
    Clock::time_point since;
  };
  std::vector<HeldAnswer> held_answers_;
  // The questions answered from here (terminal, question id), newest last:
  // a second answer to one (a double press, two frames from the phone in one
  // tick) before the host has heard the first would land on whatever the
  // screen shows next.
  std::deque<std::pair<std::string, std::string>> answered_;
  void remember_answered(std::pair<std::string, std::string> question);
  // The questions the host has asked of the canvas's terminals while this
  // desktop ran (terminal, question id, what it asks), newest last: what a
  // refused answer is told depends on whether its question was ever asked
  // here, and whether the one asked now asks the same.
  struct Asked {
    std::string peer;
    std::string prompt;
    std::optional<std::string> question;
    std::optional<std::string> reason;  // its words, where the host read no question
    std::optional<host_wire::attention::Asked> asked;  // the question whole, as first read
  };
  mutable std::deque<Asked> asked_;
  void remember_asked(const std::string& peer, const host_wire::attention::Status& status) const;
  // What each agent's screen asked in the desk's frames, and the presses
  // held while a screen was drawn.
  ShownQuestions shown_;
  struct HeldPress {
    NodeId node;
    std::string prompt;
    bool approve = true;
    Clock::time_point pressed_at;
  };
  std::vector<HeldPress> held_;
  // The answer judged at `now`: answer()'s, for a press judged later too.
  // A device's answer (no `pressed_at`) names what it was shown: `shown`.
  Answer decide(NodeId node, const std::optional<std::string>& prompt, bool approve,
                std::optional<Clock::time_point> pressed_at, Clock::time_point now,
                const std::vector<Shown>* shown = nullptr);
  // Whether a device that was shown `shown` under the question's item was
  // shown the question asked now, what moves by itself aside; the first
  // thing it says otherwise when not.
  static std::optional<std::string> differs_from_shown(const std::vector<Shown>& shown,
                                                       const host_wire::attention::Status& status);
  // What a press that answered, or typed nothing, tells the desk.
  void tell(bool approve, const Answer& answered);
  // Why an answer to the terminal's question `prompt`, of the agent
  // `title`, types nothing.
  Refusal not_asked(const std::string& peer, const std::string& prompt,
                    const std::optional<host_wire::attention::Status>& status, std::string title) const;

  // An answer that walks the cursor through a list a small terminal cuts:
  // the options it has had the cursor on, the way it goes, and the
  // question as the host had read it when the last step went.
  struct Walk {
    NodeId node;
    std::string prompt;
    bool approve = true;
    bool down = true;
    bool turned = false;
    int steps = 0;
    std::vector<std::string> seen;
    host_wire::attention::Asked asked;
    Clock::time_point sent;
  };
  std::vector<Walk> walks_;

  // The companion: the journal asked for its recent lines, and those
  // lines, newest first.
  struct Companion {
    std::optional<Clock::time_point> fetched;
    std::optional<sys::OneShot<machines::terminal_hub::Outcome<std::vector<host_wire::attention::JournalEntry>>>> asked;
    std::vector<companion_wire::RecentLine> recent;
  } companion_;
};

}  // namespace korvale_desktop::canvas::agents::approvals
