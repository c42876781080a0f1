/*
 * Reads and writes companion.json, the list of pairings without their secrets. Loading goes
 * through parse_pairings, which also trims over-long device lists; a file that fails to read or
 * parse is moved aside rather than overwritten. Saving creates the folder, then writes the whole
 * document anew.
 */
#include "korvale-desktop/cloud/companion/pairing_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvale_desktop::cloud::companion {
namespace {

struct FileDoc {
  uint32_t schema_version = kSchemaVersion;
  std::vector<PairingMeta> pairings;
};

}  // namespace
}  // namespace korvale_desktop::cloud::companion

namespace kc = korvale_desktop::cloud::companion;

// The specializations stand outside the companion namespace because a template can only be
// specialized in a namespace that encloses it.
template <>
struct json::Describe<kc::PairingMeta> {
  using T = kc::PairingMeta;
  static constexpr auto record =
      json::record<T>("Pairing", json::field("id", &T::id), json::field("created_ms", &T::created_ms),
                      json::field("allow_prompts", &T::allow_prompts, json::Default),
                      json::field("devices", &T::devices, json::Default), json::field("push", &T::push),
                      json::field("replay", &T::replay, json::Default | json::OmitEmpty));
};

template <>
struct json::Describe<kc::FileDoc> {
  using T = kc::FileDoc;
  static constexpr auto record =
      json::record<T>("CompanionFile", json::field("schema_version", &T::schema_version, json::Default),
                      json::field("pairings", &T::pairings, json::Default));
};

namespace korvale_desktop::cloud::companion {

// Gives false for a known name, which leaves the list as it was. A full list gives up its newest
// entry, not its oldest: with a limit of four, a b c d plus e becomes a b c e.
bool remember_device(std::vector<std::string>& devices, std::string name) {
  if (std::ranges::find(devices, name) != devices.end()) return false;
  if (devices.size() >= kMaxDevices) devices.resize(kMaxDevices - 1);
  devices.push_back(std::move(name));
  return true;
}

std::optional<std::vector<PairingMeta>> parse_pairings(std::string_view text) {
  auto doc = json::read<FileDoc>(text);
  if (!doc) return std::nullopt;
  for (PairingMeta& pairing : doc->pairings) {
    auto& devices = pairing.devices;
    if (devices.size() <= kMaxDevices) continue;
    // Keeps the first entries and the very last, the same result as adding the names one by one
    // through remember_device: with a limit of four, a b c d e f becomes a b c f.
    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(kMaxDevices - 1), devices.end() - 1);
  }
  return std::move(doc->pairings);
}

std::string pairings_text(const std::vector<PairingMeta>& pairings) {
  // Writes the current schema version whatever the file held before, as parse_pairings hands on
  // only the pairings.
  return json::write_pretty(FileDoc{kSchemaVersion, pairings});
}

LoadedPairings load_pairings(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kFileName;
  auto bytes = store::read_file(path);
  // A read that succeeds without content gives no pairings and no message, and nothing is moved
  // aside.
  if (bytes && !*bytes) return {};
  if (bytes) {
    if (auto pairings = parse_pairings(**bytes)) return {std::move(*pairings), std::nullopt};
  }
  // Unknown content must survive: the next save writes a fresh file, so the
  // old one goes aside first.
  auto moved = store::quarantine(path);
  // The old content is still in place here, which the false reports to the caller.
  if (!moved) {
    return {{}, fmt::format("{} could not be read nor moved aside ({})", kFileName, moved.error().text()), false};
  }
  return {{}, fmt::format("{} could not be read; it was kept as {}", kFileName, moved->filename().string()), true};
}

std::optional<std::string> save_pairings(const std::filesystem::path& dir, const std::vector<PairingMeta>& pairings) {
  if (auto made = store::make_folders(dir); !made) return made.error().text();
  if (auto written = sys::write_private(dir / kFileName, pairings_text(pairings)); !written) {
    return written.error().text();
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::cloud::companion
