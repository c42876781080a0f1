#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/crew/caps/caps_file.h"
#include "settings_sync/local_writes.h"

// The caps store: each agent program's cap in memory, kept in
// "agent-caps.json" in the state folder. The canvas asks it before it starts
// an agent terminal; the usage panel changes it; a settings-sync pass
// reloads it. Start-up reads the one store of the run and hands it down;
// without one there are no caps and changes go nowhere.
namespace korvale_desktop::crew::caps {

class Caps {
 public:
  // Reads the caps file in `state_root`.
  explicit Caps(const std::filesystem::path& state_root);

  // What the user is to be told about the file as it was read, if anything.
  std::optional<std::string> load_notice() const;

  std::optional<uint32_t> cap(std::string_view program) const;
  CapMap all() const;

  // Sets the program's cap, or clears it for none, 0 or above 8, and writes
  // the file. When the file cannot be written the change still holds for
  // this run, and the answer says so.
  std::optional<std::string> set(std::string_view program, std::optional<uint32_t> cap);

  // Replaces every cap with the file's, as after a settings-sync pass.
  void reload();

 private:
  const std::filesystem::path path_;
  // Reads the file into memory; with the turn of local writes held.
  void read_file(const settings_sync::LocalWrites& turn);

  mutable std::mutex mutex_;
  CapMap caps_;
  // How many local writes of settings sync the caps in memory have seen.
  std::uint64_t seen_writes_ = 0;
  std::optional<std::string> notice_;
};

}  // namespace korvale_desktop::crew::caps
