/*
 * Declares the nested structs a side call's line is read into and, for each, the json::Describe
 * table that ties JSON keys to members. SideCall is the root and holds SideData, which holds the
 * model, usage and credits. The tables decide what may be missing, so a new member needs an entry
 * there as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.h"

// A "model.model_call_success" line, read straight into the few fields a
// side call's sample needs. Strict where the generic events are lenient: a
// value of the wrong type, or a known key given twice, refuses the line.
namespace usage::copilot {

struct PromptDetails {
  uint64_t cached_tokens = 0;
};

// The prompt count includes the cached tokens: 100 with 60 cached ends up as 40 input and 60 cache
// read.
struct OpenAiUsage {
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  std::optional<PromptDetails> prompt_tokens_details;
};

struct SideModel {
  std::optional<std::string> model;
};

struct SideCredits {
  std::optional<uint64_t> total_nano_aiu;
};

struct SideData {
  std::optional<SideModel> modelCall;
  // Null reads as absent and does not refuse the line, so the call's id is still used up.
  std::optional<OpenAiUsage> responseUsage;
  std::optional<SideCredits> copilotUsage;
  std::optional<uint64_t> modelCallDurationMs;
};

struct SideCall {
  SideData data;
  std::optional<std::string> id;
  std::optional<std::string> timestamp;
};

}  // namespace usage::copilot

// Stands outside usage::copilot because a template of namespace json cannot be specialised from
// inside an unrelated namespace.
template <>
struct json::Describe<usage::copilot::PromptDetails> {
  using T = usage::copilot::PromptDetails;
  static constexpr auto record =
      json::record<T>("PromptDetails", json::field("cached_tokens", &T::cached_tokens, json::Default));
};

template <>
struct json::Describe<usage::copilot::OpenAiUsage> {
  using T = usage::copilot::OpenAiUsage;
  // Default lets a missing count stay 0, so {} is valid usage; an explicit null is still refused.
  static constexpr auto record =
      json::record<T>("OpenAiUsage", json::field("prompt_tokens", &T::prompt_tokens, json::Default),
                      json::field("completion_tokens", &T::completion_tokens, json::Default),
                      json::field("prompt_tokens_details", &T::prompt_tokens_details));
};

template <>
struct json::Describe<usage::copilot::SideModel> {
  using T = usage::copilot::SideModel;
  static constexpr auto record = json::record<T>("SideModel", json::field("model", &T::model));
};

template <>
struct json::Describe<usage::copilot::SideCredits> {
  using T = usage::copilot::SideCredits;
  static constexpr auto record = json::record<T>("SideCredits", json::field("total_nano_aiu", &T::total_nano_aiu));
};

template <>
struct json::Describe<usage::copilot::SideData> {
  using T = usage::copilot::SideData;
  static constexpr auto record = json::record<T>(
      "SideData", json::field("modelCall", &T::modelCall), json::field("responseUsage", &T::responseUsage),
      json::field("copilotUsage", &T::copilotUsage), json::field("modelCallDurationMs", &T::modelCallDurationMs));
};

template <>
struct json::Describe<usage::copilot::SideCall> {
  using T = usage::copilot::SideCall;
  // data is neither optional nor marked Default: a line without it is refused and its id stays
  // free.
  static constexpr auto record = json::record<T>("SideCall", json::field("data", &T::data), json::field("id", &T::id),
                                                 json::field("timestamp", &T::timestamp));
};
