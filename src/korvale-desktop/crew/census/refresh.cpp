// A census pass: every host lists its terminals afresh, in parallel and
// within three seconds, then each agent terminal is looked up in its
// canvas document for its preset and title.
#include <chrono>

#include "diag/logging.h"
#include "host_wire/workspace.h"
#include "korvale-desktop/crew/census/counter.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::crew::census {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kLog = "korvale_desktop::crew::census";
constexpr auto kPassLimit = 3s;
// Each host's listing, within the pass's limit.
constexpr std::chrono::milliseconds kListingLimit = 2s;

using FoundMap = std::map<std::pair<std::string, std::string>, Found>;
using Documents = std::map<std::string, std::optional<model::WorkspaceDocument>>;

// The id under which a host keeps its copy of a canvas: letters, digits
// and "-" kept, every other byte "_".
std::string host_copy_id(std::string_view canvas) {
  std::string out(canvas);
  for (char& c : out) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!kept) c = '_';
  }
  return out;
}

// The host's copy of a remote canvas, when it comes before the deadline.
std::optional<model::WorkspaceDocument> host_copy(const machines::terminal_hub::HostCalls& hub, std::string_view canvas,
                                                  Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline || !hub.state().connected()) return std::nullopt;
  auto answer = hub.workspace_load(host_copy_id(canvas)).wait_for(deadline - now);
  if (!answer || !*answer || !(*answer)->document || (*answer)->document->is_null()) return std::nullopt;
  auto document = model::workspace::from_text((*answer)->document->text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The terminals of a hub worth looking up: all of them where the host does
// not say which run agents; where it does, only this computer's agents of
// this desktop (a remote host's agents come straight from its listing).
std::vector<std::string> candidates(const Entry& entry, bool remote) {
  const machines::terminal_hub::Listing listing = entry.hub.listed();
  std::vector<std::string> out;
  for (const auto& terminal : listing.terminals) {
    if (!listing.agents_reported) {
      out.push_back(terminal.peer_id);
    } else if (!remote && terminal.desktop == entry.hub.desktop_id() && terminal.agent && *terminal.agent != "shell") {
      out.push_back(terminal.peer_id);
    }
  }
  return out;
}

Found found_in(const std::optional<model::WorkspaceDocument>& document, std::string_view peer) {
  const auto node = node_of(peer);
  if (!document || !node) return Found{};
  const auto* stored = document->find_node(model::NodeId{*node});
  if (!stored) return Found{};
  return Found{.agent = stored->agent_preset ? std::optional<std::string>(stored->agent_preset->key()) : std::nullopt,
               .title = stored->title,
               .on_canvas = true};
}

}  // namespace

void AgentCounter::refresh() const {
  const auto deadline = Clock::now() + kPassLimit;

  // Every host lists at once; the pass waits for them until the deadline.
  // Listings that come later still reach their hubs and count next time.
  const std::vector<Entry> hubs = shared_->hubs.copy();
  auto done = std::make_shared<sys::Channel<int>>();
  // Joined when the pass returns: each listing gives up within its limit.
  sys::ThreadSet listings;
  int started = 0;
  for (const Entry& entry : hubs) {
    if (entry.hub.relisting()) continue;
    const auto spawned = listings.spawn("korvale-agent-count", [hub = entry.hub, done] {
      hub.relist(kListingLimit);
      (void)done->send(0);
    });
    if (spawned) {
      ++started;
    } else {
      diag::warn(kLog, "could not ask a daemon for its terminals", {});
    }
  }
  for (int answered = 0; answered < started; ++answered) {
    if (!done->recv_until(deadline)) break;
  }

  const auto canvases = shared_->canvases.copy();
  const FoundMap previous = shared_->found.copy();
  FoundMap fresh;
  for (const Entry& entry : hubs) {
    const bool remote = entry.hub.is_remote();
    Documents documents;  // each canvas read once per host
    for (const std::string& peer : candidates(entry, remote)) {
      const std::pair<std::string, std::string> key{entry.key, peer};
      if (remote) {
        if (auto it = previous.find(key); it != previous.end()) {
          fresh.insert_or_assign(key, it->second);
          continue;
        }
      }
      const std::string canvas(canvas_of(peer));
      auto cached = documents.find(canvas);
      if (cached == documents.end()) {
        std::optional<model::WorkspaceDocument> document;
        if (remote) {
          document = host_copy(entry.calls, canvas, deadline);
        } else if (canvases) {
          document = canvases->document(canvas);
        }
        cached = documents.emplace(canvas, std::move(document)).first;
      }
      if (!cached->second && remote) continue;  // nothing learned: maybe next time
      Found found = found_in(cached->second, peer);
      if (!remote && canvases && off_base(canvas)) found.layer = canvases->layer_name(canvas);
      fresh.insert_or_assign(key, std::move(found));
    }
  }
  shared_->found.set(std::move(fresh));

  persist();
}

}  // namespace korvale_desktop::crew::census
