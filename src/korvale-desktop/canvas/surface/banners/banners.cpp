/*
 * Turns the facts about a canvas's connection into at most one banner. choose_banner tests the
 * facts in a fixed order and passes them to a single builder, which words the title and detail,
 * joins them into the accessible label and adds the buttons that apply. Nothing here keeps state
 * or touches a window, so equal facts give equal banners. The restart button's label and the
 * update question are worded here too, for callers outside the choice.
 */
#include "korvale-desktop/canvas/surface/banners/banners.h"

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {
namespace {

// The taken machine comes first because it can differ from the canvas's own host: with
// machine_taken "gpu" and binding_host "box" the answer is "gpu". The last line gives generic
// words when neither is named.
std::string host_name(const ConnectionFacts& facts) {
  if (facts.machine_taken) return *facts.machine_taken;
  if (facts.binding_host) return *facts.binding_host;
  return facts.is_remote ? "the host" : "this computer's terminals";
}

std::string with_detail(const std::string& title, const std::optional<std::string>& detail) {
  return detail ? fmt::format("{}. {}", title, *detail) : title;
}

// The button's machine is empty when the canvas's own host is the one being driven elsewhere,
// which is how banner_pressed tells the two cases apart.
Banner read_only_view(const ConnectionFacts& facts) {
  Banner b{.kind = BannerKind::ReadOnly, .id = "read-only-banner"};
  b.title =
      facts.driver_silent
          ? fmt::format("Read-only · the desktop driving {} stopped answering; take over to go on", host_name(facts))
          : fmt::format("Read-only · another desktop is driving {}", host_name(facts));
  b.label = b.title;
  b.buttons.push_back(
      {.action = BannerAction::TakeOver, .id = "take-over", .label = "Take over", .machine = facts.machine_taken});
  return b;
}

Banner link_banner(const ConnectionFacts& facts, const RemoteLink& link) {
  Banner b{.kind = BannerKind::Link, .id = "reconnect-banner"};
  if (link.reconnecting) {
    b.title = fmt::format("Reconnecting to {} · attempt {}", link.host, link.attempt);
  } else if (link.attempt < 2 && !link.reason) {
    b.title = fmt::format("Connecting to {}…", link.host);
  } else {
    b.title = fmt::format("Connecting to {} · attempt {}", link.host, link.attempt);
  }
  // A restart under way hides the failure reason and countdown, but the reconnect button below
  // still depends on the reason alone.
  if (facts.restarting) {
    b.detail = "Restarting the terminal service…";
  } else if (link.reason) {
    b.detail = fmt::format("{} · next try in {} s", *link.reason, link.next_try_s);
  }
  b.label = with_detail(b.title, b.detail);
  if (link.reason) {
    b.buttons.push_back({.action = BannerAction::ReconnectNow, .id = "reconnect-now", .label = "Reconnect now"});
  }
  // Offered only for a service that runs without answering, and not while a restart is already
  // going on. It follows the reconnect button when both are present.
  if (!facts.restarting && facts.service_state != kServiceOther) {
    b.buttons.push_back({.action = BannerAction::ServiceRestart,
                         .id = "service-restart",
                         .label = restart_button_label(link.host),
                         .machine = link.host});
  }
  return b;
}

Banner service_update_view(const ConnectionFacts& facts) {
  Banner b{.kind = BannerKind::ServiceUpdate, .id = "service-update-banner"};
  const std::string host = host_name(facts);
  // An empty build text counts as unknown; otherwise the title would end in a bare "Korvale ".
  b.title = facts.service_build && !facts.service_build->empty()
                ? fmt::format("Update ready · {} runs Korvale {}", host, *facts.service_build)
                : fmt::format("Update ready · {} runs an older Korvale", host);
  b.label = b.title;
  b.buttons.push_back({.action = BannerAction::ServiceUpdate,
                       .id = "service-update-remote",
                       .label = facts.running == 1 ? std::string("Restart 1 terminal")
                                                   : fmt::format("Restart {} terminals", facts.running)});
  return b;
}

// While restarting there is no detail and no button, as the restart has already been asked for.
// Otherwise the button carries no machine, meaning this computer.
Banner service_busy_view(const ConnectionFacts& facts) {
  Banner b{.kind = BannerKind::ServiceBusy, .id = "service-busy-banner"};
  if (facts.restarting) {
    b.title = "Restarting the terminal service…";
  } else {
    b.title = "Korvale's terminal service isn't answering";
    if (facts.retry_reason) b.detail = fmt::format("{} · next try in {} s", *facts.retry_reason, facts.retry_next_s);
    b.buttons.push_back({.action = BannerAction::ServiceRestart,
                         .id = "service-restart",
                         .label = restart_button_label(std::nullopt)});
  }
  b.label = with_detail(b.title, b.detail);
  return b;
}

}  // namespace

// The order settles overlaps: with a link present, read-only gives way to the link banner. An
// update needs a binding host, and the busy banner is for this computer only, so a remote canvas
// with a silent service and no link gets none.
std::optional<Banner> choose_banner(const ConnectionFacts& facts) {
  if (!facts.link && facts.read_only) return read_only_view(facts);
  if (facts.link) return link_banner(facts, *facts.link);
  if (facts.binding_host && facts.outdated != 0) return service_update_view(facts);
  if (!facts.is_remote && (facts.restarting || facts.service_state != kServiceOther)) return service_busy_view(facts);
  return std::nullopt;
}

std::string restart_button_label(const std::optional<std::string>& machine) {
  return machine ? fmt::format("Restart the terminal service on {}…", *machine)
                 : std::string("Restart the terminal service…");
}

// Noun and verb must agree with the count: 1 gives "1 running terminal … it keeps", while 0 and 3
// take the plural.
UpdateQuestion update_question(const std::string& host, std::uint32_t running) {
  const std::string terminals =
      running == 1 ? std::string("1 running terminal") : fmt::format("{} running terminals", running);
  return {fmt::format("Update the terminal service on {}?", host),
          fmt::format("{} will be stopped and started again in the same folders. Until then {} running on the "
                      "current version.",
                      terminals, running == 1 ? "it keeps" : "they keep")};
}

}  // namespace korvale_desktop::canvas::surface
