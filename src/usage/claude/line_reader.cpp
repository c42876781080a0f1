/*
 * Turns one transcript line into a Line by walking its JSON once, with a small reader for each
 * kind of value. read_object drives the walk: it matches keys against a fixed list and hands the
 * position of the match to a callback, which picks the field to fill, and nested records repeat
 * the pattern. A false from a reader travels straight up and read_line then gives nothing, so a
 * half-filled Line does not get out. Texts are views into the input or, when they held an escape,
 * into a list inside the Line, so the input must outlive the Line.
 */
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <string>

#include "platform/text/same_bytes.h"
#include "usage/claude/line_cursor.h"
#include "usage/claude/records.h"

namespace usage::claude {
namespace {

// The field kinds of a transcript line. Each reads the value at the cursor
// into its field, or answers false: the line is then unreadable.

// The texts that held an escape, unescaped, for the line being read.
using Kept = std::forward_list<std::string>;

// Sets an empty view first and lets the cursor fill it. The view points into the line or into
// keep, so both must outlive it.
bool read_text(LineCursor& c, std::optional<std::string_view>& out, Kept& keep) {
  if (c.peek() == 'n') return c.null();  // null is absent
  return c.string(out.emplace(), keep);
}

// Unlike the optional kinds below, this refuses null, which makes the whole line unreadable, as do
// a minus, a fraction or a number past 64 bits.
bool read_count(LineCursor& c, uint64_t& out) { return c.unsigned_integer(out); }

// Both null and a value that cannot be read leave out as it was, since v is copied over after
// success.
bool read_optional_count(LineCursor& c, std::optional<uint64_t>& out) {
  if (c.peek() == 'n') return c.null();
  uint64_t v = 0;
  if (!c.unsigned_integer(v)) return false;
  out = v;
  return true;
}

bool read_optional_signed(LineCursor& c, std::optional<int64_t>& out) {
  if (c.peek() == 'n') return c.null();
  int64_t v = 0;
  if (!c.signed_integer(v)) return false;
  out = v;
  return true;
}

bool read_optional_number(LineCursor& c, std::optional<double>& out) {
  if (c.peek() == 'n') return c.null();
  double v = 0;
  if (!c.number(v)) return false;
  out = v;
  return true;
}

// Refuses null, so the flag must be true or false wherever its key is present.
bool read_flag(LineCursor& c, bool& out) { return c.boolean(out); }

// Reads an object whose known keys are listed in `keys`; `field(i)` reads
// the value of key i. Unknown keys are skipped, a known key twice refused.
template <size_t N, typename Field>
bool read_object(LineCursor& c, const std::array<std::string_view, N>& keys, Field&& field) {
  // The position given to field is the one in keys, so a caller's list and its switch or field
  // table must keep the same order. An absent key calls nothing and leaves its field as it was.
  if (!c.begin_object()) return false;
  std::bitset<N> seen;
  std::string scratch;
  std::string_view key;
  // The keys' lengths, a bit each (64 bytes and more share the top one): a
  // key of no such length is none of them.
  uint64_t lengths = 0;
  // Keys of 2 and 4 bytes set bits 2 and 4, so a key of 3 bytes goes to skip_value without one
  // comparison.
  for (std::string_view name : keys) lengths |= uint64_t{1} << std::min<size_t>(name.size(), 63);
  while (!c.end_object()) {
    if (!c.next_key(key, scratch)) return false;
    // The length, then the first byte before the rest: most keys differ there.
    size_t i = (lengths >> std::min<size_t>(key.size(), 63) & 1) != 0 ? 0 : N;
    while (i < N && !(keys[i].size() == key.size() && !key.empty() && keys[i][0] == key[0] &&
                      text::same_bytes(keys[i].data(), key.data(), key.size()))) {
      ++i;
    }
    if (i == N) {
      // Skipped values are still checked for syntax and depth, so broken JSON under an unknown key
      // spoils the line too.
      if (!c.skip_value(kMaxSkipDepth)) return false;
      continue;
    }
    // Thanks to this test field runs at most once for a position, and a reader need not clear what
    // an earlier value left.
    if (seen[i]) return false;
    seen[i] = true;
    if (!field(i)) return false;
  }
  return true;
}

// An optional record: null is absent, an object is read from empty values.
template <typename T, typename Read>
bool read_optional_record(LineCursor& c, std::optional<T>& out, Read&& read) {
  // Tested before read is called because the record readers start with begin_object, which would
  // refuse null.
  if (c.peek() == 'n') return c.null();
  T value{};
  if (!read(c, value)) return false;
  out = std::move(value);
  return true;
}

bool read_cache_creation(LineCursor& c, CacheCreation& out) {
  static constexpr std::array<std::string_view, 2> keys = {"ephemeral_5m_input_tokens", "ephemeral_1h_input_tokens"};
  return read_object(c, keys, [&](size_t i) {
    return read_count(c, i == 0 ? out.ephemeral_5m_input_tokens : out.ephemeral_1h_input_tokens);
  });
}

bool read_output_details(LineCursor& c, OutputDetails& out) {
  static constexpr std::array<std::string_view, 1> keys = {"thinking_tokens"};
  return read_object(c, keys, [&](size_t) { return read_count(c, out.thinking_tokens); });
}

bool read_server_tool_use(LineCursor& c, ServerToolUse& out) {
  static constexpr std::array<std::string_view, 2> keys = {"web_search_requests", "web_fetch_requests"};
  return read_object(c, keys,
                     [&](size_t i) { return read_count(c, i == 0 ? out.web_search_requests : out.web_fetch_requests); });
}

bool read_usage(LineCursor& c, Usage& out, Kept& keep) {
  static constexpr std::array<std::string_view, 10> keys = {
      "input_tokens",    "output_tokens",         "cache_read_input_tokens", "cache_creation_input_tokens",
      "cache_creation",  "output_tokens_details", "server_tool_use",         "service_tier",
      "inference_geo",   "speed"};
  // The token counts must be numbers, while the nested records and the texts may be null. The
  // default takes the last key, speed.
  return read_object(c, keys, [&](size_t i) {
    switch (i) {
      case 0: return read_count(c, out.input_tokens);
      case 1: return read_count(c, out.output_tokens);
      case 2: return read_count(c, out.cache_read_input_tokens);
      case 3: return read_count(c, out.cache_creation_input_tokens);
      case 4: return read_optional_record(c, out.cache_creation, read_cache_creation);
      case 5: return read_optional_record(c, out.output_tokens_details, read_output_details);
      case 6: return read_optional_record(c, out.server_tool_use, read_server_tool_use);
      case 7: return read_text(c, out.service_tier, keep);
      case 8: return read_text(c, out.inference_geo, keep);
      default: return read_text(c, out.speed, keep);
    }
  });
}

// A block's "text" read into the interruption flag; the text is dropped.
bool read_interruption(LineCursor& c, bool& out) {
  if (c.peek() == 'n') return c.null();
  std::string_view s;
  std::string scratch;
  // starts_interrupted compares no more than the marker's length, so a long text with escapes need
  // not be unescaped in full.
  if (!c.string_start(s, scratch, kInterruptionMarker.size())) return false;
  out = starts_interrupted(s);
  return true;
}

// No key is required. The rule for text holds whatever the type says: a text that is neither a
// string nor null makes the line unreadable.
bool read_block(LineCursor& c, Block& out, Kept& keep) {
  static constexpr std::array<std::string_view, 3> keys = {"type", "id", "text"};
  return read_object(c, keys, [&](size_t i) {
    switch (i) {
      case 0: return read_text(c, out.type, keep);
      case 1: return read_text(c, out.id, keep);
      default: return read_interruption(c, out.interrupted);
    }
  });
}

// A message's "content": a string is one text block, an array one block per
// element (each an object), null or an object no blocks.
bool read_blocks(LineCursor& c, std::vector<Block>& out, Kept& keep) {
  switch (c.peek()) {
    case '"': {
      std::string_view s;
      std::string scratch;
      if (!c.string_start(s, scratch, kInterruptionMarker.size())) return false;
      // The type views a string literal, which lives as long as the program, so it needs no place
      // in keep.
      out.push_back(Block{.type = "text", .id = std::nullopt, .interrupted = starts_interrupted(s)});
      return true;
    }
    case 'n': return c.null();
    case '{': return c.skip_value(kMaxSkipDepth);
    case '[': {
      if (!c.begin_array()) return false;
      while (!c.end_array()) {
        if (!c.next_element()) return false;
        if (out.empty()) out.reserve(4);  // a text, a tool use or two: one allocation, not one per block
        Block block;
        // Elements must be objects: null, a nested array or the ] after a trailing comma fails in
        // begin_object.
        if (!read_block(c, block, keep)) return false;
        out.push_back(std::move(block));
      }
      return true;
    }
    default: return false;
  }
}

bool read_message(LineCursor& c, Message& out, Kept& keep) {
  static constexpr std::array<std::string_view, 5> keys = {"id", "model", "stop_reason", "usage", "content"};
  return read_object(c, keys, [&](size_t i) {
    switch (i) {
      case 0: return read_text(c, out.id, keep);
      case 1: return read_text(c, out.model, keep);
      case 2: return read_text(c, out.stop_reason, keep);
      // read_optional_record passes on just the cursor and the record, so keep comes in by
      // capture.
      case 3: return read_optional_record(c, out.usage, [&](LineCursor& cc, Usage& u) { return read_usage(cc, u, keep); });
      default: return read_blocks(c, out.content, keep);
    }
  });
}

bool read_compact_metadata(LineCursor& c, CompactMetadata& out) {
  static constexpr std::array<std::string_view, 2> keys = {"preTokens", "postTokens"};
  return read_object(c, keys, [&](size_t i) { return read_optional_count(c, i == 0 ? out.preTokens : out.postTokens); });
}

bool read_model_usage(LineCursor& c, ModelUsage& out) {
  static constexpr std::array<std::string_view, 6> keys = {"inputTokens",          "outputTokens",
                                                            "thinkingTokens",       "cacheReadInputTokens",
                                                            "cacheCreationInputTokens", "webSearchRequests"};
  // In step with keys: entry i there names field i here, so the two lists must change together.
  uint64_t* fields[] = {&out.inputTokens,          &out.outputTokens,
                        &out.thinkingTokens,       &out.cacheReadInputTokens,
                        &out.cacheCreationInputTokens, &out.webSearchRequests};
  return read_object(c, keys, [&](size_t i) { return read_count(c, *fields[i]); });
}

// Model names may repeat (the later wins); each value must be an object.
bool read_model_map(LineCursor& c, std::map<std::string, ModelUsage>& out) {
  // The names are data, so read_object, with its fixed list and its refusal of repeats, does not
  // fit here.
  if (!c.begin_object()) return false;
  std::string name;
  while (!c.end_object()) {
    if (!c.next_key(name)) return false;
    // Made anew for each name, so counts missing from this object do not carry over from the one
    // before.
    ModelUsage usage;
    if (!read_model_usage(c, usage)) return false;
    out.insert_or_assign(name, usage);
  }
  return true;
}

// Nothing is required at this level, not even type: an empty object still gives a Line, and the
// caller checks for what it needs.
bool read_whole_line(LineCursor& c, Line& out) {
  static constexpr std::array<std::string_view, 18> keys = {
      "type",      "subtype",           "id",          "uuid",         "sessionId",     "cwd",
      "version",   "timestamp",         "requestId",   "requestRef",   "isApiErrorMessage", "message",
      "compactMetadata", "totalCostUSD", "startTime", "totalDuration", "modelUsage",    "hasUnknownModelCost"};
  return read_object(c, keys, [&](size_t i) {
    switch (i) {
      case 0: return read_text(c, out.type, out.unescaped);
      case 1: return read_text(c, out.subtype, out.unescaped);
      case 2: return read_text(c, out.id, out.unescaped);
      case 3: return read_text(c, out.uuid, out.unescaped);
      case 4: return read_text(c, out.sessionId, out.unescaped);
      case 5: return read_text(c, out.cwd, out.unescaped);
      case 6: return read_text(c, out.version, out.unescaped);
      case 7: return read_text(c, out.timestamp, out.unescaped);
      case 8: return read_text(c, out.requestId, out.unescaped);
      case 9: return read_text(c, out.requestRef, out.unescaped);
      case 10: return read_flag(c, out.isApiErrorMessage);
      case 11:
        // The message is built aside and moved into place, but its texts go to the outer list, so
        // its views do not depend on where the message stands.
        return read_optional_record(c, out.message,
                                    [&](LineCursor& cc, Message& m) { return read_message(cc, m, out.unescaped); });
      case 12: return read_optional_record(c, out.compactMetadata, read_compact_metadata);
      case 13: return read_optional_number(c, out.totalCostUSD);
      case 14: return read_optional_signed(c, out.startTime);
      case 15: return read_optional_signed(c, out.totalDuration);
      case 16: return read_optional_record(c, out.modelUsage, read_model_map);
      default: return read_flag(c, out.hasUnknownModelCost);
    }
  });
}

}  // namespace

// A text shorter than the marker answers false, which is why the readers above ask for at least
// the marker's length when they cut a text short.
bool starts_interrupted(std::string_view text) { return text.starts_with(kInterruptionMarker); }

std::optional<Line> read_line(std::string_view text) {
  LineCursor c(text);
  Line line;
  if (c.peek() != '{' || !read_whole_line(c, line)) return std::nullopt;
  c.skip_space();
  // Anything but white space after the object refuses the line, as with two objects on one line.
  if (!c.at_end()) return std::nullopt;
  // The nodes of a forward_list keep their place when the list is moved, so views into unescaped
  // stay good.
  return line;
}

}  // namespace usage::claude
