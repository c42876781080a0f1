/*
 * A signed document becomes a RemoteConfig in verify(), and patched() then lays its patches over
 * the built-in manifests. The two stages fail differently: one malformed field refuses the whole
 * document, while a patch that cannot be applied is only skipped and the others still count.
 * Serials are read here but not compared.
 */
#include "remote_config/remote_config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "platform/json/tree.h"

namespace remote_config {

namespace {

// Gives each fault in the payload's shape the same headline, with the particular reason as detail.
std::unexpected<Error> unreadable(std::string why) {
  return std::unexpected(Error::payload("the remote config is not readable", std::move(why)));
}

std::expected<RemoteConfig, Error> read_payload(std::string_view payload) {
  auto tree = json::parse_tree(payload);
  if (!tree) return unreadable(tree.error().text());
  if (!tree->is_object()) return unreadable("not an object");
  RemoteConfig out;
  out.kid = (*tree)["kid"].get<std::string>();  // signing::open checked it is a text
  const auto serial = tree->find("serial");
  // A negative number, a fraction or a number in quotes is refused here, as is a missing serial.
  if (serial == tree->end() || !serial->is_number_unsigned()) return unreadable("\"serial\" is not a whole number");
  out.serial = serial->get<std::uint64_t>();
  // Both "paused" and "patches" may be absent, which leaves them empty; present with the wrong
  // type, they refuse the document.
  if (const auto paused = tree->find("paused"); paused != tree->end()) {
    if (!paused->is_object()) return unreadable("\"paused\" is not an object");
    for (const auto& [kind, reason] : paused->items()) {
      if (!reason.is_string()) return unreadable(fmt::format("the pause of \"{}\" gives no reason", kind));
      out.paused.insert_or_assign(kind, reason.get<std::string>());
    }
  }
  if (const auto patches = tree->find("patches"); patches != tree->end()) {
    if (!patches->is_array()) return unreadable("\"patches\" is not a list");
    for (const auto& patch : *patches) {
      // An element that is not an object gets end() for both lookups, so the one test below covers
      // it too, and its order keeps end() from being dereferenced.
      const auto adapter = patch.is_object() ? patch.find("adapter") : patch.end();
      const auto toml = patch.is_object() ? patch.find("toml") : patch.end();
      if (adapter == patch.end() || toml == patch.end() || !adapter->is_string() || !toml->is_string()) {
        return unreadable("a patch is not {\"adapter\", \"toml\"}");
      }
      out.patches.push_back({adapter->get<std::string>(), toml->get<std::string>()});
    }
  }
  return out;
}

// The built-in text with the patch's top-level keys put in place of its own.
std::expected<std::string, std::string> merge(std::string_view built_in, std::string_view patch) {
  // Either text can throw a parse error; it becomes the returned reason, so one bad patch does not
  // stop the rest.
  try {
    toml::table base = toml::parse(built_in);
    const toml::table changes = toml::parse(patch);
    // Replacement is whole, not deep: if the base has a table t with x = 1 and y = 2 and the patch
    // has t with x = 5, the result has no y.
    for (const auto& [key, value] : changes) base.insert_or_assign(key, value);
    std::ostringstream text;
    text << base;
    return text.str();
  } catch (const toml::parse_error& e) {
    return std::unexpected(std::string(e.description()));
  }
}

}  // namespace

std::expected<RemoteConfig, Error> verify(std::string_view text, const signing::Keyring& keyring) {
  // The signature comes first: the payload is parsed only once a key of the keyring has vouched
  // for it.
  auto payload = signing::open(text, keyring, kTag);
  if (!payload) return std::unexpected(Error::signature(std::move(payload.error())));
  auto config = read_payload(*payload);
  if (config) config->document = std::string(text);
  return config;
}

Applied patched(const RemoteConfig* config) {
  Applied out;
  auto built_in = agents::manifest::built_in();
  if (!built_in) {
    out.built_in_error = built_in.error().text();
    return out;
  }
  out.manifests = std::move(*built_in);
  if (!config) return out;
  const auto& texts = agents::manifest::built_in_texts();
  for (const Patch& patch : config->patches) {
    // The patch needs both the built-in text to merge into and the parsed manifest to replace;
    // they are found by name and by id.
    auto text = std::ranges::find(texts, patch.adapter, &agents::manifest::BuiltInText::name);
    auto slot = std::ranges::find(out.manifests, patch.adapter, &agents::manifest::Manifest::id);
    if (text == texts.end() || slot == out.manifests.end()) {
      out.skipped.emplace_back(patch.adapter, fmt::format("{}: no such adapter", patch.adapter));
      continue;
    }
    // Merging starts from the built-in text, not from the slot, so with two good patches for one
    // adapter the later replaces the earlier and does not add to it.
    auto merged = merge(text->toml, patch.toml);
    if (!merged) {
      out.skipped.emplace_back(patch.adapter, merged.error());
      continue;
    }
    // The merged text is parsed before the slot is touched, so a failed patch leaves the manifest
    // that was there.
    auto manifest = agents::manifest::parse(patch.adapter, *merged);
    if (!manifest) {
      out.skipped.emplace_back(patch.adapter, manifest.error().text());
      continue;
    }
    *slot = std::move(*manifest);
  }
  return out;
}

}  // namespace remote_config
