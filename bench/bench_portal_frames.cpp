// A portal's frame as the desktop gets it: the portal_frame round trip
// through a real korvaled to its browser and back, against a bare JPEG
// capture of the same kind of page through the DevTools client, in the same
// run. Both at quality 70 on a 1280x800 page; median and 99th percentile
// over 200 frames each, and their ratio.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdp/testing/browser_rig.h"
#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

namespace hw = host_wire;
using korvaled::testing::ServiceProcess;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 200;
constexpr std::uint8_t kQuality = 70;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// A page with something to encode: text, colour bands and a gradient.
std::string busy_page() {
  std::string html =
      "<!doctype html><title>Bench</title><style>body{margin:0;font:16px sans-serif;"
      "background:linear-gradient(135deg,#134,#c63)}p{margin:4px 12px;color:#fff}</style><body>";
  for (int i = 0; i < 60; ++i) {
    html += "<p>Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, 0123456789.</p>";
  }
  return html + "</body>";
}

struct Figures {
  double median_ms = 0;
  double p99_ms = 0;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "portal frames: %s\n", why.c_str());
  std::abort();
}

// The bare capture: this process's own browser and page.
Figures bare_capture(const std::string& url) {
  test_support::TempDir folder;
  auto browser = cdp::testing::launch_test_browser(folder.path());
  if (!browser) give_up("no browser: " + browser.error().display());
  auto opened = browser->open_page(false);
  if (!opened) give_up("no page: " + opened.error().display());
  if (auto sized = opened->page.resize(kWidth, kHeight); !sized) give_up("not sized: " + sized.error().display());
  if (auto loaded = opened->page.navigate(url); !loaded) give_up("not loaded: " + loaded.error().display());
  std::vector<double> ms;
  for (int i = 0; i < kFrames; ++i) {
    const auto start = Clock::now();
    auto jpeg = opened->page.capture("jpeg", kQuality);
    if (!jpeg) give_up("capture: " + jpeg.error().display());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return figures(std::move(ms));
}

// The same through korvaled: one portal_frame request after the other.
Figures service_frames(const std::string& url) {
#ifdef KORVALED_PROGRAM
  ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0);
#endif
  test_support::TempDir folder;
  korvaled::testing::ServiceOptions options;
  options.env = korvaled::testing::quiet_env();
  options.env["KORVALE_BROWSER"] = cdp::testing::sandboxless_browser(folder / "bin").string();
  auto service = ServiceProcess::start(folder / "state", options);
  if (!service) give_up("korvaled: " + service.error());
  auto client = (*service)->attached("bench");
  if (!client) give_up("not attached");
  const hw::portal::PortalRef portal{{"bench", "c", "base"}, 1};
  auto navigated = client->call(hw::body::PortalInput{portal, url, bridge_wire::portal::PortalOp::Navigate{url}},
                                std::chrono::seconds(90));
  if (!navigated || !std::holds_alternative<hw::body::PortalReplied>(*navigated)) give_up("portal not navigated");
  auto sized = client->call(hw::body::PortalInput{portal, url, bridge_wire::portal::PortalOp::Resize{kWidth, kHeight}},
                            std::chrono::seconds(30));
  if (!sized || !std::holds_alternative<hw::body::PortalReplied>(*sized)) give_up("portal not sized");

  std::vector<double> ms;
  const hw::body::PortalFrame request{hw::portal::FrameRequest{portal, url, false, kWidth, false}};
  for (int i = 0; i < kFrames; ++i) {
    const auto start = Clock::now();
    auto answer = client->call(request, std::chrono::seconds(30));
    if (!answer || !std::holds_alternative<hw::body::PortalFrameData>(*answer)) give_up("no frame answer");
    if (!std::get<hw::body::PortalFrameData>(*answer).payload.jpeg_base64) give_up("a frame without a picture");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The orderly end, so that its browser goes with it.
  (void)client->call(hw::body::Shutdown{false});
  (void)(*service)->wait_exit(std::chrono::seconds(60));
  return figures(std::move(ms));
}

void BM_PortalFrameVsBareCapture(benchmark::State& state) {
  if (!cdp::testing::have_chromium()) {
    state.SkipWithError("chromium is not installed");
    return;
  }
  cdp::testing::TestPages pages;
  pages.add("/bench", busy_page());
  const std::string url = pages.url("/bench");
  for (auto _ : state) {
    const Figures bare = bare_capture(url);
    const Figures portal = service_frames(url);
    state.counters["bare_median_ms"] = bare.median_ms;
    state.counters["bare_p99_ms"] = bare.p99_ms;
    state.counters["portal_median_ms"] = portal.median_ms;
    state.counters["portal_p99_ms"] = portal.p99_ms;
    state.counters["median_ratio"] = portal.median_ms / bare.median_ms;
    state.counters["p99_ratio"] = portal.p99_ms / bare.p99_ms;
  }
}

BENCHMARK(BM_PortalFrameVsBareCapture)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
