// The user's guide (docs/ at the top of the tree) against the program it
// describes, so that it cannot drift: every key it names is one the window
// answers, every text it puts in bold is a palette command or a text the
// program shows, every `korvale` command is a verb of the tool with its own
// options, and every link reaches a page and heading of the guide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "app_core/canvas/keyboard_steps.h"
#include "app_core/testing/test_util.h"
#include "cli_reference/texts.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_keys.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "manual/markdown.h"
#include "platform/gui/testing/testing.h"
#include "platform/text/utf8.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  return source ? fs::path(source) : fs::path();
}

// The page that is the tool's own reference, as `korvale help --markdown`
// prints it: the guide links to it, its words are the tool's.
constexpr std::string_view kReferencePage = "korvale-reference.md";

// The guide's pages by file name, the tool's reference aside.
std::map<std::string, std::string> guide_pages() {
  std::map<std::string, std::string> pages;
  for (const auto& entry : fs::directory_iterator(source_dir() / "docs")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".md" && name != kReferencePage) {
      pages[name] = test_support::read_text(entry.path());
    }
  }
  return pages;
}

// ---- keys

// "Ctrl+Shift+Escape" as the bindings write it: "ctrl-shift-escape".
std::optional<gui::Keystroke> keystroke_of(std::string_view written) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"Ctrl", "ctrl"},           {"Shift", "shift"}, {"Alt", "alt"},       {"Super", "cmd"},   {"Escape", "escape"},
      {"Enter", "enter"},         {"Tab", "tab"},     {"Delete", "delete"}, {"Space", "space"}, {"Insert", "insert"},
      {"Backspace", "backspace"}, {"Left", "left"},   {"Right", "right"},   {"Up", "up"},       {"Down", "down"},
      {"Home", "home"},           {"End", "end"}};
  std::string out;
  size_t at = 0;
  while (at < written.size()) {
    // A "+" right after another, or at the end, is the key "+" itself.
    size_t plus = written.find('+', at + 1);
    if (plus == std::string_view::npos) plus = written.size();
    const std::string_view part = written.substr(at, plus - at);
    at = plus + 1;
    std::string name;
    if (auto it = names.find(part); it != names.end()) {
      name = it->second;
    } else if (part.size() >= 2 && part[0] == 'F' && std::isdigit(static_cast<unsigned char>(part[1]))) {
      name = "f" + std::string(part.substr(1));
    } else if (part.size() == 1) {
      name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(part[0]))));
    } else {
      return std::nullopt;
    }
    if (!out.empty()) out += '-';
    out += name;
  }
  auto parsed = gui::Keystroke::parse(out);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// Keys the canvas reads in its own key handler rather than through a
// binding, with where.
const std::map<std::string, std::string, std::less<>> kHandledKeys = {
    {"Space", "held on the canvas, it pans (CanvasSurface's key handler)"},
};

bool answered(const gui::Keymap& keymap, const gui::Keystroke& key) {
  for (const std::string& name : gui::ActionRegistry::global().names()) {
    for (const gui::Keystroke& bound : keymap.bindings_for(name)) {
      if (bound.matches(key)) return true;
    }
  }
  const auto& m = key.modifiers;
  if (app_core::canvas::steps::view_key(key.key, {m.alt, m.shift, m.control, m.platform})) return true;
  return canvas::edit::key_action(key).has_value();
}

// ---- bold texts

// Every palette title over canvases that between them offer every entry:
// a note and a second node selected or not, the minimap, sound and library
// in each state, layers with one of each lifecycle, a saved view and an
// arrangement.
std::set<std::string> palette_titles() {
  namespace fixture = app_core::fixture;
  using canvas::surface::LayerChip;
  using canvas::surface::palette::PaletteState;
  using LC = ::layers::manifest::LayerLifecycle;
  model::WorkspaceDocument doc =
      fixture::canvas({fixture::note(1, "Plan", 0, 0, 300, 200), fixture::terminal(2, "A", 400, 0, 480, 320)});
  doc.saved_views.views.push_back(model::StoredSavedView{.slot = 1});
  doc.saved_views.views.push_back(model::StoredSavedView{.slot = 2, .name = std::string("Overview")});
  std::vector<std::pair<model::node::AgentPreset, bool>> offered;
  for (const auto& preset : model::node::AgentPreset::built_in()) offered.emplace_back(preset, true);
  const std::vector<LayerChip> layers = {{"base", "Base", false, LC::Available},
                                         {"l1", "Layer 1", true, LC::Available},
                                         {"l2", "Layer 2", false, LC::Archived},
                                         {"l3", "Layer 3", false, LC::Failed},
                                         {"l4", "Layer 4", false, LC::Available}};
  const std::vector<LayerChip> base_shown = {{"base", "Base", true, LC::Available},
                                             {"l1", "Layer 1", false, LC::Available}};
  std::set<std::string> titles;
  const std::set<model::NodeId> one = {fixture::id(1)};
  const std::set<model::NodeId> two = {fixture::id(1), fixture::id(2)};
  for (int variant = 0; variant < 3; ++variant) {
    PaletteState s;
    s.document = &doc;
    s.selection = variant == 0 ? &one : &two;
    s.offered = offered;
    s.service_down = std::string();
    s.minimap = static_cast<app_core::canvas::minimap::MinimapMode>(variant);
    s.sound = canvas::surface::palette::SoundState{.on = variant != 1, .level = variant};
    s.library_shown = variant == 1;
    s.arrangements = {{"a1", "Review team"}};
    s.layers = variant == 2 ? base_shown : layers;
    s.merge_test_running = variant == 1;
    for (const auto& entry : canvas::surface::palette::command_entries(s)) titles.insert(entry.title);
  }
  return titles;
}

bool is_palette_command(const std::set<std::string>& titles, std::string_view bold) {
  if (titles.contains(std::string(bold))) return true;
  // "Switch to layer:" followed by a layer's name in the guide's words.
  if (bold.ends_with(':') || bold.ends_with("\u00b7")) {
    return std::ranges::any_of(titles, [&](const std::string& t) { return t.starts_with(bold); });
  }
  return false;
}

// The string literals of a C++ source, escapes read and adjacent literals
// joined; comments, character literals and raw strings' insides skipped
// over correctly.
std::vector<std::string> literals_of(std::string_view code) {
  std::vector<std::string> out;
  bool joinable = false;  // only white space since the last literal
  size_t i = 0;
  // A malformed escape reads as nothing rather than stopping the scan.
  auto hex = [&](size_t from, size_t n) {
    const std::string digits(code.substr(std::min(from, code.size()), n));
    if (digits.empty() ||
        !std::ranges::all_of(digits, [](char d) { return std::isxdigit(static_cast<unsigned char>(d)); })) {
      return char32_t{0xFFFD};
    }
    return static_cast<char32_t>(std::stoul(digits, nullptr, 16));
  };
  while (i < code.size()) {
    const char c = code[i];
    if (code.substr(i).starts_with("//")) {
      i = code.find('\n', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (code.substr(i).starts_with("/*")) {
      i = code.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      i += 2;
      continue;
    }
    if (c == '\'') {
      // A digit separator (524'288) is no character literal.
      if (i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1]))) {
        ++i;
        continue;
      }
      const size_t end = code.find('\'', i + (i + 1 < code.size() && code[i + 1] == '\\' ? 3 : 2));
      if (end == std::string_view::npos) break;
      i = end + 1;
      joinable = false;
      continue;
    }
    if (c == 'R' && code.substr(i + 1).starts_with("\"")) {
      const size_t open = code.find('(', i);
      if (open == std::string_view::npos) break;
      const std::string close = ")" + std::string(code.substr(i + 2, open - i - 2)) + "\"";
      const size_t end = code.find(close, open);
      if (end == std::string_view::npos) break;
      out.emplace_back(code.substr(open + 1, end - open - 1));
      i = end + close.size();
      joinable = false;
      continue;
    }
    if (c == '"') {
      std::string text;
      ++i;
      while (i < code.size() && code[i] != '"') {
        if (code[i] != '\\' || i + 1 >= code.size()) {
          text += code[i++];
          continue;
        }
        const char e = code[i + 1];
        if (e == 'u') {
          text::append_utf8(text, hex(i + 2, 4));
          i += 6;
        } else if (e == 'U') {
          text::append_utf8(text, hex(i + 2, 8));
          i += 10;
        } else if (e == 'x') {
          size_t n = 0;
          while (i + 2 + n < code.size() && std::isxdigit(static_cast<unsigned char>(code[i + 2 + n]))) ++n;
          text += static_cast<char>(hex(i + 2, n));
          i += 2 + n;
        } else {
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          i += 2;
        }
      }
      ++i;
      if (joinable && !out.empty()) {
        out.back() += text;
      } else {
        out.push_back(std::move(text));
      }
      joinable = true;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
    ++i;
  }
  return out;
}

// A literal read as a pattern: "{}" and "{:…}" stand for any text.
bool matches_pattern(std::string_view pattern, std::string_view text) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && (pattern[i + 1] == '}' || pattern[i + 1] == ':')) {
      i = pattern.find('}', i);
      if (i == std::string_view::npos) return false;
      pieces.emplace_back();
    } else {
      pieces.back() += pattern[i];
    }
  }
  size_t fixed = 0;
  for (const auto& p : pieces) fixed += p.size();
  if (pieces.size() == 1) return pattern == text;
  if (fixed < 4 || !text.starts_with(pieces.front()) || !text.ends_with(pieces.back())) return false;
  if (text.size() < pieces.front().size() + pieces.back().size()) return false;
  size_t at = pieces.front().size();
  const size_t end = text.size() - pieces.back().size();
  // Each piece between holes in order, every hole standing for some text.
  for (size_t k = 1; k + 1 < pieces.size(); ++k) {
    const size_t found = text.find(pieces[k], at + 1);
    if (found == std::string_view::npos) return false;
    at = found + pieces[k].size();
  }
  return at < end;
}

// The texts the program's own sources hold, tests and test helpers left out.
std::vector<std::string> program_texts() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(source_dir() / "src")) {
    const fs::path& p = entry.path();
    const std::string s = p.string();
    if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    if (s.ends_with("_test.cpp") || s.find("/testing/") != std::string::npos ||
        s.find("/test_support/") != std::string::npos) {
      continue;
    }
    for (std::string& text : literals_of(test_support::read_text(p))) texts.push_back(std::move(text));
  }
  return texts;
}

// ---- commands

std::vector<std::string> words_of(std::string_view command) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : command) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The tool's help lines of a verb: those whose first word names it
// ("ask|send …" is a line of both).
std::vector<std::string_view> usage_of(std::string_view verb) {
  std::vector<std::string_view> out;
  for (const auto& v : cli_reference::verbs()) {
    for (const auto& line : v.usage) {
      const std::string_view usage = line.row.usage;
      const std::string_view first = usage.substr(0, usage.find(' '));
      size_t at = 0;
      while (at <= first.size()) {
        const size_t bar = std::min(first.find('|', at), first.size());
        if (first.substr(at, bar - at) == verb) out.push_back(usage);
        at = bar + 1;
      }
    }
  }
  return out;
}

// What is wrong with a `korvale …` command the guide shows, or nothing.
std::optional<std::string> command_fault(std::string_view command) {
  const std::vector<std::string> words = words_of(command);
  if (words.size() < 2) return std::nullopt;  // the tool's name alone
  const std::string& verb = words[1];
  if (!cli_reference::find(verb)) return "no verb " + verb;
  const auto usage = usage_of(verb);
  // The word after "note" or "portal" is a verb of its own.
  if ((verb == "note" || verb == "portal") && words.size() > 2) {
    bool known = std::ranges::any_of(usage, [&](std::string_view u) {
      const auto w = words_of(u);
      return w.size() > 1 && w[1] == words[2];
    });
    if (verb == "portal") {
      for (const auto& row : cli_reference::portal_verbs()) known = known || words_of(row.usage)[0] == words[2];
    }
    if (!known) return "no " + verb + " verb " + words[2];
  }
  for (const std::string& word : words) {
    if (!word.starts_with("--")) continue;
    if (std::ranges::none_of(usage, [&](std::string_view u) { return u.find(word) != std::string_view::npos; })) {
      return verb + " has no option " + word;
    }
  }
  return std::nullopt;
}

// ---- the checks

struct Guide {
  std::map<std::string, std::string> pages = guide_pages();
  std::map<std::string, manual::Terms> terms;
  Guide() {
    for (const auto& [name, text] : pages) manual::to_html(text, &terms[name]);
  }
};

TEST(UserGuide, EveryKeyItNamesIsOneTheWindowAnswers) {
  Guide guide;
  ASSERT_TRUE(guide.pages.contains("index.md"));
  gui::testing::TestApp t;
  workbench::window::bind_keys(t.app());
  size_t keys = 0;
  for (const auto& [page, terms] : guide.terms) {
    for (const std::string& written : terms.keys) {
      ++keys;
      if (kHandledKeys.contains(written)) continue;
      const auto key = keystroke_of(written);
      ASSERT_TRUE(key) << page << ": the key \"" << written << "\" is not written as the guide writes keys";
      EXPECT_TRUE(answered(t.app().keymap(), *key)) << page << ": nothing answers the key " << written;
    }
  }
  EXPECT_GT(keys, 50u);
  // The check itself tells a key the window does not have.
  EXPECT_FALSE(answered(t.app().keymap(), *keystroke_of("Ctrl+Shift+Q")));
  EXPECT_TRUE(answered(t.app().keymap(), *keystroke_of("Shift+Escape")));
}

TEST(UserGuide, EveryBoldTextIsAPaletteCommandOrATextTheProgramShows) {
  Guide guide;
  const std::set<std::string> titles = palette_titles();
  const std::vector<std::string> texts = program_texts();
  ASSERT_GT(texts.size(), 1000u);
  auto shown = [&](std::string_view bold) {
    return std::ranges::any_of(texts, [&](const std::string& t) { return matches_pattern(t, bold); });
  };
  for (const auto& [page, terms] : guide.terms) {
    for (const std::string& bold : terms.bold) {
      EXPECT_TRUE(is_palette_command(titles, bold) || shown(bold))
          << page << ": \"" << bold << "\" is neither a palette command nor a text of the program";
    }
  }
  // The palette's own entries are checked against the palette.
  for (const std::string_view command : {"Open the user manual", "New agent: Claude Code", "Switch to layer:",
                                         "Go to view 2 \u00b7 Overview", "Stamp arrangement \u00b7"}) {
    EXPECT_TRUE(is_palette_command(titles, command)) << command;
  }
  EXPECT_FALSE(is_palette_command(titles, "Open the manual"));
  EXPECT_FALSE(shown("Reticulate the splines"));
  EXPECT_TRUE(shown("Archive Layer 1 (back to Base)"));
}

TEST(UserGuide, EveryKorvaleCommandIsAVerbOfTheToolWithItsOwnOptions) {
  Guide guide;
  size_t commands = 0;
  for (const auto& [page, terms] : guide.terms) {
    for (const std::string& command : terms.commands) {
      ++commands;
      const auto fault = command_fault(command);
      EXPECT_FALSE(fault) << page << ": `" << command << "`: " << fault.value_or("");
    }
  }
  EXPECT_GT(commands, 20u);
  EXPECT_TRUE(command_fault("korvale answer 7 done"));
  EXPECT_TRUE(command_fault("korvale ask B --now hi"));
  EXPECT_TRUE(command_fault("korvale note erase Plan"));
  EXPECT_FALSE(command_fault("korvale send B --done-when green fix it"));
}

// The reference is kept in the tree so that the guide's links to it work
// where the Markdown is read, not only in the built manual.
TEST(UserGuide, TheCommandReferenceInTheTreeIsWhatTheToolPrints) {
  const fs::path page = source_dir() / "docs" / kReferencePage;
  ASSERT_TRUE(fs::exists(page)) << page;
  EXPECT_EQ(test_support::read_text(page), cli_reference::markdown())
      << "docs/" << kReferencePage << " is out of step with the tool; make it again with "
      << "`build/debug/bin/korvale help --markdown > docs/" << kReferencePage << "`";
}

TEST(UserGuide, EveryLinkReachesAPageAndHeadingOfTheGuide) {
  Guide guide;
  std::map<std::string, std::string> pages = guide.pages;
  pages[std::string(kReferencePage)] = test_support::read_text(source_dir() / "docs" / kReferencePage);
  const std::regex heading_id("<h[1-6] id=\"([^\"]*)\"");
  for (const auto& [page, terms] : guide.terms) {
    for (const std::string& link : terms.links) {
      if (link.find("://") != std::string::npos) continue;
      const size_t hash = link.find('#');
      const std::string file = hash == 0 ? page : link.substr(0, hash);
      ASSERT_TRUE(pages.contains(file)) << page << ": the link " << link << " goes to no page";
      if (hash == std::string::npos) continue;
      const std::string html = manual::to_html(pages[file]);
      std::set<std::string> ids;
      for (auto it = std::sregex_iterator(html.begin(), html.end(), heading_id); it != std::sregex_iterator(); ++it) {
        ids.insert((*it)[1]);
      }
      EXPECT_TRUE(ids.contains(link.substr(hash + 1))) << page << ": the link " << link << " has no heading";
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
