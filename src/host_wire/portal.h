/*
 * Holds the plain values exchanged for a portal's picture and, below them, the json::Describe
 * specializations that tie each member to its JSON name. A FrameRequest embeds the PortalRef it
 * asks about, while a Frame carries no such reference, so its receiver must know which request it
 * belongs to. A new member needs an entry in its record as well, or it takes part in equality but
 * not in the JSON.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/bridge.h"
#include "platform/json/json.h"

// Portal frames: the desktop asks for a picture of a portal's page; the host
// answers with a JPEG of its visible area and the page's state.
namespace host_wire::portal {

// Names one portal: its layer and node. The host keys its page by the
// portal key, layer prefix ":" node.
struct PortalRef {
  bridge::LayerKey layer;
  uint64_t node = 0;
  // Compares layer and node directly, without building the portal key.
  friend bool operator==(const PortalRef&, const PortalRef&) = default;
};

std::string portal_key(const PortalRef& ref);

struct FrameRequest {
  PortalRef portal;
  std::string url;
  bool open = false;
  uint32_t max_width = 0;
  bool separate_popups = false;
  friend bool operator==(const FrameRequest&, const FrameRequest&) = default;
};

struct Popup {
  std::string target;
  std::string url;
  friend bool operator==(const Popup&, const Popup&) = default;
};

struct PortalTab {
  std::string title;
  std::string url;
  friend bool operator==(const PortalTab&, const PortalTab&) = default;
};

struct Frame {
  // An empty optional means no picture, which differs from an empty string; the other members can
  // still be filled.
  std::optional<std::string> jpeg_base64;
  std::string url;
  std::string title;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Popup> popups;
  bool closed = false;
  std::vector<PortalTab> tabs;
  // Zero is also the default, so it doesn't show that a tab exists: look at tabs first.
  uint32_t active_tab = 0;
  // Compares the picture text too, so frames with the same page state but different JPEGs are
  // unequal.
  friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace host_wire::portal

template <>
struct json::Describe<host_wire::portal::PortalRef> {
  using T = host_wire::portal::PortalRef;
  static constexpr auto record =
      json::record<T>("PortalRef", json::field("layer", &T::layer), json::field("node", &T::node)).with_array_form();
};

template <>
struct json::Describe<host_wire::portal::FrameRequest> {
  using T = host_wire::portal::FrameRequest;
  // Only separate_popups is flagged Default and OmitDefault: a request that leaves it false is
  // written without it.
  static constexpr auto record =
      json::record<T>("FrameRequest", json::field("portal", &T::portal), json::field("url", &T::url),
                      json::field("open", &T::open), json::field("max_width", &T::max_width),
                      json::field("separate_popups", &T::separate_popups, json::Default | json::OmitDefault))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::portal::Popup> {
  using T = host_wire::portal::Popup;
  static constexpr auto record =
      json::record<T>("Popup", json::field("target", &T::target), json::field("url", &T::url)).with_array_form();
};

template <>
struct json::Describe<host_wire::portal::PortalTab> {
  using T = host_wire::portal::PortalTab;
  static constexpr auto record =
      json::record<T>("PortalTab", json::field("title", &T::title), json::field("url", &T::url)).with_array_form();
};

template <>
struct json::Describe<host_wire::portal::Frame> {
  using T = host_wire::portal::Frame;
  // The flags start at popups: a frame with no popups or tabs, not closed and with active_tab 0,
  // is written with just its first five fields.
  static constexpr auto record =
      json::record<T>("Frame", json::field("jpeg_base64", &T::jpeg_base64), json::field("url", &T::url),
                      json::field("title", &T::title), json::field("width", &T::width),
                      json::field("height", &T::height),
                      json::field("popups", &T::popups, json::Default | json::OmitEmpty),
                      json::field("closed", &T::closed, json::Default | json::OmitDefault),
                      json::field("tabs", &T::tabs, json::Default | json::OmitEmpty),
                      json::field("active_tab", &T::active_tab, json::Default | json::OmitDefault))
          .with_array_form();
};
