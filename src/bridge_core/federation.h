#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host_wire/bridge.h"

// The vocabulary of work that crosses machines: machine labels, item ids and
// inbox keys, and the answers a bridge gives to an item forwarded to it.
namespace bridge_core::federation {

// "the home machine" for "local", else the key itself.
std::string machine_label(std::string_view machine);
// "<from machine>/<item id>": how an accepted item is remembered.
std::string inbox_key(std::string_view from_host, std::string_view item_id);
// "result:<task id>".
std::string result_item_id(std::string_view task_id);
// The task a result item's id names; none for another item.
std::optional<std::string> task_of_result_item(std::string_view item_id);
// "reply:<request id>".
std::string reply_item_id(std::string_view request_id);
// 1 to 128 bytes of ASCII letters, digits, "-", ":" and "_".
bool plausible_id(std::string_view id);
// "Korvale on <who> restarted; the task was lost, send it again".
std::string lost_in_restart(std::string_view who);

// Whether the item, carried in a "bridge_forward" frame, fits the host
// wire's frame bound whatever the relay's machine name (up to 256 bytes) and
// envelope numbers. An item that does not could never be delivered.
bool fits_forward_frame(const host_wire::bridge::LayerKey& layer, const host_wire::bridge::OutboxItem& item);

struct Accepted {
  bool duplicate = false;  // the same item from the same machine was taken before
  friend bool operator==(const Accepted&, const Accepted&) = default;
};

struct Refusal {
  enum class Kind {
    Stale,     // the item is from a newer canvas than this bridge has: retry
    NoCanvas,  // this bridge has no agents yet: retry
    Refused,   // does not fit the canvas as this bridge knows it: rejected
    Retry,     // try again later
    Invalid,   // can never be taken: rejected
    Elsewhere, // for another home of the same name: kept for it, offered again
  };
  Kind kind = Kind::Invalid;
  std::string text;
  uint64_t item_revision = 0;    // Stale
  uint64_t bridge_revision = 0;  // Stale

  static Refusal stale(uint64_t item, uint64_t own);
  static Refusal no_canvas();
  static Refusal refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static Refusal retry(std::string text) { return {Kind::Retry, std::move(text)}; }
  static Refusal invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
  static Refusal elsewhere(std::string text) { return {Kind::Elsewhere, std::move(text)}; }

  // The answer that goes back to the sending machine.
  host_wire::bridge::ForwardOutcome outcome() const;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

using AcceptResult = std::variant<Accepted, Refusal>;

}  // namespace bridge_core::federation
