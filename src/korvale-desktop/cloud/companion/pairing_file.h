#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion_client/push.h"

// "companion.json" in the data folder: the paired channels and what the
// devices told about themselves, never a secret (those live in the
// keychain). Pretty JSON, two-space indent, written whole:
//
//   {"schema_version": 1, "pairings": [{"id": "…", "created_ms": 1, "allow_prompts": false,
//                                       "devices": ["Phone"], "push": null,
//                                       "replay": "{\"floor_ms\":0,\"entries\":[{\"id\":\"…\",\"at_ms\":1}]}"}]}
//
// "replay" is the relay client's replay window as its own compact text,
// kept across restarts so a frame accepted in one run is refused in the
// next; the window's own bounds (seal::Replay) keep it small. It is left out
// when empty, and a text that does not read only costs the window, never
// the pairing (see Companion::connect).
//
// The file is private (0600 in a 0700 folder). One that does not read is
// moved aside, never written over.
namespace korvale_desktop::cloud::companion {

inline constexpr std::string_view kFileName = "companion.json";
inline constexpr uint32_t kSchemaVersion = 1;

// How many device names one pairing remembers, so that a device saying
// hello under ever new names cannot grow the file: the first ones stay,
// and the newest takes the last place.
inline constexpr size_t kMaxDevices = 8;

// One pairing (one relay channel; several devices may share it).
struct PairingMeta {
  std::string id;                    // the channel, and the keychain item's name
  std::vector<std::string> devices;  // names from "hello", at most 40 characters each
  uint64_t created_ms = 0;
  bool allow_prompts = false;
  std::optional<companion_client::push::Subscription> push;  // its endpoint begins with "https://"
  std::string replay;  // seal::Replay::to_text() as last saved; empty: none yet
  friend bool operator==(const PairingMeta&, const PairingMeta&) = default;
};

// Adds a device's name to a pairing's unless it is there; true when the
// list changed. Never more than kMaxDevices.
bool remember_device(std::vector<std::string>& devices, std::string name);

// The file's pairings; none when the text does not read (a pairing without
// "id" or "created_ms" spoils the whole file). A longer device list, as
// an older build wrote, reads as its first names and its last.
std::optional<std::vector<PairingMeta>> parse_pairings(std::string_view text);
std::string pairings_text(const std::vector<PairingMeta>& pairings);

struct LoadedPairings {
  std::vector<PairingMeta> pairings;
  // Where a file that did not read was moved, or why it stayed in place.
  std::optional<std::string> problem;
  // False for a file that is there but could neither be read nor moved
  // aside: what it holds is unknown, so it is never written over.
  bool writable = true;
};
// Reads `dir`/companion.json. Missing: nothing. There but not readable as
// pairings: moved aside as "companion.json.unreadable-<seconds>.bak" and
// nothing loaded; the problem says where it went.
LoadedPairings load_pairings(const std::filesystem::path& dir);

// Writes the file, private, atomically; the error's text on failure.
std::optional<std::string> save_pairings(const std::filesystem::path& dir, const std::vector<PairingMeta>& pairings);

}  // namespace korvale_desktop::cloud::companion
