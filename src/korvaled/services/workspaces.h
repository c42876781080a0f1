#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "host_wire/json_value.h"
#include "host_wire/workspace.h"
#include "korvaled/ports/host_services.h"

// Canvas documents that desktops keep on this host: one file per workspace
// id in "host-workspaces", holding the document and a revision that grows
// by one with every accepted save. A save names the revision it started
// from; one from an older revision is answered with the copy that is there.
// One lock serialises every load, save and removal, so the revision check
// and the write are one step.
//
// A copy that does not read (not JSON, or not of the stored shape) is moved
// aside byte for byte as the store moves unreadable documents
// ("{id}.json.unreadable-{seconds}.bak", with a warning in the log), so it
// never blocks the canvas: a load then finds no copy, and a save is taken
// as the first after it, its revision one above the one it started from.
namespace korvaled::services::workspaces {

inline constexpr std::size_t kDocumentLimit = 786'432;

// A workspace id that names no file is refused as invalid_request; a
// document too large to keep, too_large; a failure of the disk, internal.
class Workspaces final : public ports::Workspaces {
 public:
  explicit Workspaces(std::filesystem::path folder) : folder_(std::move(folder)) {}

  ports::PortResult<std::filesystem::path> file(std::string_view workspace_id) const;
  ports::PortResult<host_wire::workspace::Loaded> load(const std::string& workspace_id) override;
  ports::PortResult<host_wire::workspace::SaveOutcome> save(const host_wire::workspace::Save& request) override;
  // True when a copy was deleted, false when there was none.
  ports::PortResult<bool> remove(const std::string& workspace_id) override;

 private:
  struct Stored {
    std::uint64_t revision = 0;
    host_wire::JsonValue document;
  };
  // What the folder holds for one id: a copy, none, or none because the
  // one there did not read and was moved aside.
  struct Current {
    std::optional<Stored> stored;
    bool moved_aside = false;
  };
  struct Unreadable {
    std::string text;
  };
  std::expected<std::optional<Stored>, std::variant<Unreadable, std::string>> read(
      const std::filesystem::path& path) const;
  // read, with an unreadable copy moved aside. Called with the lock held.
  ports::PortResult<Current> current(const std::filesystem::path& path) const;

  std::filesystem::path folder_;
  std::mutex lock_;
};

}  // namespace korvaled::services::workspaces
