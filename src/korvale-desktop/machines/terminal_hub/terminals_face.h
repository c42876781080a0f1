#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host_wire/attention.h"
#include "korvale-desktop/machines/terminal_hub/connection_face.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/new_terminal.h"
#include "term/modes.h"

// The hub's terminals as the canvas meets them: their screens and modes,
// the input sent them, the focus, links, attention and bells, their listing
// and closing. A caller that only shows or drives terminals takes this face.
//
//   void paint(const Terminals& terminals) {
//     if (auto view = terminals.view("w:c:7")) draw((*view)->lock()->model);
//   }
namespace korvale_desktop::machines::portal_frames {
class Portals;
}

namespace korvale_desktop::machines::terminal_hub {

class Terminals : public virtual HubConnection {
 public:
  // ---- terminals
  std::optional<SharedView> view(std::string_view key) const;
  term::Modes modes(std::string_view key) const;
  // Sends bytes already encoded for the terminal, of any length (the input
  // thread cuts long input into chunks that fit the wire); brings its view
  // back to the live screen. Input that does not reach the terminal is
  // reported once as a notice saying why, taken back by the next input that
  // does.
  void send_input(std::string_view key, std::string bytes, bool submit) const;
  // The terminal the canvas has focused (none: no terminal): only it may
  // store clipboard text through its output.
  void set_focused(std::optional<std::string> key) const;
  // The web address under a cell of the terminal, when it is one a browser
  // may be given (http or https).
  std::optional<std::string> link_at(std::string_view key, std::uint16_t row, std::uint16_t col) const;

  // ---- what the worker does to the host's terminals, in the order asked
  // Creates the key's terminal on the host, or takes over the one running
  // there under it.
  void create(TermSpec details) const;
  void resize(std::uint16_t columns, std::uint16_t rows, std::string key) const;
  // Forgets the key's terminal here and ends it on the host when it is this
  // desktop's; `done` is answered once that is over. With `only`, only
  // while the terminal under the key is that one: a stop offered for what
  // was seen never ends a terminal started after it under the key.
  void stop_terminal(std::string key, Reply<std::monostate> done,
                     std::optional<std::uint64_t> only = std::nullopt) const;
  // Which of the programs `names` the host finds.
  void programs(std::vector<std::string> names, Reply<Outcome<std::vector<std::string>>> reply) const;

  // ---- listing and closing
  Listing listed() const;
  // Lists the host's terminals afresh over the current connection, waiting
  // at most `limit` (blocks: never on the UI thread). Does nothing while
  // another such listing runs or without a connection; the answer is kept
  // only when no listing or removal changed the hub's listing meanwhile.
  void relist(std::chrono::milliseconds limit) const;
  bool relisting() const;
  void close(std::string key) const;
  void replace(TermSpec details) const;
  // The user stopped the terminal: it is not started again by itself.
  void mark_stopped(std::string key) const;
  bool stopped(std::string_view key) const;
  // Started again: no longer stopped, or no longer closing.
  void unmark_stopped(std::string_view key) const;
  void unmark_closing(std::string_view key) const;
  // Stopped by the user, or closing: on its way out.
  bool leaving(std::string_view key) const;
  // The terminals a service this hub was connected to had, which ended
  // with it: a later connection found another service, not running them.
  // Each told once, sorted.
  std::vector<std::string> take_lost_with_service() const;

  // The pictures and input of the hub's portal nodes.
  portal_frames::Portals& portals() const;

  // ---- the agents this desktop runs in them
  void mark_agent(std::string key, std::string agent) const;
  void unmark_agent(std::string_view key) const;
  // The marked agents whose terminal still runs (or is not listed yet).
  std::vector<MarkedAgent> marked_agents() const;
  bool marked(std::string_view key) const;

  // ---- attention and bells
  std::optional<host_wire::attention::Status> attention(std::string_view key) const;
  bool bell_pending(std::string_view key) const;
  void clear_bell(std::string_view key) const;

 protected:
  explicit Terminals(std::shared_ptr<Inner> inner) : HubConnection(std::move(inner)) {}
};

}  // namespace korvale_desktop::machines::terminal_hub
