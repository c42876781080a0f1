// Adding a project without the window: what a chooser's answer adds to the
// registry, and what the folder browser shows of a listing.
#include "app_core/registry/folder_browse.h"

#include <gtest/gtest.h>

#include "app_core/registry/registry_ops.h"

namespace app_core::registry_ops {
namespace {

namespace fs = std::filesystem;
using host_wire::directory::Entry;
using host_wire::directory::Listed;

// What the answer leaves in a registry that holds one workspace already:
// "name|root", the refusal's text, or "nothing".
std::string added(const std::optional<std::vector<fs::path>>& answer) {
  // One workspace goes in first, so the new one must get order 1, one above the highest in use,
  // and "nothing" can be told from "changed" by a count that is still 1.
  WorkspaceGroupDocument registry;
  if (!create_workspace(registry, "Home", "/home/u")) return "the first workspace was refused";
  const auto folder = chosen_folder(answer);
  if (!folder) return registry.virtual_workspaces.size() == 1 ? "nothing" : "changed";
  // The empty name makes create_workspace take the name from the folder's last component, so each
  // case covers both the folder text and the name derived from it.
  auto made = create_workspace(registry, "", *folder);
  // A refusal must not leave a half-made workspace: with a count other than 1 the result is
  // "changed anyway", which no case expects.
  if (!made) return registry.virtual_workspaces.size() == 1 ? std::string(text(made.error())) : "changed anyway";
  const VirtualWorkspace& ws = registry.virtual_workspaces.back();
  // create_workspace appends, so back() is the new workspace; its id must be the one returned, and
  // it starts with a single canvas.
  if (ws.id != *made || ws.order != 1 || ws.canvases.size() != 1) return "misplaced";
  const VirtualCanvas& main = ws.canvases.front();
  // That canvas is stored under the workspace's own id as "main", takes the workspace's name and
  // is local, so remote_host must be unset.
  if (main.id != "main" || main.storage_id != *made || main.storage_canvas_id != "main" || main.name != ws.name ||
      main.remote_host) {
    return "canvas not bound";
  }
  return ws.name + "|" + main.project_root;
}

// The name is trimmed but the root stays as chosen, spaces and trailing slash included. "/data/
// " has a last component of blanks only and "/" has none, so both end as an empty name. The byte
// 0xE9 alone is not UTF-8 and becomes U+FFFD in name and root alike.
TEST(ChosenFolder, WhatAChoiceAdds) {
  // The two sides of the name limit: 64 characters pass, 65 are refused.
  const std::string name64(64, 'a');
  const std::string name65(65, 'b');
  const struct {
    std::optional<std::vector<fs::path>> answer;
    std::string expected;
  } cases[] = {
      {std::vector<fs::path>{"/home/u/src/api"}, "api|/home/u/src/api"},
      {std::vector<fs::path>{"/home/u/src/api/"}, "api|/home/u/src/api/"},
      {std::vector<fs::path>{"/home/u/  spaced out  "}, "spaced out|/home/u/  spaced out  "},
      {std::vector<fs::path>{"/srv/one", "/srv/two"}, "one|/srv/one"},
      // The same folder as the first workspace: a further workspace, nothing compared.
      {std::vector<fs::path>{"/home/u"}, "u|/home/u"},
      {std::vector<fs::path>{"/data/" + name64}, name64 + "|/data/" + name64},
      {std::vector<fs::path>{"/data/" + name65}, "Name must be 64 characters or fewer"},
      {std::vector<fs::path>{"/"}, "Name cannot be empty"},
      {std::vector<fs::path>{"/data/   "}, "Name cannot be empty"},
      {std::vector<fs::path>{std::string("/data/caf\xe9")}, "caf\xef\xbf\xbd|/data/caf\xef\xbf\xbd"},
      {std::vector<fs::path>{}, "nothing"},
      {std::nullopt, "nothing"},
  };
  for (const auto& c : cases) {
    // The failure message checks for a cancelled answer and an empty list first, as front() needs
    // an element.
    EXPECT_EQ(added(c.answer), c.expected) << (c.answer && !c.answer->empty() ? c.answer->front().string() : "-");
  }
}

// Only a leading "wsl:" goes, however often it is repeated; in "me@wsl:box" it stands further in
// and stays.
TEST(FolderBrowse, HostLabelsAndOpenLabels) {
  EXPECT_EQ(host_label("wsl:Ubuntu"), "Ubuntu");
  EXPECT_EQ(host_label("wsl:wsl:Debian"), "Debian");
  EXPECT_EQ(host_label("build"), "build");
  EXPECT_EQ(host_label("me@wsl:box"), "me@wsl:box");

  // The root has an empty folder name, so its label keeps the spaces on both sides of it, "Open
  // (Enter)", while no listing at all gives "Open (Enter)" with one.
  const struct {
    std::optional<std::string> directory;
    std::string label;
  } cases[] = {
      {"/home/u", "Open u (Enter)"},
      {"/srv/app/", "Open app (Enter)"},
      {"C:\\work\\site\\", "Open site (Enter)"},
      {"/", "Open  (Enter)"},
      {"relative", "Open relative (Enter)"},
      {std::nullopt, "Open (Enter)"},
  };
  for (const auto& c : cases) {
    std::optional<Listed> listing;
    if (c.directory) listing = Listed{.directory = *c.directory};
    EXPECT_EQ(open_label(listing), c.label) << c.directory.value_or("no listing");
  }
}

// "kind id text label hidden path>enter" per row, one per line.
std::string drawn(const Listed& listing) {
  std::string out;
  for (const BrowseRow& row : browse_rows(listing)) {
    const char* kind = row.kind == BrowseRow::Kind::Up ? "up" : row.kind == BrowseRow::Kind::Folder ? "dir" : "note";
    // "-" stands for an empty id and for an unset path or enter, so a row that fills a field it
    // should leave unset shows up in the comparison.
    out += fmt::format("{} {} {} [{}]{} {}>{}\n", kind, row.id.empty() ? "-" : row.id, row.text, row.label,
                       row.hidden ? " hidden" : "", row.path.value_or("-"), row.enter.value_or("-"));
  }
  return out;
}

// The parent row appears only when the listing has a parent. Folder ids count from 0 in entry
// order, and a folder row carries the listed directory in `path` and the bare name in `enter`. The
// truncation note follows the folders.
TEST(FolderBrowse, ListingsBecomeRows) {
  const struct {
    Listed listing;
    std::string rows;
  } cases[] = {
      {{.directory = "/home/u", .parent = "/home", .entries = {Entry{"src", false}, Entry{".config", true}}},
       "up browse-up ../ [Up one folder] /home>-\n"
       "dir browse-entry-0 src/ [Folder src] /home/u>src\n"
       "dir browse-entry-1 .config/ [Folder .config] hidden /home/u>.config\n"},
      {{.directory = "/", .entries = {Entry{"etc", false}}}, "dir browse-entry-0 etc/ [Folder etc] />etc\n"},
      {{.directory = "/srv/empty", .parent = "/srv"},
       "up browse-up ../ [Up one folder] /srv>-\n"
       "note - No folders here [No folders here] ->-\n"},
      {{.directory = "/big", .entries = {Entry{"a", false}}, .truncated = true},
       "dir browse-entry-0 a/ [Folder a] /big>a\n"
       "note - Only the first 2000 folders are shown [Only the first 2000 folders are shown] ->-\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn(c.listing), c.rows) << c.listing.directory;
}

// An error is shown even over a listing, with the link's failure after a colon when there is one.
// Without an error a listing hides the line. The attempt number appears from the second attempt
// on, or already at 1 when the link has a failure; attempts 0 and 1 without one read plain
// "Connecting to build…".
TEST(FolderBrowse, StatusLines) {
  const LinkState third{.name = "build", .attempt = 3};
  const LinkState first{.name = "build", .attempt = 1};
  const LinkState failing{.name = "build", .failure = "connection refused", .attempt = 1};
  const LinkState again{.name = "build", .attempt = 4, .reconnecting = true};
  const std::string err = "the host is not connected";
  const struct {
    std::optional<std::string> error;
    bool listed;
    std::optional<LinkState> link;
    std::optional<std::string> line;
  } cases[] = {
      {err, false, failing, "the host is not connected: connection refused"},
      {err, true, failing, "the host is not connected: connection refused"},
      {err, true, third, err},
      {err, false, std::nullopt, err},
      {std::nullopt, false, std::nullopt, "Reading Ubuntu…"},
      {std::nullopt, false, again, "Reconnecting to build · attempt 4"},
      {std::nullopt, false, first, "Connecting to build…"},
      {std::nullopt, false, LinkState{.name = "build"}, "Connecting to build…"},
      {std::nullopt, false, third, "Connecting to build · attempt 3"},
      {std::nullopt, false, failing, "Connecting to build · attempt 1"},
      {std::nullopt, true, third, std::nullopt},
      {std::nullopt, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The label "Ubuntu" differs from the link's name "build", so the expected line shows which of
    // the two was used. In the message 99 means no link.
    EXPECT_EQ(browse_status(c.error, c.listed, "Ubuntu", c.link), c.line)
        << c.error.value_or("-") << " listed=" << c.listed << " link=" << (c.link ? c.link->attempt : 99);
  }
}

}  // namespace
}  // namespace app_core::registry_ops
