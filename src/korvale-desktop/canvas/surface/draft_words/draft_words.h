#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a draft terminal says on its node and what its menu's start entry
// reads. "In this layer" is said only while a layer other than Base is
// shown with its chip, that is with no machine attached; on Base, and while
// an attached machine hides the layers, a draft is simply one that starts
// when started, on the machine its node names.
namespace korvale_desktop::canvas::surface {

inline constexpr std::string_view kStartInLayer = "Start in this layer";
inline constexpr std::string_view kStart = "Start";

// "Draft in this layer · right-click → Start in this layer" in a shown
// layer; "Draft · right-click → Start to run it on lab" for a node on the
// machine lab; "Draft · right-click → Start to run it" otherwise.
std::string draft_status(bool layer_shown, const std::optional<std::string>& machine);
std::string_view start_draft_label(bool layer_shown);

}  // namespace korvale_desktop::canvas::surface
