#pragma once

#include <cstdint>
#include <forward_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of a Claude Code transcript, as far as usage capture needs it.
// Keys are the agent's own, matched exactly; every other key is skipped.
// Lenient about presence (no key is required), strict about types: a known
// key with a value of the wrong JSON type, or a known key given twice, makes
// the whole line unreadable, however deep it sits.
namespace usage::claude {

// The interruption marker a user line starts with when the user stopped a
// request (28 bytes).
inline constexpr std::string_view kInterruptionMarker = "[Request interrupted by user";

struct CacheCreation {
  uint64_t ephemeral_5m_input_tokens = 0;
  uint64_t ephemeral_1h_input_tokens = 0;
};

struct OutputDetails {
  uint64_t thinking_tokens = 0;
};

struct ServerToolUse {
  uint64_t web_search_requests = 0;
  uint64_t web_fetch_requests = 0;
};

struct Usage {
  uint64_t input_tokens = 0;
  uint64_t output_tokens = 0;
  uint64_t cache_read_input_tokens = 0;
  uint64_t cache_creation_input_tokens = 0;
  std::optional<CacheCreation> cache_creation;
  std::optional<OutputDetails> output_tokens_details;
  std::optional<ServerToolUse> server_tool_use;
  std::optional<std::string_view> service_tier;
  std::optional<std::string_view> inference_geo;
  std::optional<std::string_view> speed;
};

struct Block {
  std::optional<std::string_view> type;
  std::optional<std::string_view> id;
  // The block's "text" begins with the interruption marker; the text itself
  // is never kept.
  bool interrupted = false;
};

struct Message {
  std::optional<std::string_view> id;
  std::optional<std::string_view> model;
  std::optional<std::string_view> stop_reason;
  std::optional<Usage> usage;
  std::vector<Block> content;
};

struct CompactMetadata {
  std::optional<uint64_t> preTokens;
  std::optional<uint64_t> postTokens;
};

struct ModelUsage {
  uint64_t inputTokens = 0;
  uint64_t outputTokens = 0;
  uint64_t thinkingTokens = 0;
  uint64_t cacheReadInputTokens = 0;
  uint64_t cacheCreationInputTokens = 0;
  uint64_t webSearchRequests = 0;
};

// Texts are views into the line read, or into `unescaped` for those that
// held an escape: a Line is valid while the text it was read from is.
struct Line {
  Line() = default;
  Line(Line&&) = default;
  Line& operator=(Line&&) = default;
  // A copy's views would point into the original's unescaped texts.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  std::optional<std::string_view> type;
  std::optional<std::string_view> subtype;
  std::optional<std::string_view> id;
  std::optional<std::string_view> uuid;
  std::optional<std::string_view> sessionId;
  std::optional<std::string_view> cwd;
  std::optional<std::string_view> version;
  std::optional<std::string_view> timestamp;
  std::optional<std::string_view> requestId;
  std::optional<std::string_view> requestRef;
  bool isApiErrorMessage = false;
  std::optional<Message> message;
  std::optional<CompactMetadata> compactMetadata;
  std::optional<double> totalCostUSD;  // held exactly as read
  std::optional<int64_t> startTime;
  std::optional<int64_t> totalDuration;
  // Ordered by model name in byte order, whatever the line's order; a name
  // given twice keeps its later value.
  std::optional<std::map<std::string, ModelUsage>> modelUsage;
  bool hasUnknownModelCost = false;
  // The texts that held an escape, unescaped; nodes never move, so the
  // views into them survive the Line's moves.
  std::forward_list<std::string> unescaped;
};

// Reads one transcript line (without its line end) in a single pass
// straight into a Line; values of skipped keys are passed over, never
// stored. Nothing, when the line is unreadable. Skipped values may nest at
// most kMaxSkipDepth deep; deeper makes the line unreadable (never a deep
// recursion). Keeps no state; safe on any thread.
std::optional<Line> read_line(std::string_view text);

inline constexpr int kMaxSkipDepth = 128;

// True when `text` begins with the interruption marker.
bool starts_interrupted(std::string_view text);

}  // namespace usage::claude
