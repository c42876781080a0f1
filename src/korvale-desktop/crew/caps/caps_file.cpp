/*
 * Turns the caps file into a map and back. read loads the bytes and passes them to parse; a
 * failure of either ends in the same place, with the file quarantined, a warning logged and a
 * notice for the user, while a missing file just gives no caps. to_text writes the form that parse
 * reads.
 */
#include "korvale-desktop/crew/caps/caps_file.h"

#include <fmt/format.h>

#include <expected>

#include "diag/logging.h"
#include "platform/json/document.h"
#include "platform/json/json.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvale_desktop::crew::caps {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::caps";

}  // namespace

std::expected<CapMap, json::Error> parse(std::string_view bytes) {
  auto doc = json::Document::parse(bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json::Node& root = doc->node(doc->root());
  if (root.kind != json::Kind::Object) {
    return std::unexpected(json::Error{"the caps are not a JSON object", std::nullopt});
  }
  CapMap caps;
  json::NodeId key = doc->first_child(doc->root());
  // Keys and values are siblings in one chain: a key's next is its value, and the value's next is
  // the following key. count is the number of pairs, so each turn moves two nodes on.
  for (uint32_t i = 0; i < root.count; ++i) {
    const json::NodeId value = doc->node(key).next;
    auto cap = json::read_node<uint32_t>(*doc, value);
    if (!cap) return std::unexpected(std::move(cap.error()));
    caps.insert_or_assign(doc->string(key), *cap);
    key = doc->node(value).next;
  }
  // Filtering waits until the last duplicate has won: "codex" given as 2 and then 12 ends with no
  // cap, where skipping 12 in the loop would have kept the 2.
  std::erase_if(caps, [](const auto& entry) { return !in_range(entry.second); });
  return caps;
}

ReadCaps read(const std::filesystem::path& path) {
  auto bytes = store::read_file(path);
  // A successful read that holds no bytes object means there is no file.
  if (bytes && !*bytes) return {};
  // A file there that cannot be read (a folder in its place, its mode) is
  // moved aside like one that does not parse: the next save of the caps
  // must not write an empty store over it.
  std::string why;
  if (bytes) {
    auto caps = parse(**bytes);
    if (caps) return {std::move(*caps), std::nullopt};
    why = caps.error().text();
  } else {
    why = bytes.error().text();
  }
  diag::warn(kLog, "agent caps ignored", {{"error", why}});
  auto moved = store::quarantine(path);
  if (!moved) {
    return {{}, fmt::format("The concurrency caps could not be read ({}) nor moved aside ({}); no caps apply.", why,
                            moved.error().text())};
  }
  return {{},
          fmt::format("The concurrency caps could not be read ({}); no caps apply. The file was kept as {}.", why,
                      moved->filename().string())};
}

std::string to_text(const CapMap& caps) {
  if (caps.empty()) return "{}";
  std::string text = "{";
  const char* separator = "\n";
  for (const auto& [name, cap] : caps) {
    text += fmt::format("{}  {}: {}", separator, json::write(name), cap);
    separator = ",\n";
  }
  return text + "\n}";
}

}  // namespace korvale_desktop::crew::caps
