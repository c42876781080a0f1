// Any byte sequence as what a forge tool or a remote gives back: the
// request list of either forge, a time text, the output a request address
// is found in, a remote address, a failed tool's words. None of the
// readers crashes or hangs, and what each gives keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/state.h"
#include "layer_review/pr/tool.h"
#include "platform/text/utf8.h"

namespace {

namespace pr = layer_review::pr;

void check_list(pr::Forge forge, std::string_view bytes) {
  size_t asked = 0;
  auto counts = [&](std::string_view head) {
    if (head.empty()) std::abort();
    ++asked;
    return head.size() % 2 == 0;
  };
  const pr::PrState state = pr::state_from_list(forge, bytes, counts);
  if (state.valueless_by_exception()) std::abort();
  // Each entry is asked about at most once.
  if (asked > bytes.size()) std::abort();
}

void check_time(std::string_view bytes) {
  const auto ms = pr::iso_ms(bytes);
  // White space around the text changes nothing.
  if (pr::iso_ms(" " + std::string(bytes) + "\n") != ms) std::abort();
}

void check_url(std::string_view bytes) {
  const auto url = pr::first_url(bytes);
  if (!url) return;
  if (!url->starts_with("https://") && !url->starts_with("http://")) std::abort();
  if (bytes.find(*url) == std::string_view::npos) std::abort();
  if (url->find_first_of("() \t\n\r") != std::string::npos) std::abort();
}

void check_address(std::string_view bytes) {
  const auto parts = pr::remote_parts(bytes);
  const auto forge = pr::forge_of(bytes);
  if (!parts) {
    if (forge) std::abort();
    return;
  }
  if (parts->host.empty() || parts->path.find('/') == std::string::npos || parts->path.starts_with('/')) std::abort();
  for (char c : parts->host) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  if (forge == pr::Forge::GitLab && parts->host.find("gitlab") == std::string::npos) std::abort();
  if (forge == pr::Forge::GitHub && parts->host.find("github") == std::string::npos) std::abort();
  const auto args = pr::pr_args(pr::Forge::GitHub, bytes, {"b", "main", "t", "x", false});
  if (args.size() != 12 || args[2] != "--repo" || !args[3].ends_with(parts->path)) std::abort();
}

void check_detail(std::string_view bytes) {
  // The runner hands over text already decoded as UTF-8.
  const std::string text = text::lossy_utf8(bytes);
  // Standard output and error, split where a character ends.
  const size_t half = text::cut_at_boundary(text, text.size() / 2).size();
  const std::string detail = pr::tool::failure_detail(text.substr(0, half), text.substr(half));
  if (detail.empty() || !text::is_valid_utf8(detail)) std::abort();
  if (text::char_count(detail) > pr::tool::kDetailChars + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_list(pr::Forge::GitHub, bytes);
  check_list(pr::Forge::GitLab, bytes);
  check_time(bytes);
  check_url(bytes);
  check_address(bytes);
  check_detail(bytes);
  return 0;
}
