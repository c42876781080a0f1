#include "korvaled/services/workspaces.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "diag/logging.h"
#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvaled::services::workspaces {

namespace {

namespace hw = host_wire::workspace;

struct CopyFile {
  std::uint64_t revision = 0;
  host_wire::JsonValue document;
};

}  // namespace
}  // namespace korvaled::services::workspaces

template <>
struct json::Describe<korvaled::services::workspaces::CopyFile> {
  using T = korvaled::services::workspaces::CopyFile;
  static constexpr auto record =
      json::record<T>("WorkspaceCopy", json::field("revision", &T::revision), json::field("document", &T::document));
};

namespace korvaled::services::workspaces {

ports::PortResult<std::filesystem::path> Workspaces::file(std::string_view workspace_id) const {
  if (!hw::valid_workspace_id(workspace_id)) {
    return std::unexpected(ports::invalid_request(hw::not_a_workspace_id(workspace_id)));
  }
  return folder_ / (std::string(workspace_id) + ".json");
}

std::expected<std::optional<Workspaces::Stored>, std::variant<Workspaces::Unreadable, std::string>> Workspaces::read(
    const std::filesystem::path& path) const {
  auto bytes = store::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().text());
  if (!*bytes) return std::optional<Stored>();
  auto copy = json::read<CopyFile>(**bytes);
  if (!copy) return std::unexpected(Unreadable{"unreadable workspace copy: " + copy.error().text()});
  if (copy->document.text.empty()) {
    // The reader fills nothing for a missing member; a null document is no copy either.
    return std::unexpected(Unreadable{"unreadable workspace copy: missing field `document`"});
  }
  return std::optional<Stored>(Stored{copy->revision, std::move(copy->document)});
}

ports::PortResult<Workspaces::Current> Workspaces::current(const std::filesystem::path& path) const {
  auto stored = read(path);
  if (stored) return Current{std::move(*stored), false};
  if (auto* failed = std::get_if<std::string>(&stored.error()))
    return std::unexpected(ports::internal(std::move(*failed)));
  // Kept as it was for whoever wants to mend it; it no longer stands in
  // the way of the canvas.
  const std::string& why = std::get<Unreadable>(stored.error()).text;
  auto moved = store::quarantine(path);
  if (!moved) return std::unexpected(ports::internal(why + "; it could not be moved aside: " + moved.error().text()));
  diag::warn("korvaled::workspaces", "unreadable host canvas copy moved aside",
             {{"path", path}, {"moved_to", *moved}, {"error", why}});
  return Current{std::nullopt, true};
}

ports::PortResult<hw::Loaded> Workspaces::load(const std::string& workspace_id) {
  const auto path = TRY(file(workspace_id));
  std::lock_guard hold(lock_);
  auto found = TRY(current(path));
  if (!found.stored) return hw::Loaded{0, std::nullopt};
  return hw::Loaded{found.stored->revision, std::move(found.stored->document)};
}

ports::PortResult<hw::SaveOutcome> Workspaces::save(const hw::Save& request) {
  const auto path = TRY(file(request.workspace_id));
  const std::string& document = request.document.text;
  if (document.empty() || document.front() != '{') {
    return std::unexpected(ports::invalid_request(std::string("a workspace document is a JSON object")));
  }
  if (document.size() > kDocumentLimit) {
    return std::unexpected(ports::too_large("the canvas is too large to keep on the host (" +
                                            std::to_string(document.size() / 1024) + " KiB, at most " +
                                            std::to_string(kDocumentLimit / 1024) + " KiB)"));
  }
  std::lock_guard hold(lock_);
  auto found = TRY(current(path));
  std::uint64_t revision = found.stored ? found.stored->revision : 0;
  // The copy this save started from is the one that no longer read: the
  // revisions go on from the saver's, so desktops holding an older one
  // still hear of the change.
  if (found.moved_aside && request.base_revision) revision = *request.base_revision;
  if (request.base_revision && *request.base_revision != revision) {
    std::optional<host_wire::JsonValue> kept;
    if (found.stored) kept = std::move(found.stored->document);
    return hw::outcome::Conflict{revision, std::move(kept)};
  }
  if (revision == UINT64_MAX) return std::unexpected(ports::internal(std::string("the revision cannot grow further")));
  const std::uint64_t next = revision + 1;
  const std::string bytes = "{\"revision\":" + std::to_string(next) + ",\"document\":" + document + "}";
  if (auto made = store::make_folders(folder_); !made) return std::unexpected(ports::internal(made.error().text()));
  if (auto written = sys::write_private(path, bytes); !written) {
    return std::unexpected(ports::internal(written.error().text()));
  }
  (void)::chmod(folder_.c_str(), 0700);
  return hw::outcome::Saved{next};
}

ports::PortResult<bool> Workspaces::remove(const std::string& workspace_id) {
  const auto path = TRY(file(workspace_id));
  std::lock_guard hold(lock_);
  if (std::remove(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(ports::internal(sys::Error::last().text()));
}

}  // namespace korvaled::services::workspaces
