#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge_core/federation.h"
#include "bridge_core/host.h"
#include "bridge_core/machine_notes.h"
#include "bridge_core/outcome.h"
#include "bridge_core/peers/peers.h"
#include "bridge_core/tasks/task_book.h"
#include "bridge_core/typing/typing.h"
#include "bridge_wire/standing.h"

// What happens to a task once it is sent: it is typed in or held, its
// recipient takes it and reports, its sender waits for the result, cancels
// it or has it replaced, and the tick fails what can no longer finish.
namespace bridge_core {

class TaskFlow {
 public:
  TaskFlow(const Peers& peers, TaskBook& book, Typing& typing, const MachineNotes& notes)
      : peers_(peers), book_(book), typing_(typing), notes_(notes) {}
  TaskFlow(const TaskFlow&) = delete;
  TaskFlow& operator=(const TaskFlow&) = delete;

  // ---- sending (send.cpp) ---------------------------------------------------

  struct Links {
    std::optional<std::string> rework_of;
    std::optional<std::string> replaces;
  };
  Outcome send_task(BridgeHost& host, uint64_t sender, std::string_view recipient, const std::string& prompt,
                    const std::optional<std::string>& key, const std::optional<bw::TaskContract>& contract,
                    const Links& links);
  // A free connected agent of the recipient's role to take its task now.
  std::optional<uint64_t> stand_in(BridgeHost& host, uint64_t sender, uint64_t recipient) const;
  Outcome missing_task(std::string_view id) const;
  // The text that delivers a task to `target`: the task as the sender's
  // words, then the withdrawal there of tasks a cancel left in the
  // program's history (withdrawals.cpp).
  std::string task_text(BridgeHost& host, const bw::TaskDelivery& delivery, std::string_view sender_label,
                        std::optional<uint32_t> round_limit, uint64_t target) const;
  // The record went into (or, with `typed` false, was taken by) the
  // terminal of `node` as it runs now.
  static void delivered(BridgeHost& host, tasks::TaskRecord& record, uint64_t node, uint64_t now, bool typed);

  // ---- results, waits and cancelling (results.cpp) ----------------------------

  // How long a waiter that confirms holds a task handed to it before it
  // says it took it: past that, the task is pending for the next ask.
  static constexpr uint64_t kLeaseMs = 5'000;
  // Hands the peer its oldest pending task that no waiter holds. One that
  // confirms (`korvale next`) holds it for kLeaseMs and takes it with
  // take(); one that does not has it delivered from now on, unless the
  // answer that carries it never reaches it (take_back).
  std::optional<bw::WireResponse::NextTask> poll_next_task(BridgeHost& host, uint64_t peer, bool confirms);
  // A task poll_next_task handed out, with what its hand-out changed.
  struct Handed {
    std::string task_id;
    std::string recipient;
    std::optional<uint64_t> lease;  // the hold of a waiter that confirms
    uint32_t handed_out = 0;        // the count before this hand-out
    std::optional<uint64_t> delivered_at_ms;
    std::optional<uint64_t> delivered_run;
    bool typed_into_a_turn = false;
    bool typed = false;
  };
  // The task the last poll_next_task handed out, once.
  std::optional<Handed> take_handed() { return std::exchange(handed_, std::nullopt); }
  // The waiter it was handed to says, on the connection it was handed on,
  // that it wrote the task out: delivered, if its hold still stands;
  // otherwise refused in words (its hold ran out, another waiter holds or
  // took it, or it ended).
  Outcome take(BridgeHost& host, const Handed& handed);
  // task_taken anywhere but on the connection the task was handed on: never
  // the asker's to take; the refusal says where the task stands.
  Outcome taken_elsewhere(BridgeHost& host, uint64_t peer, std::string_view task_id) const;
  // The answer that handed the task out did not reach its asker
  // (`written` false), or its waiter went without taking it: it is pending
  // again, for the recipient's next ask. Nothing once anything else
  // changed it.
  void take_back(const Handed& handed, bool written);
  // The tick's step: the holds that ran out end, and their tasks are pending.
  size_t end_lapsed_holds(BridgeHost& host);
  Outcome submit_result(BridgeHost& host, uint64_t submitter, std::string_view task_id, const std::string& content,
                        bool failed);
  // Word of the task's end (its result, or why Korvale ended it) typed into
  // its sender as a new turn: only into a sender the bridge types into,
  // that does not wait on the task and has not heard its end, and so once.
  // Whether it was typed (or kept to be typed at the sender's prompt).
  bool tell_sender_end(BridgeHost& host, tasks::TaskRecord& record, std::string text);
  bool waited_on(const std::string& task_id) const { return waiters_.contains(task_id); }
  Outcome wait_result(uint64_t peer, std::string_view task_id, uint64_t timeout_ms);
  std::optional<bw::TaskResult> poll_result(uint64_t peer, std::string_view task_id);
  void wait_started(const std::string& task_id);
  void wait_ended(const std::string& task_id);
  Outcome cancel_task(BridgeHost& host, uint64_t sender, std::string_view task_id,
                      const std::optional<std::string>& reason);
  struct Stopped {
    std::vector<std::string> ids;               // the root first, then its open hand-offs
    std::optional<bw::TaskResult> root_result;  // absent when the root was not found
  };
  using Notice = std::function<std::string(std::string_view task_id)>;
  Stopped stop_chain(BridgeHost& host, std::string_view root, const std::string& text, tasks::CancelReason reason,
                     const Notice& notice);
  void supersede(BridgeHost& host, uint64_t sender, std::string_view old_id, std::string_view new_id);
  // Sends a finished task's result back to the machine it came from, or
  // withdraws the task item of one that never left.
  void settle_forwarded(std::string_view task_id);

  // ---- what the sender hears while it waits (wait_news.cpp) ---------------------

  // What the sender waiting on an open task hears when what the task waits
  // on changed since the sender last heard: its recipient waits on a
  // question or stopped without a result, its terminal is not running, it
  // cannot take the task, its machine cannot be reached, or it goes on
  // again. Nothing while things stand as the sender last heard (at the
  // first call, as the answer to its sending told it).
  struct WaitNews {
    std::string line;       // the words for people
    bw::Standing standing;  // what a tool decides from
    friend bool operator==(const WaitNews&, const WaitNews&) = default;
  };
  std::optional<WaitNews> wait_news(BridgeHost& host, std::string_view task_id);

  // ---- the lists (task_lists.cpp) ---------------------------------------------------

  // The peer's tasks, sent or taken, for `korvale tasks`.
  Outcome list_tasks(uint64_t peer) const;
  // The pending tasks between two terminals, for the desktop's queue view,
  // and those carried to another machine whose result has not come back.
  std::vector<hw::QueuedTask> queued() const;

  // ---- the tick's steps and a failed save (task_upkeep.cpp) -----------------------

  // The save of the answer's change failed. What the answer was to confirm
  // is taken back (a new task already typed into its recipient's terminal
  // is withdrawn there); the rest stays to be saved with the next change.
  void change_not_saved(BridgeHost& host);
  size_t expire_overdue(BridgeHost& host);
  size_t fail_ended_deliveries(BridgeHost& host);
  size_t deliver_held(BridgeHost& host);
  size_t reroute_held(BridgeHost& host);

 private:
  std::optional<Outcome> check_links(uint64_t sender, const Links& links) const;
  // Types a new task into `target`; false when the host failed.
  bool deliver(BridgeHost& host, tasks::TaskRecord& record, uint64_t target, std::string_view sender_label,
               uint64_t now);
  // The open tasks of the terminal's program whose turn was cancelled and
  // stays in its history as a prompt with no word of the cancel: a program
  // that keeps such prompts, now at its prompt after an interruption.
  std::vector<std::string> cancelled_tasks(BridgeHost& host, uint64_t node) const;
  // What an open task waits on now and the line that says it: no standing
  // for a state that changes nothing the sender heard last; a question's id
  // tells one question from the next.
  struct WaitState {
    std::optional<bw::Standing> standing;
    std::string question;
    std::string line;
  };
  WaitState wait_state(BridgeHost& host, const tasks::TaskRecord& record) const;

  tasks::TaskStore& store() { return book_.store(); }
  const tasks::TaskStore& store() const { return book_.store(); }

  const Peers& peers_;
  TaskBook& book_;
  Typing& typing_;
  const MachineNotes& notes_;
  std::unordered_map<std::string, unsigned> waiters_;
  // By task id, the key of the state its waiting sender last heard of, and
  // the line it heard last.
  struct Heard {
    std::string key;
    std::string line;
  };
  std::unordered_map<std::string, Heard> wait_heard_;
  std::optional<Handed> handed_;
  uint64_t last_lease_ = 0;
};

// The failed result Korvale writes for a task that can no longer finish.
bw::TaskResult failed_result(const tasks::TaskRecord& record, std::string content, uint64_t now);

}  // namespace bridge_core
