/*
 * Turns stored paths into the words a share shows: the text typed into a terminal and the sentence
 * of the notice. The functions keep no state and touch no files; typed_paths goes through
 * in_container for a sandboxed terminal, and notice shortens paths with stored_name.
 */
#include "korvale-desktop/canvas/files/share_text.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::share_text {

// Cuts at the last slash of either kind; a path without one is returned whole.
std::string stored_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string in_container(const std::string& stored, const std::filesystem::path& project) {
  const std::filesystem::path path(stored);
  auto p = path.begin();
  // Whole parts are compared, so with project /a/proj the path /a/proj/x.png becomes
  // /workspace/x.png, while /a/proj2/x.png stays as it is.
  for (const auto& part : project) {
    if (part.empty()) continue;  // a trailing "/" of the folder
    if (p == path.end() || *p != part) return stored;
    ++p;
  }
  std::string rest;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rest.empty()) rest += '/';
    rest += text::lossy_utf8(p->native());
  }
  // An empty project would match every path, and the project folder itself leaves no rest; both
  // keep the stored path.
  if (project.empty() || rest.empty()) return stored;
  return fmt::format("{}/{}", "/workspace", rest);
}

std::string typed_paths(std::span<const std::string> stored,
                        const std::optional<std::filesystem::path>& container_project) {
  std::string typed;
  for (const std::string& path : stored) {
    const std::string shown = container_project ? in_container(path, *container_project) : path;
    // Only paths with a space are quoted; a.txt and b c.txt give a.txt "b c.txt" and a closing
    // space.
    typed += shown.find(' ') != std::string::npos ? fmt::format("\"{}\"", shown) : shown;
    typed += ' ';
  }
  return typed;
}

std::string notice(std::span<const std::string> stored, const std::optional<std::string>& terminal,
                   std::span<const std::string> messages) {
  std::string out;
  if (stored.size() == 1) {
    const std::string name = stored_name(stored.front());
    out = terminal ? fmt::format("Shared {} with the canvas and typed its path into {}", name, *terminal)
                   : fmt::format("Shared {} with the agents on this canvas (in .korvale/files)", name);
  } else if (stored.size() > 1) {
    out = terminal ? fmt::format("Shared {} files with the canvas and typed their paths into {}", stored.size(), *terminal)
                   : fmt::format("Shared {} files with the agents on this canvas (in .korvale/files)", stored.size());
  }
  if (!messages.empty()) {
    if (!out.empty()) out += ". ";
    out += messages.front();
    if (messages.size() > 1) out += fmt::format(" (and {} more)", messages.size() - 1);
  }
  return out;
}

}  // namespace korvale_desktop::canvas::share_text
