// Sharing files with the canvas's agents: the items are stored off the UI
// thread, then the canvas gains a card per stored file, or the target
// terminal gets the stored paths typed in, and the notice says how it went.
#include <fmt/format.h>

#include "app_core/canvas/files.h"
#include "files/shared.h"
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/share/share_store.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/files/share_text.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "term/paste.h"

namespace korvale_desktop::canvas {
namespace {

// Cards at a drop point, in canvas units.
constexpr float kFirstCardLeft = 216;
// With the 216 to the left, half of the wide card's 432, a first card of that size is centred
// under the drop point, its top edge 24 above it.
constexpr float kFirstCardUp = 24;
constexpr float kCardGap = 24;
constexpr app_core::Size kBinaryCard{336, 192};
constexpr app_core::Size kShownCard{432, 336};

}  // namespace

// Looks at the canvas alone, not at a machine some node is bound to, and always yields a source
// where node_files_source may give none.
file_nodes::Source Files::canvas_files_source() const {
  if (const auto& binding = document().remote_binding) {
    return file_nodes::Host{binding->remote_project_root, deps_.hub};
  }
  return file_nodes::Local{document().workspace.project_root};
}

void Files::share_files(std::optional<NodeId> target, std::optional<app_core::Point> at,
                        std::vector<share::Item> items) {
  if (items.empty()) return;
  // The label has to be built before the items are moved into the task below.
  const std::string label = items.size() == 1 ? items.front().label() : fmt::format("{} files", items.size());
  deps_.show_notice(fmt::format("Sharing {}\u2026", label));
  deps_.in_background([this, source = canvas_files_source(), items = std::move(items), target,
                       at]() -> std::function<void()> {
    auto outcomes = share::store_all(source, items);
    return [this, target, at, outcomes = std::move(outcomes)]() mutable {
      shares_done(target, at, std::move(outcomes));
    };
  });
}

void Files::shares_done(std::optional<NodeId> target, std::optional<app_core::Point> at,
                        std::vector<std::expected<std::string, file_nodes::Error>> outcomes) {
  std::vector<std::string> stored;
  std::vector<std::string> messages;
  for (auto& outcome : outcomes) {
    if (outcome) {
      stored.push_back(std::move(*outcome));
    } else {
      messages.push_back(std::move(outcome.error().message));
    }
  }
  // The terminal may have been deleted while the files were stored. Then nothing is typed, no
  // cards are made either, as a target was given, and the notice reads like a share without a
  // terminal.
  const model::StoredNode* terminal = target ? document().find_node(*target) : nullptr;
  std::optional<std::string> title;
  if (terminal != nullptr) title = terminal->title;

  if (!target && at) {
    // Cards run left to right from here. For a drop at x = 1000 the first starts at 784; if it is
    // 432 wide, the next starts at 784 + 432 + 24 = 1240.
    float x = at->x - kFirstCardLeft;
    const float y = at->y - kFirstCardUp;
    for (const std::string& path : stored) {
      const std::string name = share_text::stored_name(path);
      // The card's path is relative to the project folder, built from the stored file's name
      // alone, whatever folder the stored path carries.
      const std::string card = fmt::format("{}/{}", files::shared::kArea, name);
      const app_core::Size size =
          file_nodes::media_kind(name) == file_nodes::MediaKind::Binary ? kBinaryCard : kShownCard;
      // A file that already has a card gets no second one, but x still moves on below, so its
      // place in the row stays empty.
      auto shown = app_core::files::shown(deps_.session, card);
      if (!shown) {
        messages.push_back(shown.error().to_string());
      } else if (!*shown) {
        auto made = app_core::files::add(deps_.session, card, {x, y, size.width, size.height});
        if (!made) messages.push_back(made.error().to_string());
      }
      x += size.width + kCardGap;
    }
    if (!stored.empty()) {
      deps_.controller.sync(document());
      deps_.sync_terminals();
    }
  }

  std::string notice = share_text::notice(stored, title, messages);

  if (terminal != nullptr && !stored.empty()) {
    // A sandboxed terminal sees the project under another folder, so its paths are rewritten
    // before they are typed.
    const bool sandboxed = crew::launch::runs_in_sandbox(document(), *terminal);
    std::optional<std::filesystem::path> container;
    if (sandboxed) container = std::filesystem::path(document().workspace.project_root);
    const std::string typed = share_text::typed_paths(stored, container);
    const std::string peer = deps_.peer_id(terminal->id);
    const machines::terminal_hub::Terminals hub = deps_.peer_hub(peer);
    // The paste is encoded for the mode the terminal is in now. typed_paths adds no line end of
    // its own after the paths.
    hub.send_input(peer, term::paste::encode_paste(typed, hub.modes(peer).bracketed_paste), false);
  }

  deps_.show_notice(std::move(notice));
}

// The file goes first and the card only after that worked, so a failed deletion leaves the card in
// place to try again.
void Files::unshare_file(NodeId id, std::string path, file_nodes::Source source) {
  deps_.in_background([this, id, path = std::move(path), source = std::move(source)]() -> std::function<void()> {
    std::optional<std::string> failure;
    if (const auto* local = std::get_if<file_nodes::Local>(&source)) {
      if (auto removed = files::shared::remove(local->folder, path); !removed) failure = removed.error().text();
    } else {
      const auto& host = std::get<file_nodes::Host>(source);
      auto reply = host.hub.files(host_wire::files::request::Unshare{host.folder, path});
      sys::RecvStatus status{};
      // Blocks for up to 20 seconds, which is why this runs in the background task.
      auto answer = reply.wait_for(std::chrono::seconds(20), &status);
      // The reply is unwrapped layer by layer and the order matters: no answer at all, then an
      // error, then an empty answer, and only then the reply itself, which may be a refusal. Each
      // check makes the next dereference valid.
      if (!answer) {
        failure = status == sys::RecvStatus::Timeout ? "The host did not answer in time." : "The host is not connected.";
      } else if (!*answer) {
        failure = answer->error();
      } else if (!**answer) {
        failure = "This host's Korvale is too old to show files; update it.";
      } else if (const auto* refused = std::get_if<host_wire::files::reply::Refused>(&***answer)) {
        failure = refused->message;
      } else if (!std::holds_alternative<host_wire::files::reply::Done>(***answer)) {
        failure = "The host answered something unexpected.";
      }
    }
    return [this, id, failure = std::move(failure)]() {
      if (failure) {
        deps_.show_notice(*failure);
        return;
      }
      std::vector<app_core::AppCommand> commands;
      commands.emplace_back(app_core::command::DeleteNodes{{id}});
      deps_.apply(std::move(commands));
    };
  });
}

}  // namespace korvale_desktop::canvas
