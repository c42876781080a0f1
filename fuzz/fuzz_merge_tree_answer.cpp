// Any bytes as git merge-tree's answer (the first byte picks the exit
// status, the second where standard output ends and standard error
// begins) and as git's version answer: a clean merge names a tree id, a
// conflict lists paths without empty or repeated neighbours, anything else
// is the no-answer error; the version gate never fails against 0.0 and
// gives back only text it was given. Never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "layer_review/merge/merge.h"

namespace {

bool is_tree_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

void check_answer(std::string_view out, std::string_view err, std::optional<std::int32_t> code) {
  using namespace layer_review::merge;
  auto answer = read_answer(out, err, code);
  if (!answer) {
    if (!std::holds_alternative<MergeError::NoAnswer>(answer.error().value)) std::abort();
    if (!answer.error().text().starts_with("git merge-tree gave no answer: ")) std::abort();
    if (std::get<MergeError::NoAnswer>(answer.error().value).detail.empty()) std::abort();
    return;
  }
  if (const auto* clean = std::get_if<Clean>(&*answer)) {
    if (code != 0 || !is_tree_id(clean->tree)) std::abort();
    return;
  }
  const auto& files = std::get<Conflicts>(*answer).files;
  if (code != 1) std::abort();
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].empty() || files[k].find('\0') != std::string::npos) std::abort();
    if (k > 0 && files[k] == files[k - 1]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::optional<std::int32_t> codes[] = {0, 1, 128, std::nullopt};
  const std::size_t split = rest.size() * data[1] / 256;
  check_answer(rest.substr(0, split), rest.substr(split), codes[data[0] % 4]);

  const std::string whole(reinterpret_cast<const char*>(data), size);
  if (!layer_review::merge::version_at_least(whole, 0, 0)) std::abort();
  auto gate = layer_review::merge::version_at_least(whole, data[0], data[1]);
  if (!gate) {
    const auto* old = gate.error().as<layer_review::merge::MergeError::OldGit>();
    if (old == nullptr || whole.find(old->version) == std::string::npos) std::abort();
  }
  return 0;
}
