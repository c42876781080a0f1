/*
 * Turns a project's TOML settings into a LayerConfig or a single error. `load_config` fetches the
 * bytes and checks their encoding, `parse_config` parses the text, and `map_root` walks the
 * top-level keys and hands tables to the readers above it. Those readers report a Fault, and the
 * first one ends the mapping, so no half-filled record gets out; `parse_config` alone turns it
 * into a LayerError. Unknown keys are skipped at the top level but refused inside `database` and
 * `sandbox`.
 */
#include "layers/setup/config.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "platform/errors/try.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"
#include "platform/sys/pipe.h"
#include "platform/text/utf8.h"

namespace layers::setup {
namespace {

// A fault met while mapping the document, with the keys that lead to it.
struct Fault {
  std::string message;
  // Dotted, such as `sandbox.network`. For an unknown key it names the table that holds the key,
  // since the message already has the key.
  std::string path;
};
using Mapped = std::expected<void, Fault>;

std::string found(const toml::node& node) {
  if (const auto* text = node.as_string()) return fmt::format("string \"{}\"", text->get());
  if (const auto* number = node.as_integer()) return fmt::format("integer `{}`", number->get());
  if (const auto* number = node.as_floating_point()) return fmt::format("floating point `{}`", number->get());
  if (const auto* flag = node.as_boolean()) return fmt::format("boolean `{}`", flag->get());
  if (node.is_array()) return "sequence";
  return "map";
}

// For `setup = 5` the message is "invalid type: integer `5`, expected a string", with the path
// `setup`.
Fault wrong_type(const toml::node& node, std::string_view wanted, std::string path) {
  return {fmt::format("invalid type: {}, expected {}", found(node), wanted), std::move(path)};
}

std::expected<std::string, Fault> read_string(const toml::node& node, const std::string& path) {
  if (const auto* text = node.as_string()) return text->get();
  return std::unexpected(wrong_type(node, "a string", path));
}

// One element of another type refuses the whole list. The path stays that of the list, so `ports =
// ["A", 3]` is reported under `ports` without a position.
std::expected<std::vector<std::string>, Fault> read_strings(const toml::node& node, const std::string& path) {
  const auto* array = node.as_array();
  if (!array) return std::unexpected(wrong_type(node, "a sequence", path));
  std::vector<std::string> values;
  for (const auto& element : *array) {
    auto text = TRY(read_string(element, path));
    values.push_back(std::move(text));
  }
  return values;
}

Mapped unknown_field(std::string_view key, std::string_view expected, const std::string& path) {
  return std::unexpected(Fault{fmt::format("unknown field `{}`, expected {}", key, expected), path});
}

// Takes the name as a string or as the single key of a table, so `{ bridge = {} }` means the same
// as "bridge".
std::expected<Network, Fault> read_network(const toml::node& node, const std::string& path) {
  std::string name;
  if (const auto* text = node.as_string()) {
    name = text->get();
  } else if (const auto* table = node.as_table()) {
    // Has to come before the first key is read below, as an empty table has no first entry.
    if (table->empty()) return std::unexpected(Fault{"wanted exactly 1 element, found 0 elements", path});
    if (table->size() > 1) return std::unexpected(Fault{"wanted exactly 1 element, more than 1 element", path});
    name = std::string(table->begin()->first.str());
  } else {
    return std::unexpected(Fault{"wanted string or table", path});
  }
  if (name == "none") return Network::None;
  if (name == "bridge") return Network::Bridge;
  return std::unexpected(Fault{fmt::format("unknown variant `{}`, expected `none` or `bridge`", name), path});
}

// A table, or the positional form: its values in declaration order.
template <typename Record, typename ByKey>
std::expected<Record, Fault> read_record(const toml::node& node, std::string_view record_name,
                                         std::span<const std::string_view> keys, const std::string& path,
                                         ByKey by_key) {
  // Starts from the record's own defaults; a key that is not given keeps them, such as
  // "DATABASE_URL" for a database's `env`.
  Record record;
  if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : *table) {
      const std::string name(key.str());
      // The callbacks take whatever they do not test for as their last key, so an unknown name let
      // through here would be stored as `env` or `devcontainer`.
      if (std::ranges::find(keys, name) == keys.end()) {
        std::string expected = "one of ";
        for (size_t i = 0; i < keys.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", keys[i]);
        auto fault = unknown_field(name, expected, path);
        return std::unexpected(fault.error());
      }
      TRY(by_key(record, name, value, path + "." + name));
    }
    return record;
  }
  if (const auto* array = node.as_array()) {
    // Keeps `keys[i]` in range below. A shorter array is accepted, and the fields it does not
    // reach keep their defaults.
    if (array->size() > keys.size()) {
      return std::unexpected(Fault{fmt::format("invalid length {}, expected struct {} with {} elements",
                                               array->size(), record_name, keys.size()),
                                   path});
    }
    // Each position is given its key's name, so both forms share one callback and one kind of
    // path: `database = ["make", 3]` fails at `database.delete`.
    for (size_t i = 0; i < array->size(); ++i) {
      const std::string name(keys[i]);
      TRY(by_key(record, name, (*array)[i], path + "." + name));
    }
    return record;
  }
  return std::unexpected(wrong_type(node, fmt::format("struct {}", record_name), path));
}

// The order is part of the format: it gives the positional form its meaning and is the order in
// which an error lists the keys. A new key belongs at the end, or existing arrays would be read
// differently.
constexpr std::string_view kDatabaseKeys[] = {"create", "delete", "env"};
constexpr std::string_view kSandboxKeys[] = {"image", "devcontainer", "network", "env"};

std::expected<DatabaseHook, Fault> read_database(const toml::node& node, const std::string& path) {
  // `create` is a plain string, so an empty one given in the file looks the same as none; the flag
  // tells them apart.
  bool has_create = false;
  auto hook = read_record<DatabaseHook>(
      node, "DatabaseHook", kDatabaseKeys, path,
      [&](DatabaseHook& record, const std::string& key, const toml::node& value, const std::string& at) -> Mapped {
        auto text = TRY(read_string(value, at));
        if (key == "create") {
          record.create = std::move(text);
          has_create = true;
        } else if (key == "delete") {
          record.delete_ = std::move(text);
        } else {
          record.env = std::move(text);
        }
        return {};
      });
  if (!hook) return hook;
  if (!has_create) {
    // Position 0 is `create`, so an array that gets here without it is empty. It is reported by
    // its length, a table by the missing field.
    if (const auto* array = node.as_array(); array && array->empty()) {
      return std::unexpected(Fault{"invalid length 0, expected struct DatabaseHook with 3 elements", path});
    }
    return std::unexpected(Fault{"missing field `create`", path});
  }
  return hook;
}

// No key is required here: an empty table gives a profile with `Network::None`, which still counts
// as present.
std::expected<DockerProfile, Fault> read_sandbox(const toml::node& node, const std::string& path) {
  return read_record<DockerProfile>(
      node, "DockerProfile", kSandboxKeys, path,
      [](DockerProfile& record, const std::string& key, const toml::node& value, const std::string& at) -> Mapped {
        if (key == "network") {
          auto network = TRY(read_network(value, at));
          record.network = network;
        } else if (key == "env") {
          auto names = TRY(read_strings(value, at));
          record.env = std::move(names);
        } else {
          auto text = TRY(read_string(value, at));
          if (key == "image")
            record.image = std::move(text);
          else
            record.devcontainer = std::move(text);
        }
        return {};
      });
}

std::expected<LayerConfig, Fault> map_root(const toml::table& root) {
  LayerConfig config;
  for (const auto& [key, value] : root) {
    const std::string name(key.str());
    // The slot is assigned after the value has been read as a string, so a fault leaves it unset.
    auto string_into = [&](std::optional<std::string>& slot) -> Mapped {
      auto text = TRY(read_string(value, name));
      slot = std::move(text);
      return {};
    };
    // Starts as success, so the branches that return their own faults, and keys that match none,
    // pass the check at the end of the loop.
    Mapped done;
    // A given list replaces the default instead of adding to it: `copy = []` leaves no pattern,
    // not even ".env*".
    if (name == "copy" || name == "ports") {
      auto list = TRY(read_strings(value, name));
      (name == "copy" ? config.copy : config.ports) = std::move(list);
    } else if (name == "setup") {
      done = string_into(config.setup);
    } else if (name == "check") {
      done = string_into(config.check);
    } else if (name == "test") {
      done = string_into(config.test);
    } else if (name == "database") {
      auto hook = TRY(read_database(value, name));
      config.database = std::move(hook);
    } else if (name == "sandbox") {
      auto profile = TRY(read_sandbox(value, name));
      config.sandbox = std::move(profile);
    } else if (name == "test_timeout") {
      const auto* number = value.as_integer();
      if (!number) return std::unexpected(wrong_type(value, "u64", name));
      // TOML integers are signed, so the sign is checked before the cast, which would turn -1 into
      // 18446744073709551615.
      if (number->get() < 0) {
        return std::unexpected(Fault{fmt::format("invalid value: integer `{}`, expected u64", number->get()), name});
      }
      config.test_timeout = static_cast<std::uint64_t>(number->get());
    }
    if (!done) return std::unexpected(done.error());
  }
  return config;
}

LayerError invalid(std::string reason) { return LayerError::config(LayerError::Config::Kind::Invalid, std::move(reason)); }

}  // namespace

std::expected<LayerConfig, LayerError> parse_config(std::string_view text) {
  toml::table parsed;
  // The parser reports bad syntax by throwing; it is caught here so that callers get it as a value
  // like the other errors.
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& at = error.source().begin;
    return std::unexpected(
        invalid(fmt::format("TOML parse error at line {}, column {}\n{}\n", at.line, at.column, error.description())));
  }
  auto config = map_root(parsed);
  if (!config) {
    const auto& fault = config.error();
    // For `test_timeout = -1` the text is "invalid value: integer `-1`, expected u64", then a line
    // "in `test_timeout`".
    return std::unexpected(invalid(fault.path.empty() ? fault.message + "\n"
                                                      : fmt::format("{}\nin `{}`\n", fault.message, fault.path)));
  }
  return std::move(*config);
}

std::expected<LayerConfig, LayerError> load_config(const std::filesystem::path& root) {
  const auto file = root / kConfigName;
  const auto cannot_read = [](std::string reason) {
    return std::unexpected(LayerError::config(LayerError::Config::Kind::Unreadable, std::move(reason)));
  };
  // Not blocking: a FIFO planted under the name is unreadable, not a hang.
  auto fd = sys::open_file(file.string(), O_RDONLY | O_NONBLOCK);
  if (!fd) {
    // Only a missing file means defaults. A file that exists but cannot be opened is an error, so
    // its settings are not silently dropped.
    if (fd.error().code() == ENOENT) return LayerConfig{};
    return cannot_read(fd.error().text());
  }
  auto text = sys::read_all(fd->get());
  if (!text) return cannot_read(text.error().text());
  // Checked before parsing, so a bad encoding is reported as Unreadable and not as a syntax error.
  if (!text::is_valid_utf8(*text)) return cannot_read("stream did not contain valid UTF-8");
  return parse_config(*text);
}

}  // namespace layers::setup
