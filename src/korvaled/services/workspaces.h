#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host_wire/json_value.h"
#include "host_wire/workspace.h"
#include "korvaled/ports/host_services.h"

// Canvas documents that desktops keep on this host: one file per workspace
// id in "host-workspaces", holding the document and a revision that grows
// by one with every accepted save. A save names the revision it started
// from; one from an older revision is answered with the copy that is there.
// One lock serialises every load, save and removal, so the revision check
// and the write are one step.
namespace korvaled::services::workspaces {

inline constexpr std::size_t kDocumentLimit = 786'432;

// Every failure is answered with the code "internal" and its text.
class Workspaces final : public ports::Workspaces {
 public:
  explicit Workspaces(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::expected<std::filesystem::path, std::string> file(std::string_view workspace_id) const;
  ports::PortResult<host_wire::workspace::Loaded> load(const std::string& workspace_id) override;
  ports::PortResult<host_wire::workspace::SaveOutcome> save(const host_wire::workspace::Save& request) override;
  // True when a copy was deleted, false when there was none.
  ports::PortResult<bool> remove(const std::string& workspace_id) override;

 private:
  struct Stored {
    std::uint64_t revision = 0;
    host_wire::JsonValue document;
  };
  std::expected<std::optional<Stored>, std::string> read(const std::filesystem::path& path) const;

  std::filesystem::path folder_;
  std::mutex lock_;
};

}  // namespace korvaled::services::workspaces
