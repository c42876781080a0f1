#pragma once

#include "platform/json/json.h"

// How an open task stands, as a sender's wait hears of it beside the line
// that says it in words. A tool decides what to do from this value, never
// from the words, which are for people and may change.
namespace bridge_wire {

// Any name a reader does not know reads as Unknown, so an older tool keeps
// waiting when a newer bridge adds one.
enum class Standing {
  Working,      // its recipient works on it
  Queued,       // not taken yet
  Held,         // its recipient can't take it now; it goes in when that clears
  NotRunning,   // its recipient's terminal does not run; it goes in when it does
  Exited,       // its recipient's program ended; it goes in if the terminal is started again
  Starting,     // its recipient is starting; it goes in when it is ready
  Machine,      // it has not reached its recipient's machine yet
  Approval,     // its recipient waits for an approval, then goes on
  Question,     // its recipient waits for an answer, then goes on
  Stopped,      // its recipient ended its turn without reporting a result
  Interrupted,  // its recipient was interrupted and waits at its prompt
  Stuck,        // its recipient can't go on now (at a usage limit, say)
  Unknown,
};

// The recipient has left off the task: nothing goes on with it until
// someone acts (or the limit it hit clears), so a waiting sender should
// hear so now rather than wait on.
constexpr bool left_off(Standing standing) {
  return standing == Standing::Stopped || standing == Standing::Interrupted || standing == Standing::Stuck ||
         standing == Standing::Exited;
}

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::Standing> {
  using E = bridge_wire::Standing;
  static constexpr auto enumeration = json::enumeration<E>("Standing",
                                                           {{E::Working, "working"},
                                                            {E::Queued, "queued"},
                                                            {E::Held, "held"},
                                                            {E::NotRunning, "not_running"},
                                                            {E::Exited, "exited"},
                                                            {E::Starting, "starting"},
                                                            {E::Machine, "machine"},
                                                            {E::Approval, "approval"},
                                                            {E::Question, "question"},
                                                            {E::Stopped, "stopped"},
                                                            {E::Interrupted, "interrupted"},
                                                            {E::Stuck, "stuck"},
                                                            {E::Unknown, "unknown"}})
                                          .with_fallback(E::Unknown);
};
