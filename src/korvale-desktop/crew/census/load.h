#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "korvale-desktop/crew/census/remembered.h"

// The start's read of "remote-agents.json", which also says whether the
// file may be written over in this run.
//
//   auto loaded = census::load(root.dir, sys::now_ms(), in_use);
//   census.set_remembered(std::move(loaded.hosts));
//   if (!loaded.kept_in_place) census.set_state_folder(root.dir);
namespace korvale_desktop::crew::census {

struct Loaded {
  HostMap hosts;
  // The file is there but could be neither read nor moved aside: what it
  // holds is unknown, so nothing may write over it in this run.
  bool kept_in_place = false;
};

// As `read`. A file that does not decode, or has another schema, is moved
// aside ("remote-agents.json.unreadable-{seconds}.bak") so the next write
// never replaces it with what little this run knows.
Loaded load(const std::filesystem::path& state_folder, std::uint64_t now_ms, const std::set<std::string>& in_use);

}  // namespace korvale_desktop::crew::census
