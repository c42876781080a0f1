// Reading npm's command shims: a small fixed set of batch lines around one
// line that runs node on the package's script.
#include "agents/resolve/npm_shim.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace agents::resolve {
namespace {

constexpr size_t kMaxShimBytes = 16384;

// Changes ASCII letters only, so the result has the same length as the input. run_line depends on
// this: it uses positions found in the lower-cased line to cut the original one.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Lines are compared with these after trimming, lower-casing and the loss of one leading "@", so
// an entry with a capital letter or a leading "@" would never match.
constexpr std::array<std::string_view, 17> kKnownLines = {
    "echo off", "goto start", ":find_dp0", "set dp0=%~dp0", "exit /b", ":start", "setlocal", "call :find_dp0",
    R"(if exist "%dp0%\node.exe" ()", R"(if exist "%~dp0\node.exe" ()", R"(set "_prog=%dp0%\node.exe")",
    R"(set "_prog=node")", ") else (", "set pathext=%pathext:;.js;=;%", ")", "endlocal", "exit /b %errorlevel%",
};

struct RunLine {
  bool via_prog = false;  // the interpreter is "%_prog%"
  std::string script;     // relative path as written
};

// One run line, lower-cased: [prefix] interpreter "%dp0%\script" ... %*
std::optional<RunLine> run_line(std::string_view line, std::string_view original) {
  constexpr std::string_view kPrefix = "endlocal & goto #_undefined_# 2>nul || title %comspec% & ";
  // The two views must be cut in step from here on: matching is done on the lower-cased line, and
  // the script's name is taken from the original to keep its letter case.
  size_t offset = 0;
  if (line.starts_with(kPrefix)) offset = kPrefix.size();
  line.remove_prefix(offset);
  original.remove_prefix(offset);
  if (!line.ends_with("%*")) return std::nullopt;
  line.remove_suffix(2);
  original = original.substr(0, line.size());
  const std::string_view trimmed = text::trim(line);
  // The distance between the two views is the number of blanks cut at the front. It relies on trim
  // giving a view into its argument and not a copy.
  const size_t lead = static_cast<size_t>(trimmed.data() - line.data());
  line = trimmed;
  original = text::trim(original.substr(lead, line.size()));
  RunLine run;
  size_t after = 0;
  for (std::string_view interpreter : {R"("%_prog%")", R"("%dp0%\node.exe")", R"("%~dp0\node.exe")", "node"}) {
    // The size test makes sure there is a character left to decode after the interpreter.
    if (line.starts_with(interpreter) && line.size() > interpreter.size()) {
      const text::Decoded next = text::decode(line, interpreter.size());
      // Without a space after it, "node" would also match the start of "nodejs".
      if (!text::is_space(next.code_point)) continue;
      run.via_prog = interpreter == R"("%_prog%")";
      after = interpreter.size();
      break;
    }
  }
  // Zero can only mean that nothing matched, since every interpreter in the list has a length.
  if (after == 0) return std::nullopt;
  const std::string_view rest = text::trim(line.substr(after));
  const std::string_view rest_original = original.substr(static_cast<size_t>(rest.data() - line.data()), rest.size());
  if (!rest.starts_with('"')) return std::nullopt;
  const size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view quoted = rest.substr(1, close - 1);
  const std::string_view quoted_original = rest_original.substr(1, close - 1);
  // For the line "%_prog%" "%dp0%\..\Tool\cli.js" %* the quoted part starts with the folder
  // variable, and what remains, ..\Tool\cli.js, is returned with its capital T. A path that starts
  // otherwise is refused.
  for (std::string_view base : {R"(%dp0%\)", R"(%~dp0\)"}) {
    if (quoted.starts_with(base)) {
      run.script = std::string(quoted_original.substr(base.size()));
      return run;
    }
  }
  return std::nullopt;
}

// Resolves the script against the shim's folder one component at a time. A shim in
// node_modules/.bin with ..\tool\cli.js starts at .bin, steps up to node_modules and ends at
// node_modules/tool/cli.js.
std::optional<std::filesystem::path> script_path(const std::filesystem::path& shim, std::string_view relative) {
  std::filesystem::path at = shim.parent_path();
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t sep = std::min(relative.find_first_of("\\/", start), relative.size());
    parts.push_back(relative.substr(start, sep - start));
    start = sep + 1;
  }
  size_t first = 0;
  // A single leading ".." is accepted, and only from node_modules/.bin, the layout of a local
  // install. Any further ".." meets the refusal in the loop below.
  if (!parts.empty() && parts.front() == ".." && lower(at.filename().string()) == ".bin" &&
      lower(at.parent_path().filename().string()) == "node_modules") {
    at = at.parent_path();
    first = 1;
  }
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // An empty part stands for a leading, doubled or trailing separator. The colon rules out drive
    // letters, and a percent sign would be a batch variable that is not expanded here.
    if (part.empty() || part == "." || part == ".." || part.find_first_of("\"%*:?<>|") != std::string_view::npos) {
      return std::nullopt;
    }
    at /= part;
  }
  const std::string ext = lower(at.extension().string());
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted, while a missing target
  // or a folder is not.
  if ((ext != ".js" && ext != ".cjs" && ext != ".mjs") || ::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return at;
}

}  // namespace

// Every non-empty line has to be a known one or a run line; a single other line gives none,
// because its effect on the launch would be unknown. The flags gathered on the way are judged once
// the whole file has been read.
std::optional<std::filesystem::path> npm_shim_script(const std::filesystem::path& shim) {
  std::ifstream in(shim, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // One byte more than the limit is asked for, so a file that is too large shows itself by filling
  // the buffer.
  bytes.resize(kMaxShimBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxShimBytes || !text::is_valid_utf8(bytes)) return std::nullopt;

  bool prog_set = false, dp0_set = false, mentions_dp0 = false;
  std::optional<RunLine> run;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t nl = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line = std::string_view(bytes).substr(start, nl - start);
    start = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty()) continue;
    if (line.starts_with('@')) line.remove_prefix(1);
    const std::string folded = lower(line);
    // This comes before the known lines are skipped, so a mention of %dp0% in one of them counts
    // too.
    if (folded.find("%dp0%") != std::string::npos) mentions_dp0 = true;
    if (std::find(kKnownLines.begin(), kKnownLines.end(), folded) != kKnownLines.end()) {
      if (folded == "set dp0=%~dp0") dp0_set = true;
      if (folded.starts_with("set \"_prog=")) prog_set = true;
      continue;
    }
    auto this_run = run_line(folded, line);
    if (!this_run) return std::nullopt;
    // A shim may have one run line for each branch of its if, but they must agree on the script,
    // letter case included.
    if (run && run->script != this_run->script) return std::nullopt;
    // The newer run line replaces the older one, so the flag is carried over; otherwise an earlier
    // use of %_prog% would be forgotten.
    if (run) this_run->via_prog = this_run->via_prog || run->via_prog;
    run = std::move(this_run);
  }
  // A variable that is used must also be set in the file: otherwise its value would come from the
  // environment and the command could not be told from the text.
  if (!run || (run->via_prog && !prog_set) || (mentions_dp0 && !dp0_set)) return std::nullopt;
  return script_path(shim, run->script);
}

}  // namespace agents::resolve
