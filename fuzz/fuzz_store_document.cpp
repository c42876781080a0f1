// Any bytes as a schema-versioned document on disk, loaded as two document
// types: one taking the provided migration, one with its own that refuses
// some versions. Nothing may crash, and nothing may be lost: whatever the
// load did (read, migrate, refuse, quarantine), some file in the folder
// still holds the original bytes. A migrated document is written back so
// that it loads again as itself, with no further migration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "scratch_folder.h"
#include "store/versioned.h"

namespace {

struct Canvas {
  static constexpr std::string_view KIND = "workspace";
  static constexpr uint32_t CURRENT = 7;
  static constexpr uint32_t SUPPORTED = 8;
  uint32_t schema_version = 7;
  std::string name;
  std::vector<std::string> nodes;
  std::optional<uint64_t> zoom;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};

struct Groups {
  static constexpr std::string_view KIND = "workspace groups";
  static constexpr uint32_t CURRENT = 2;
  static constexpr uint32_t SUPPORTED = 2;
  uint32_t schema_version = 2;
  std::vector<std::string> groups;
  friend bool operator==(const Groups&, const Groups&) = default;

  static std::expected<json::Tree, json::Error> migrate(uint32_t from, json::Tree doc) {
    if (from == 0) return std::unexpected(json::Error{"layout 0 is not supported", {}});
    if (!doc.is_object()) return std::unexpected(json::Error{"not an object", {}});
    if (doc.contains("names")) {
      doc["groups"] = doc["names"];
      doc.erase("names");
    }
    doc["schema_version"] = CURRENT;
    return doc;
  }
};

}  // namespace

template <>
struct json::Describe<Canvas> {
  static constexpr auto record = json::record<Canvas>(
      "Canvas", json::field("schema_version", &Canvas::schema_version), json::field("name", &Canvas::name),
      json::field("nodes", &Canvas::nodes, json::Default), json::field("zoom", &Canvas::zoom));
};

template <>
struct json::Describe<Groups> {
  static constexpr auto record = json::record<Groups>("Groups", json::field("schema_version", &Groups::schema_version),
                                                      json::field("groups", &Groups::groups, json::Default));
};

namespace {

template <typename T>
void load_and_check(std::string_view bytes) {
  const auto& folder = fuzz::empty_scratch_folder();
  const auto path = folder / "doc.json";
  test_support::write_file(path, std::string(bytes));
  auto loaded = store::versioned::load<T>(path);
  if (!fuzz::some_file_holds(folder, bytes)) std::abort();
  if (!loaded || !*loaded || !(*loaded)->migrated_from) return;

  const auto& document = (*loaded)->document;
  auto backup = test_support::read_file(store::backup_path(path, *(*loaded)->migrated_from));
  if (!backup || *backup != bytes) std::abort();
  auto again = store::versioned::load<T>(path);
  if (!again || !*again || (*again)->migrated_from || !((*again)->document == document)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    spdlog::set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  load_and_check<Canvas>(bytes);
  load_and_check<Groups>(bytes);
  return 0;
}
