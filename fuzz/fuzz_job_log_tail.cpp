// Any bytes as a job's log, repeated up to 32 times by the first byte so
// that logs past the 64 KiB window are covered: the tail is at most the
// lines asked for, each valid UTF-8 without a line feed or trailing blank,
// never a crash. The merge test reads that tail for a test runner that is
// not installed: only for a command that runs a Python module.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "layer_review/merge_test/missing_runner.h"
#include "layers/job/job.h"
#include "platform/text/utf8.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view piece(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  for (int k = 0; k <= data[0] / 8; ++k) text += piece;
  const auto path = fuzz::empty_scratch_folder() / "job.log";
  test_support::write_file(path, text);
  const std::size_t wanted = data[0] % 70;
  const auto lines = layers::job::tail(path, wanted);
  if (lines.size() > wanted) std::abort();
  for (const std::string& line : lines) {
    if (!text::is_valid_utf8(line) || line.find('\n') != std::string::npos) std::abort();
    if (!line.empty() && text::trim_end(line).size() != line.size()) std::abort();
  }
  namespace mt = layer_review::merge_test;
  // pytest is missing exactly when Python said so on a line of its own.
  const bool said = std::ranges::any_of(lines, [](const std::string& line) {
    const std::string_view l = text::trim(line);
    return l.ends_with("No module named pytest") || l.ends_with("No module named 'pytest'");
  });
  if (mt::missing_runner("python3 -m pytest", lines).has_value() != said) std::abort();
  // The first line of the log as a command line of its own.
  const std::string_view command = lines.empty() ? std::string_view() : std::string_view(lines.front());
  if (mt::missing_runner(command, lines) && !mt::python_module(command)) std::abort();
  return 0;
}
