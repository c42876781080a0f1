#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How the desktop carries relay passes, for the open canvas and for a
// canvas relaying in the background alike: on a thread of its own, one
// pass at a time. A pass asked for while one runs is either skipped (a
// heartbeat's: the running pass covers it) or run once right after it (an
// item a host told of after the running pass read its outbox); asks that
// pile up while one runs fold into the last of them.
//
//   PassCarrier passes("korvale-relay-pass");
//   passes.carry([entries] { (void)relay_pass(entries, ...); }, PassCarrier::IfBusy::RunAfter);
//
// The thread starts with the first pass, so a canvas without machines has
// none. Dropping the carrier ends the thread after the pass it runs (a pass
// waiting its turn is dropped) and joins it.
namespace korvale_desktop::machines::relay_keeper {

class PassCarrier {
 public:
  using Pass = std::function<void()>;
  enum class IfBusy : std::uint8_t { Skip, RunAfter };

  explicit PassCarrier(std::string thread_name);
  ~PassCarrier();
  PassCarrier(PassCarrier&&) noexcept;
  PassCarrier& operator=(PassCarrier&&) noexcept;
  PassCarrier(const PassCarrier&) = delete;
  PassCarrier& operator=(const PassCarrier&) = delete;

  // Hands `pass` over without waiting. False when it was dropped: skipped
  // while another runs, or no thread could be started.
  bool carry(Pass pass, IfBusy if_busy);
  // A pass runs or waits its turn.
  bool busy() const;

 private:
  struct Line;
  std::string thread_name_;
  std::unique_ptr<Line> line_;
};

}  // namespace korvale_desktop::machines::relay_keeper
