#include "korvaled/services/workspaces.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/json/json.h"
#include "store/atomic.h"
#include "store/file_io.h"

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

std::expected<std::filesystem::path, std::string> Workspaces::file(std::string_view workspace_id) const {
  if (!hw::valid_workspace_id(workspace_id)) return std::unexpected(hw::not_a_workspace_id(workspace_id));
  return folder_ / (std::string(workspace_id) + ".json");
}

std::expected<std::optional<Workspaces::Stored>, std::string> Workspaces::read(
    const std::filesystem::path& path) const {
  auto bytes = store::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().text());
  if (!*bytes) return std::optional<Stored>();
  auto copy = json::read<CopyFile>(**bytes);
  if (!copy) return std::unexpected("unreadable workspace copy: " + copy.error().text());
  if (copy->document.text.empty()) {
    // The reader fills nothing for a missing member; a null document is no copy either.
    return std::unexpected(std::string("unreadable workspace copy: missing field `document`"));
  }
  return std::optional<Stored>(Stored{copy->revision, std::move(copy->document)});
}

ports::PortResult<hw::Loaded> Workspaces::load(const std::string& workspace_id) {
  auto path = file(workspace_id);
  if (!path) return std::unexpected(ports::internal(path.error()));
  std::lock_guard hold(lock_);
  auto stored = read(*path);
  if (!stored) return std::unexpected(ports::internal(stored.error()));
  if (!*stored) return hw::Loaded{0, std::nullopt};
  return hw::Loaded{(*stored)->revision, std::move((*stored)->document)};
}

ports::PortResult<hw::SaveOutcome> Workspaces::save(const hw::Save& request) {
  auto path = file(request.workspace_id);
  if (!path) return std::unexpected(ports::internal(path.error()));
  const std::string& document = request.document.text;
  if (document.empty() || document.front() != '{') {
    return std::unexpected(ports::internal(std::string("a workspace document is a JSON object")));
  }
  if (document.size() > kDocumentLimit) {
    return std::unexpected(ports::internal("the canvas is too large to keep on the host (" +
                                           std::to_string(document.size() / 1024) + " KiB, at most " +
                                           std::to_string(kDocumentLimit / 1024) + " KiB)"));
  }
  std::lock_guard hold(lock_);
  auto stored = read(*path);
  if (!stored) return std::unexpected(ports::internal(stored.error()));
  const std::uint64_t current = *stored ? (*stored)->revision : 0;
  if (request.base_revision && *request.base_revision != current) {
    std::optional<host_wire::JsonValue> kept;
    if (*stored) kept = std::move((*stored)->document);
    return hw::outcome::Conflict{current, std::move(kept)};
  }
  const std::uint64_t next = current + 1;
  const std::string bytes = "{\"revision\":" + std::to_string(next) + ",\"document\":" + document + "}";
  if (auto made = store::make_folders(folder_); !made) return std::unexpected(ports::internal(made.error().text()));
  if (auto written = store::write_private(*path, bytes); !written) {
    return std::unexpected(ports::internal(written.error().text()));
  }
  (void)::chmod(folder_.c_str(), 0700);
  return hw::outcome::Saved{next};
}

ports::PortResult<bool> Workspaces::remove(const std::string& workspace_id) {
  auto path = file(workspace_id);
  if (!path) return std::unexpected(ports::internal(path.error()));
  std::lock_guard hold(lock_);
  if (std::remove(path->c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(ports::internal(store::IoError::last().text()));
}

}  // namespace korvaled::services::workspaces
