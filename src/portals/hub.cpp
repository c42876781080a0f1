/*
 * Forwards the hub's calls to State and turns an exception into an ordinary return value. at_edge
 * gets two functions: the step to run, and a fallback that receives the fault's text and makes the
 * result the caller sees. Calls that return std::expected report an error built by fault(); the
 * others drop the text and return nothing, an empty value or false. Locking is left to State,
 * except in browser_pid.
 */
#include "portals/hub.h"

#include "portals/hub_state.h"

// The hub's public calls: each runs its step with every fault caught here,
// so no caller's thread sees an exception and no lock stays held.
namespace portals {

namespace {

// A fault text of "x" gives kind Failed, message "the portal failed: x" and connection_lost false.
PortalError fault(const std::string& text) { return PortalError::failed("the portal failed: " + text); }

}  // namespace

PortalHub::PortalHub(std::filesystem::path profile_dir, std::optional<std::filesystem::path> program,
                     std::optional<std::string> korvale_browser, std::optional<std::string> path)
    : state_(std::make_unique<State>(std::move(profile_dir), std::move(program), std::move(korvale_browser),
                                     std::move(path))) {}

PortalHub::~PortalHub() {
  // A destructor is noexcept by default, so an exception leaving it would end the process. The
  // steps also work after an earlier shutdown(), since what they clear may already be empty.
  at_edge([&] { state_->shutdown(); }, [](const std::string&) {});
}

std::expected<bridge_wire::portal::PortalReply, PortalError> PortalHub::run_as(const std::string& key,
                                                                               const std::string& url,
                                                                               const bridge_wire::portal::PortalOp& op,
                                                                               bool as_agent) {
  return at_edge([&] { return state_->run_as(key, url, op, as_agent); },
                 [](const std::string& text) -> Outcome { return std::unexpected(fault(text)); });
}

std::optional<cdp::Frame> PortalHub::frame(const std::string& key, std::uint8_t quality, std::uint32_t max_width) {
  // Nothing comes back for a missing page, a busy page, a failed picture and a caught fault alike;
  // the caller cannot tell them apart.
  return at_edge([&] { return state_->frame(key, quality, max_width); },
                 [](const std::string&) -> std::optional<cdp::Frame> { return std::nullopt; });
}

std::expected<std::optional<cdp::Frame>, PortalError> PortalHub::open_and_frame(const std::string& key,
                                                                                const std::string& url,
                                                                                std::uint8_t quality,
                                                                                std::uint32_t max_width) {
  using Result = std::expected<std::optional<cdp::Frame>, PortalError>;
  // A fault is an error, but a missing picture is a success holding an empty optional, so callers
  // have to test both levels.
  return at_edge([&] { return state_->open_and_frame(key, url, quality, max_width); },
                 [](const std::string& text) -> Result { return std::unexpected(fault(text)); });
}

void PortalHub::set_separate(const std::string& key, bool on) {
  at_edge([&] { state_->set_separate(key, on); }, [](const std::string&) {});
}

std::vector<Popup> PortalHub::take_popups(const std::string& key) {
  return at_edge([&] { return state_->take_popups(key); },
                 [](const std::string&) { return std::vector<Popup>{}; });
}

std::expected<void, PortalError> PortalHub::adopt(const std::string& key, const std::string& target_id) {
  return at_edge([&] { return state_->adopt(key, target_id); },
                 [](const std::string& text) -> std::expected<void, PortalError> {
                   return std::unexpected(fault(text));
                 });
}

bool PortalHub::closed_itself(const std::string& key) {
  // After a fault, false does not show that the page is still open.
  return at_edge([&] { return state_->closed_itself(key); }, [](const std::string&) { return false; });
}

TabList PortalHub::tabs(const std::string& key) {
  return at_edge([&] { return state_->tabs_of(key); }, [](const std::string&) { return TabList{}; });
}

void PortalHub::set_scope(const std::string& key, Scope scope) {
  at_edge([&] { state_->set_scope(key, std::move(scope)); }, [](const std::string&) {});
}

bool PortalHub::close(const std::string& key) {
  // False also covers a close that broke off midway, when some of the portal's pages may already
  // be gone.
  return at_edge([&] { return state_->close(key); }, [](const std::string&) { return false; });
}

void PortalHub::shutdown() {
  at_edge([&] { state_->shutdown(); }, [](const std::string&) {});
}

std::optional<pid_t> PortalHub::browser_pid() {
  return at_edge(
      [&]() -> std::optional<pid_t> {
        // This waits, so the call can block while another thread uses the browser. The lock keeps
        // browser from being reset between the test and the read of its pid.
        auto held = lock(state_->browser_mutex);
        if (!state_->browser) return std::nullopt;
        return state_->browser->browser.pid();
      },
      [](const std::string&) -> std::optional<pid_t> { return std::nullopt; });
}

}  // namespace portals
