#include "korvale-desktop/canvas/file_nodes/share/share_store.h"

#include <fmt/format.h>

#include "files/shared.h"
#include "korvale-desktop/canvas/file_nodes/share/share_upload.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::share {
namespace {

Outcome store_local(const file_nodes::Local& local, const Item& item, std::chrono::system_clock::time_point now) {
  // A canvas without a project folder would put the area wherever the
  // desktop happens to run.
  if (local.folder.empty()) {
    return std::unexpected(
        Error{Error::Kind::Refused, fmt::format("{} wasn't shared: this canvas has no project folder", item.label())});
  }
  // Read here rather than copied by path: the read refuses links, folders
  // and oversized files with the words the user sees.
  auto ready = TRY(read(item, now));
  auto stored = files::shared::share_bytes(local.folder, ready.name, ready.bytes);
  if (!stored) return std::unexpected(Error{Error::Kind::Refused, stored.error().text()});
  return text::lossy_utf8(stored->native());
}

Outcome store_on_host(const file_nodes::Host& host, const Item& item, std::chrono::system_clock::time_point now) {
  auto ready = TRY(read(item, now));
  return upload(hub_sender(host.hub), host.folder, ready.name, ready.bytes);
}

}  // namespace

std::vector<Outcome> store_all(const file_nodes::Source& source, std::span<const Item> items,
                               std::chrono::system_clock::time_point now) {
  std::vector<Outcome> out;
  out.reserve(items.size());
  for (const Item& item : items) {
    if (const auto* local = std::get_if<file_nodes::Local>(&source)) {
      out.push_back(store_local(*local, item, now));
    } else {
      out.push_back(store_on_host(std::get<file_nodes::Host>(source), item, now));
    }
  }
  return out;
}

}  // namespace korvale_desktop::canvas::share
