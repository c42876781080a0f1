// The roles sheet in a headless window over a role library of the test's
// own (files in a folder of its own): what it draws in each mode, read back
// from the window's element dump, and what its buttons, keys and fields do
// to the library and to "agent-roles.json".
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/crew/roles/sheet/gist.h"
#include "korvale-desktop/crew/roles/sheet/rows.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "platform/gui/testing/testing.h"
#include "platform/json/tree.h"
#include "test_support/test_support.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::crew::roles {
namespace {

namespace fs = std::filesystem;
using agents::roles::AgentRole;
using test_support::TempDir;
using namespace std::chrono_literals;

// The sheet's part of the window's element dump, one line an element,
// indented by depth: id, role, name, then the states that matter here.
void outline_of(const json::Tree& node, int depth, bool inside, std::vector<std::string>& out) {
  const std::string id = node.value("id", "");
  // The flag is passed down the recursion, so everything below the sheet is included, while the
  // elements around it add no line.
  inside = inside || id == "roles-sheet";
  if (inside) {
    std::string line =
        fmt::format("{:{}}{} {} \"{}\"", "", depth * 2, id, node.value("role", ""), node.value("name", ""));
    if (node.contains("states")) {
      const auto& states = node["states"];
      // The mark appears just for elements that report a checked state, so a button has none while
      // an unchecked box shows " [ ]".
      if (states.contains("checked")) line += states["checked"].get<bool>() ? " [x]" : " [ ]";
      if (states.contains("level")) line += fmt::format(" level={}", states["level"].get<int>());
    }
    if (node.value("focused", false)) line += " focused";
    out.push_back(std::move(line));
  }
  // Depth grows only once inside the sheet, so the sheet's own line starts at column 0 however
  // deeply the host nests it.
  for (const auto& child : node["children"]) outline_of(child, inside ? depth + 1 : depth, inside, out);
}

std::vector<std::string> outline(const std::string& dump) {
  auto tree = json::parse_tree(dump);
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A dump that does not
  // parse is reported with its text and gives an empty outline.
  EXPECT_TRUE(tree) << dump;
  std::vector<std::string> out;
  if (tree) {
    for (const auto& root : *tree) outline_of(root, 0, false, out);
  }
  return out;
}

// The lines of the outline that start (after the indent) with one of the
// prefixes, unindented: the parts a test looks at.
std::vector<std::string> lines_of(const std::vector<std::string>& all, std::initializer_list<std::string_view> ids) {
  std::vector<std::string> out;
  for (const std::string& line : all) {
    // An outline line holds a role and a quoted name after its indent, so there is a character
    // other than a space to find.
    const std::string_view bare = std::string_view(line).substr(line.find_first_not_of(' '));
    for (std::string_view id : ids) {
      // Matching is by prefix: "roles-text" picks up both roles-text0 and roles-text1, while
      // "text-field" does not pick up text-area-field.
      if (bare.starts_with(id)) {
        out.emplace_back(bare);
        // A line that fits two prefixes is taken once.
        break;
      }
    }
  }
  return out;
}

// A role library of the test's own, behind its own lock.
struct OwnLibrary {
  std::mutex mutex;
  roles::Library library;
  bool filled = true;

  // Both callbacks keep a pointer to this object, so it must stay where it is and outlive the
  // sheet that holds the store.
  RoleStore store() {
    return RoleStore{
        .read =
            [this](const std::function<void(const roles::Library&)>& read) {
              std::lock_guard lock(mutex);
              // An unfilled library never reaches the callback, and the false result is what makes
              // the sheet say that roles are not loaded.
              if (filled) read(library);
              return filled;
            },
        .change = [this](const roles::OwnRolesEdit& edit) -> std::expected<void, RolesError> {
          std::lock_guard lock(mutex);
          if (!filled) return std::unexpected(RolesError::not_loaded());
          return roles::change_own(library, edit);
        },
    };
  }
  // Takes the lock itself, so a test must not call it while holding the mutex: std::mutex is not
  // recursive.
  std::vector<std::string> own_names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& role : library.doc.roles) out.push_back(role.name);
    return out;
  }
};

// The window's root: the sheet drawn over an empty window, as the
// workbench draws it over its content.
struct Host {
  gui::Handle<RolesSheet> sheet;
  Host(gui::Cx<Host>&, gui::Handle<RolesSheet> s) : sheet(std::move(s)) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    gui::Block root;
    root.id("host").size_full().child(gui::view(sheet));
    return root;
  }
};

// A state folder with the given files, the library read from it, and the
// sheet over that library in a headless window with the desktop's keys.
struct Shown {
  // The order of the members matters. They are destroyed from last to first, so the window, the
  // sheet and the app go before the library, the records and the mutex that the sheet's callbacks
  // point to, and the folder goes last.
  TempDir dir;
  OwnLibrary roles;
  std::vector<audit::Action> audited;
  // The organisation side: whether sharing is offered, what was shared
  // (key, body) and the answer the service gives.
  bool may_share = false;
  // Guards the records below because the sheet calls share on a background thread while the test
  // reads them from its own.
  std::mutex share_mutex;
  std::vector<std::pair<std::string, std::string>> shared;
  std::expected<void, std::string> share_answer;
  gui::testing::TestApp t;
  gui::Handle<RolesSheet> sheet;
  std::optional<gui::testing::TestWindow> window;

  explicit Shown(std::vector<std::pair<std::string, std::string>> files = {}, gui::Size size = {1200, 900}) {
    // The files have to be on disk before load, which reads the folder once; a file added later
    // would not reach the library by itself.
    for (const auto& [name, text] : files) test_support::write_file(dir / name, text);
    roles.library = roles::load(dir.path());
    ui_kit::icon::Assets::install(t.app());
    workbench::window::bind_keys(t.app());
    const ui_tokens::Palette palette = ui_tokens::Palette::dark();
    // No manifests are given, so the sheet falls back to the built-in ones; the test of the
    // read-only note compares with the same set.
    sheet = t.app().create<RolesSheet>(
        palette,
        RolesSheetDeps{.roles = roles.store(),
                       .audit = [this](audit::Action a) { audited.push_back(std::move(a)); },
                       .can_share = [this] { return may_share; },
                       .share = [this](std::string_view key, std::string_view body) {
                         std::lock_guard lock(share_mutex);
                         shared.emplace_back(key, body);
                         return share_answer;
                       }});
    window.emplace(
        t.open_window(size, [this](gui::Window&, gui::App& app) { return gui::AnyView(app.create<Host>(sheet)); }));
    // Lets the work queued by opening the window finish, so that a test starts from a settled
    // window.
    t.run_until_parked();
  }
  // Calls the sheet directly, for actions a test does not reach through a click or a key, and then
  // runs the queued work so that the next dump shows the result.
  template <typename Fn>
  void act(Fn fn) {
    sheet.update(t.app(), [&](RolesSheet& s, gui::Cx<RolesSheet>& cx) { fn(s, cx); });
    t.run_until_parked();
  }
  void open() {
    act([](RolesSheet& s, auto& cx) { s.open(cx); });
  }
  const RolesSheet& read() { return sheet.read(t.app()); }
  std::vector<std::string> drawn() { return outline(window->dump_json()); }
  std::vector<std::string> drawn(std::initializer_list<std::string_view> ids) { return lines_of(drawn(), ids); }
  // A missing element gives "(none)", so a comparison fails with a readable value instead of
  // dereferencing an empty optional.
  std::string name_of(std::string_view selector) {
    auto found = window->find(selector);
    return found ? found->name : std::string("(none)");
  }
  std::string file() { return test_support::read_text(dir / roles::kFileName); }
  std::string text_colour(std::string_view selector) {
    auto found = window->find(selector);
    return found ? gui::testing::hex(found->text) : std::string("(none)");
  }
};

// Reads the token from the dark palette, the one Shown gives its sheet, so expected and drawn
// colours come from the same source.
std::string colour_of(ui_tokens::Color ui_tokens::Palette::*token) {
  return gui::testing::hex(ui_kit::color(ui_tokens::Palette::dark().*token));
}

// Makes a folder refuse new files until the end of the scope. File modes
// do not stop root, so root marks the folder immutable instead (which
// stops root too). `made` is false where neither works.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    if (!test_support::running_as_root()) {
      // 0500 leaves the owner reading and entering the folder but takes away writing, which is
      // what creating, renaming or removing an entry in it needs.
      made_ = ::chmod(folder_.c_str(), 0500) == 0;
      return;
    }
    made_ = set_immutable(true);
  }
  // Undoes whichever method the constructor used. This has to happen before the temporary folder
  // is deleted, so the object must be declared after the one that owns the folder.
  ~ReadOnlyFolder() {
    if (!made_) return;
    if (test_support::running_as_root()) {
      set_immutable(false);
    } else {
      ::chmod(folder_.c_str(), 0700);
    }
  }
  // A copy would restore the folder when it went out of scope, while the original still counted on
  // it being closed to writes.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }

 private:
  // Reads the folder's flags, changes the one bit and writes them back, so other flags on it are
  // kept. Gives false when the folder cannot be opened or either ioctl fails, as on a file system
  // without these flags.
  bool set_immutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path folder_;
  bool made_ = false;
};

std::string own_roles_file(std::string_view roles_json) {
  // Doubled braces are fmt's escape for single ones: "[]" gives {"schema_version":2,"roles":[]}.
  // The result is compact, unlike what a save writes, so a test can tell whether the file was
  // rewritten.
  return fmt::format(R"({{"schema_version":2,"roles":{}}})", roles_json);
}

TEST(RolesSheet, ClosedItDrawsNothingAndTakesNoKey) {
  // The library holds a role, so the empty outline comes from the sheet being closed and not from
  // having nothing to list.
  Shown shown({{"agent-roles.json", own_roles_file(R"([{"name":"Tester"}])")}});
  EXPECT_TRUE(shown.drawn().empty());
  EXPECT_FALSE(shown.window->find("#roles-sheet"));
  shown.window->key("escape");
  shown.window->key("tab");
  EXPECT_FALSE(shown.read().is_open());
  EXPECT_TRUE(shown.drawn().empty());
}

TEST(RolesSheet, TheListShowsTheBuiltInOwnAndOrganisationRoles) {
  // The own LINT and the organisation's Lint clash on purpose: both stay listed, and the
  // organisation's row says that the own one is used. The organisation rows take their ids from
  // the file names, a and b.
  Shown shown({
      {"agent-roles.json", own_roles_file(R"([{"name":"Tester"},
                          {"name":"Auditor","instructions":"Check every change.\nThen report.",
                           "rules":{"read_only":true,"ask_permissions":true}},
                          {"name":"LINT","instructions":"Lint it."}])")},
      {"team/roles/a.json", R"({"name":"Lint","rules":{"read_only":true}})"},
      {"team/roles/b.json", R"({"name":"Docs","instructions":"Write the docs."})"},
  });
  shown.open();
  // The whole outline is compared, so an extra element, a lost one or a change of order fails
  // here. Own roles carry Edit and Remove; built-in and organisation rows carry no buttons.
  EXPECT_EQ(
      shown.drawn(),
      (std::vector<std::string>{
          R"(roles-sheet dialog "Agent roles" focused)",
          R"(  roles-title heading "Agent roles" level=1)",
          R"(  roles-body none "")",
          R"(    roles-text0 label "A role tells an agent what it is for. Its instructions are given at launch, and its rules hold the agent to them whatever the agent is asked.")",
          R"(    roles-list list "Roles")",
          R"(      role-Builder list_item "Builder, built in")",
          R"(      role-Reviewer list_item "Reviewer, built in")",
          R"(      role-Tester list_item "Tester")",
          R"(        role-edit-Tester button "Edit Tester")",
          R"(        role-remove-Tester button "Remove Tester")",
          R"(      role-Auditor list_item "Auditor, read-only, always asks")",
          R"(        role-edit-Auditor button "Edit Auditor")",
          R"(        role-remove-Auditor button "Remove Auditor")",
          R"(      role-LINT list_item "LINT")",
          R"(        role-edit-LINT button "Edit LINT")",
          R"(        role-remove-LINT button "Remove LINT")",
          R"(      role-team-a list_item "Lint, from your organisation · read-only · your own role of this name is used here")",
          R"(      role-team-b list_item "Docs, from your organisation")",
          R"(  roles-close button "Close")",
          R"(  roles-add button "Add role")",
      }));
  const auto modal = shown.window->find("#roles-sheet");
  ASSERT_TRUE(modal);
  EXPECT_EQ(modal->bounds.size.width, 480);
  EXPECT_EQ(shown.text_colour("#roles-title"), colour_of(&ui_tokens::Palette::text));
  EXPECT_EQ(shown.text_colour("#roles-text0"), colour_of(&ui_tokens::Palette::text_muted));
  // No row offers sharing: there is no organisation to share with.
  EXPECT_TRUE(shown.drawn({"role-share-", "role-unshare-"}).empty());
}

// An owner or admin shares an own role (its compact role object under
// "role:" and its slug) and stops sharing an organisation role (an empty
// body under its id); the message line follows each answer.
TEST(RolesSheet, AnOwnerSharesOwnRolesAndStopsSharingTeamOnes) {
  Shown shown({
      {"agent-roles.json",
       own_roles_file(R"([{"name":"Tester","instructions":"Test it.","rules":{"read_only":true}}])")},
      {"team/roles/a.json", R"({"name":"Lint"})"},
  });
  // Set before opening, because can_share reads this member whenever the sheet asks, and the rows
  // drawn next depend on the answer.
  shown.may_share = true;
  shown.open();
  EXPECT_EQ(shown.drawn({"role-share-", "role-unshare-"}),
            (std::vector<std::string>{R"(role-share-Tester button "Share Tester with your organisation")",
                                      R"(role-unshare-a button "Stop sharing Lint")"}));

  shown.window->click("#role-share-Tester");
  // The share has answered by the time the message is read, so the line shows the final text and
  // no longer "Working…".
  EXPECT_EQ(shown.name_of("#roles-message"), "Shared: each member gets it within a minute.");
  shown.window->click("#role-unshare-a");
  EXPECT_EQ(shown.name_of("#roles-message"), "No longer shared: members lose it within a minute.");
  {
    // The block lets go of the lock before the next click. The share callback takes the same
    // mutex, so holding it across that click could leave the two waiting on each other.
    std::lock_guard lock(shown.share_mutex);
    ASSERT_EQ(shown.shared.size(), 2u);
    // The key's slug must match what shared_slug gives for the name; the next check pins its
    // readable start, the lower-cased name and a dash.
    EXPECT_EQ(shown.shared[0].first, "role:" + desk::arrangements::shared_slug("Tester"));
    EXPECT_TRUE(shown.shared[0].first.starts_with("role:tester-")) << shown.shared[0].first;
    EXPECT_EQ(shown.shared[0].second, R"({"name":"Tester","instructions":"Test it.","rules":{"read_only":true}})");
    // Withdrawing sends the organisation file's id, not a slug made from the name Lint, with an
    // empty body.
    EXPECT_EQ(shown.shared[1], (std::pair<std::string, std::string>{"role:a", ""}));
  }

  // A refusal is shown as the service's text; the library is unchanged.
  shown.share_answer = std::unexpected(std::string("not signed in"));
  shown.window->click("#role-share-Tester");
  EXPECT_EQ(shown.name_of("#roles-message"), "not signed in");
  EXPECT_EQ(shown.roles.own_names(), std::vector<std::string>{"Tester"});

  // A member is offered neither.
  shown.may_share = false;
  // The same sheet is opened again after the answer changes, which shows that permission is asked
  // for anew and not kept from the first opening.
  shown.open();
  EXPECT_TRUE(shown.drawn({"role-share-", "role-unshare-"}).empty());
}

TEST(RolesSheet, RowsSayWhatEachRoleHolds) {
  // The roles cover a row with neither rules nor instructions, one with both, one with just a rule
  // and one with just instructions. The CR LF in Auditor's text checks that the return does not
  // end up in the subtitle.
  const std::vector<AgentRole> own = {
      {.name = "Tester", .instructions = "", .icon = std::nullopt, .color = std::nullopt, .rules = {}},
      {.name = "Auditor",
       .instructions = "Check every change.\r\nThen report.",
       .icon = std::nullopt,
       .color = std::nullopt,
       .rules = {.read_only = true, .ask_permissions = true}},
      {.name = "Reader",
       .instructions = "",
       .icon = std::nullopt,
       .color = std::nullopt,
       .rules = {.read_only = false, .ask_permissions = true}},
      {.name = "Planner", .instructions = "Plan.", .icon = std::nullopt, .color = std::nullopt, .rules = {}},
  };
  // Planner and PLANNER differ in case alone, and the organisation's row must still say that the
  // own role is used.
  const std::vector<roles::TeamRole> team = {
      {"lint",
       {.name = "Lint",
        .instructions = "",
        .icon = std::nullopt,
        .color = std::nullopt,
        .rules = {.read_only = true, .ask_permissions = false}}},
      {"plan", {.name = "PLANNER", .instructions = "", .icon = std::nullopt, .color = std::nullopt, .rules = {}}},
  };
  std::vector<std::string> seen;
  // Joins id, subtitle and label so that one comparison covers them. For an own role the subtitle
  // adds the first line of the instructions, while the label keeps to the name and rules.
  for (const RoleRow& row : list_rows(own, team)) seen.push_back(row.id + " | " + row.subtitle + " | " + row.label);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "role-Builder | Built in | Builder, built in",
                      "role-Reviewer | Built in | Reviewer, built in",
                      "role-Tester | No instructions | Tester",
                      "role-Auditor | read-only, always asks · Check every change. | Auditor, read-only, always asks",
                      "role-Reader | always asks | Reader, always asks",
                      "role-Planner | Plan. | Planner",
                      "role-team-lint | From your organisation · read-only | Lint, from your organisation · read-only",
                      "role-team-plan | From your organisation · your own role of this name is used here | "
                      "PLANNER, from your organisation · your own role of this name is used here",
                  }));
  EXPECT_EQ(read_only_note({}), "Read-only works with ; another agent given this role won't start.");
  // Three entries show that the names are joined with "and" throughout, without a comma.
  const std::vector<model::node::AgentPreset> three = {model::node::preset::Codex{}, model::node::preset::ClaudeCode{},
                                                       model::node::preset::GeminiCli{}};
  EXPECT_EQ(read_only_note(three),
            "Read-only works with Codex and Claude Code and Gemini CLI; another agent given this role won't start.");
}

TEST(RolesSheet, TheGistIsTheFirstLineCutAtNinetyCharacters) {
  const std::string ninety(90, 'a');
  const std::string wide = std::string(89, 'a') + "é";  // 90 characters, 91 bytes
  struct Case {
    std::string instructions;
    std::string gist;
  };
  // The limit sits between 90 and 91 characters. The wide text has 90 characters in 91 bytes and
  // is kept whole; with one more é before the line feed it has 91 and is cut back to 90 plus the
  // ellipsis. A return with no line feed after it stays.
  const std::vector<Case> cases = {
      {"", ""},
      {"One line.", "One line."},
      {"First\nSecond", "First"},
      {"First\r\nSecond", "First"},
      {"Ends in a return\r", "Ends in a return\r"},
      {"\nafter a blank line", ""},
      {ninety, ninety},
      {ninety + "b", ninety + "…"},
      {wide, wide},
      {wide + "é\nmore", wide + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(gist(c.instructions), c.gist) << c.instructions;
}

TEST(RolesSheet, AddingARoleWritesThePrettyFileAndRecordsItsRules) {
  Shown shown;
  shown.open();
  shown.window->click("#roles-add");
  // The close and add buttons are asked for but not expected: while the form is open, Cancel and
  // Add take their place.
  EXPECT_EQ(
      shown.drawn({"roles-caption", "text-field", "text-area-field", "role-rule-", "roles-cancel", "roles-save",
                   "roles-add", "roles-close"}),
      (std::vector<std::string>{
          R"(roles-caption0 heading "Name" level=3)",
          R"(text-field text_input "Role name" focused)",
          R"~(roles-caption1 heading "Instructions: what this role does, and what it leaves alone (Enter starts a new line, Ctrl+Enter saves)" level=3)~",
          R"(text-area-field text_input "Role instructions")",
          R"(roles-caption2 heading "Rules" level=3)",
          R"(role-rule-read-only check_box "Read-only: may read, never change files" [ ])",
          R"(role-rule-ask check_box "Always asks before acting, even with skip permission prompts on" [ ])",
          R"(roles-cancel button "Cancel")",
          R"(roles-save button "Add")",
      }));
  // Opening a new form puts the focus in the name field, so typing needs no click. The spaces
  // around the name are trimmed when the role is checked.
  shown.window->type("  Planner ");

  // Enter in the instructions starts a new line; Ctrl+Enter saves. Blank
  // lines around them are trimmed away.
  shown.window->click("#text-area-field");
  shown.window->key("enter");
  shown.window->type("Plan the work.");
  shown.window->key("enter");
  shown.window->type("Hand it over. ");
  // The field now holds a line feed, "Plan the work.", a line feed, "Hand it over. " and another
  // line feed. The saved text keeps just the line feed in the middle.
  shown.window->key("enter");
  ASSERT_TRUE(shown.read().editing());
  shown.window->click("#role-rule-read-only");
  // One click turns both boxes on in the drawing, as a read-only role also shows as asking. The
  // second rule's own flag is still off, which the file and the audit record below confirm.
  EXPECT_EQ(
      shown.drawn({"role-rule-", "roles-text"}),
      (std::vector<std::string>{
          R"(roles-text0 label "A role tells an agent what it is for. Its instructions are given at launch, and its rules hold the agent to them whatever the agent is asked.")",
          R"(role-rule-read-only check_box "Read-only: may read, never change files" [x] focused)",
          R"(role-rule-ask check_box "Always asks before acting, even with skip permission prompts on" [x])",
          "roles-text1 label \"" + read_only_note(launch::read_only_presets(manifests::built_in())) + "\"",
      }));
  EXPECT_EQ(shown.text_colour("#roles-text1"), colour_of(&ui_tokens::Palette::text_faint));
  EXPECT_EQ(shown.text_colour("#roles-caption2"), colour_of(&ui_tokens::Palette::text_secondary));
  // The click on the rule moved the focus to its box, so the text area needs it back before
  // Ctrl+Enter can reach it.
  shown.window->click("#text-area-field");
  shown.window->key("ctrl-enter");

  EXPECT_FALSE(shown.read().editing());
  EXPECT_EQ(shown.read().message(), "Added Planner. Give it to an agent: right-click → Role.");
  EXPECT_EQ(shown.name_of("#roles-message"), "Added Planner. Give it to an agent: right-click → Role.");
  EXPECT_EQ(shown.file(), R"({
  "schema_version": 2,
  "roles": [
    {
      "name": "Planner",
      "instructions": "Plan the work.\nHand it over.",
      "rules": {
        "read_only": true
      }
    }
  ]
})");
  // One save gives one record. It carries the rules as stored, so ask_permissions is false
  // although its box was drawn checked.
  ASSERT_EQ(shown.audited.size(), 1u);
  EXPECT_EQ(shown.audited[0].to_json(),
            R"({"kind":"role_rules","role":"Planner","read_only":true,"ask_permissions":false})");
  EXPECT_EQ(shown.name_of("#role-Planner"), "Planner, read-only");
  EXPECT_TRUE(shown.window->find("#roles-sheet")->focused) << "the keyboard is back on the sheet";

  // The name field takes 40 characters, not bytes.
  shown.window->click("#roles-add");
  // That is 30 + 12 = 42 characters in 54 bytes. The field keeps 30 + 10 = 40 characters, which
  // take 50 bytes, so a limit counted in bytes would cut it shorter.
  shown.window->type(std::string(30, 'x') + "éééééééééééé");
  shown.window->key("enter");
  const std::string forty = std::string(30, 'x') + "éééééééééé";
  EXPECT_EQ(shown.read().message(), "Added " + forty + ". Give it to an agent: right-click → Role.");
  EXPECT_EQ(shown.roles.own_names(), (std::vector<std::string>{"Planner", forty}));
}

TEST(RolesSheet, EditingARoleKeepsItsPlaceAndDropsWhatTheFormCannotShow) {
  // The icon and colour are read from the file but the form does not carry them, and a save
  // replaces the whole role, so both are missing from the file written below.
  Shown shown(
      {{"agent-roles.json", own_roles_file(R"([{"name":"Tester","instructions":"Test.","icon":"flask","color":"#00ff00",
                                    "rules":{"read_only":true}},
                                   {"name":"Docs"}])")}});
  shown.open();
  shown.window->click("#role-edit-Tester");
  // No text-field line is expected even though it is asked for: an existing role keeps its name,
  // and the focus starts in the instructions instead.
  EXPECT_EQ(
      shown.drawn({"roles-caption", "text-field", "text-area-field", "role-rule-", "roles-save"}),
      (std::vector<std::string>{
          R"(roles-caption0 heading "Editing Tester" level=3)",
          R"~(roles-caption1 heading "Instructions: what this role does, and what it leaves alone (Enter starts a new line, Ctrl+Enter saves)" level=3)~",
          R"(text-area-field text_input "Role instructions" focused)",
          R"(roles-caption2 heading "Rules" level=3)",
          R"(role-rule-read-only check_box "Read-only: may read, never change files" [x])",
          R"(role-rule-ask check_box "Always asks before acting, even with skip permission prompts on" [x])",
          R"(roles-save button "Save")",
      }));
  // While read-only is on, always-asks shows checked whatever its own flag
  // holds; a click flips only that flag, which shows once read-only is off.
  shown.window->click("#role-rule-ask");
  // The flags for read-only and asking go from {true, false} to {true, true} with the click above
  // and to {false, true} with this one, so the box below now shows the second flag itself.
  shown.window->click("#role-rule-read-only");
  EXPECT_EQ(shown.drawn({"role-rule-"}),
            (std::vector<std::string>{
                R"(role-rule-read-only check_box "Read-only: may read, never change files" [ ] focused)",
                R"(role-rule-ask check_box "Always asks before acting, even with skip permission prompts on" [x])",
            }));
  EXPECT_TRUE(shown.drawn({"roles-text1"}).empty()) << "no read-only note without the rule";
  shown.window->click("#roles-save");

  EXPECT_EQ(shown.read().message(), "Saved Tester. Running agents with it take the change when restarted.");
  // Tester is still ahead of Docs: the edited role took its old place in the list and was not
  // added at the end.
  EXPECT_EQ(shown.roles.own_names(), (std::vector<std::string>{"Tester", "Docs"}));
  EXPECT_EQ(shown.file(), R"({
  "schema_version": 2,
  "roles": [
    {
      "name": "Tester",
      "instructions": "Test.",
      "rules": {
        "ask_permissions": true
      }
    },
    {
      "name": "Docs",
      "instructions": ""
    }
  ]
})");
  ASSERT_EQ(shown.audited.size(), 1u);
  // The arguments are the name, read-only and asking, in that order, matching the rules in the
  // file above.
  EXPECT_EQ(shown.audited[0], audit::Action::role_rules("Tester", false, true));

  // Saved again unchanged: accepted, its own name is no clash, and it is
  // recorded again.
  shown.window->click("#role-edit-Tester");
  shown.window->key("ctrl-enter");
  EXPECT_EQ(shown.read().message(), "Saved Tester. Running agents with it take the change when restarted.");
  EXPECT_EQ(shown.audited.size(), 2u);
}

TEST(RolesSheet, RemoveIsArmedByTheFirstPressAndDoneByTheSecond) {
  // The own lint hides the organisation's Lint at the start, so removing it has a second effect to
  // check: the organisation's role becomes usable.
  Shown shown({{"agent-roles.json", own_roles_file(R"([{"name":"Tester"},{"name":"lint"}])")},
               {"team/roles/lint.json", R"({"name":"Lint"})"}});
  shown.open();
  shown.window->click("#role-remove-Tester");
  // The question is drawn straight after the armed row and before the next one, and the button's
  // label changes to say that the next press removes.
  EXPECT_EQ(
      shown.drawn({"role-remove-", "roles-text", "roles-message"}),
      (std::vector<std::string>{
          R"(roles-text0 label "A role tells an agent what it is for. Its instructions are given at launch, and its rules hold the agent to them whatever the agent is asked.")",
          R"(role-remove-Tester button "Remove Tester now" focused)",
          R"(roles-text1 label "Remove Tester? Agents that have it keep the name, without its instructions or rules.")",
          R"(role-remove-lint button "Remove lint")",
      }));
  const auto armed = shown.window->find("#role-remove-Tester");
  ASSERT_TRUE(armed);
  EXPECT_EQ(armed->fill, ui_kit::color(ui_tokens::Palette::dark().danger_fill));

  // A press on another row moves the arming there.
  shown.window->click("#role-remove-lint");
  EXPECT_EQ(shown.read().confirm_remove(), "lint");
  // Tester's button is back to its plain label, so one row at a time is armed and the next press
  // on Tester would arm it again.
  EXPECT_EQ(shown.name_of("#role-remove-Tester"), "Remove Tester");
  shown.window->click("#role-remove-lint");

  EXPECT_EQ(shown.read().message(), "Removed lint.");
  EXPECT_EQ(shown.read().confirm_remove(), std::nullopt);
  EXPECT_EQ(shown.roles.own_names(), std::vector<std::string>{"Tester"});
  // Read from the folder again, to show that the removal reached the file and not just the library
  // in memory.
  EXPECT_EQ(roles::read(shown.dir.path()).doc.roles.size(), 1u);
  EXPECT_FALSE(shown.window->find("#role-lint"));
  EXPECT_TRUE(shown.window->find("#role-team-lint"));
  EXPECT_EQ(shown.name_of("#role-team-lint"), "Lint, from your organisation") << "no own role shadows it now";
  // Held until the test ends, so it comes after the last own_names call, which takes the same
  // mutex.
  std::lock_guard lock(shown.roles.mutex);
  ASSERT_EQ(shown.roles.library.usable.size(), 1u) << "the team role is usable again";
  EXPECT_EQ(shown.roles.library.usable[0].name, "Lint");
}

TEST(RolesSheet, AFailedWriteKeepsTheRolesAndSaysWhy) {
  const std::string before = own_roles_file(R"([{"name":"Tester"}])");
  Shown shown({{"agent-roles.json", before}});
  // Made after Shown, which has to write its files into the folder first. Being declared later, it
  // is also destroyed first and opens the folder again before the folder is removed.
  ReadOnlyFolder read_only(shown.dir.path());
  if (!read_only.made()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
  shown.open();

  shown.window->click("#roles-add");
  shown.window->type("Planner");
  shown.window->key("enter");
  // ASSERT, as the next line dereferences the message.
  ASSERT_TRUE(shown.read().message());
  const std::string message = *shown.read().message();
  EXPECT_TRUE(message.starts_with("Could not save the roles: ")) << message;
  EXPECT_EQ(shown.name_of("#roles-message"), message);
  // An Editing without a name is the form for a new role, so this also shows that the form did not
  // turn into an edit of Planner.
  EXPECT_EQ(shown.read().editing(), RolesSheet::Editing{}) << "the form stays open with what was typed";
  EXPECT_EQ(shown.roles.own_names(), std::vector<std::string>{"Tester"});
  EXPECT_FALSE(shown.window->find("#role-Planner"));
  // The audit record is made after a successful write, so a failed save leaves none.
  EXPECT_TRUE(shown.audited.empty());

  // Saving the same role again is not refused as a clash with itself.
  shown.window->key("enter");
  // Had the failed write left Planner in the library, the check would now refuse the name as
  // taken. Getting the write error again shows that the change was undone.
  EXPECT_TRUE(shown.read().message()->starts_with("Could not save the roles: ")) << *shown.read().message();

  // A removal that cannot be written leaves the role where it was.
  shown.window->key("escape");
  shown.window->click("#role-remove-Tester");
  // The first click arms the button and the second tries the write, which fails as the adding did.
  shown.window->click("#role-remove-Tester");
  EXPECT_TRUE(shown.read().message()->starts_with("Could not save the roles: ")) << *shown.read().message();
  EXPECT_EQ(shown.roles.own_names(), std::vector<std::string>{"Tester"});
  EXPECT_TRUE(shown.window->find("#role-Tester"));
  // The bytes are the compact fixture's, so no part of the attempts reached the file, not even a
  // change of layout.
  EXPECT_EQ(shown.file(), before);
}

TEST(RolesSheet, RefusedRolesAreNotWritten) {
  Shown shown({{"agent-roles.json", own_roles_file(R"([{"name":"Tester"}])")}});
  shown.open();
  struct Case {
    std::string name;
    std::string message;
  };
  // The blank name is empty once trimmed. "builder" matches the built-in Builder without regard to
  // case, and " TESTER " clashes with Tester the same way; the messages quote the name trimmed but
  // in the case it was typed.
  const std::vector<Case> cases = {
      {"   ", "Give the role a name."},
      {"builder", "builder is a built-in role; choose another name."},
      {" TESTER ", "There is already a role named TESTER."},
  };
  for (const Case& c : cases) {
    shown.window->click("#roles-add");
    shown.window->type(c.name);
    shown.window->key("enter");
    EXPECT_EQ(shown.read().message(), c.message) << c.name;
    EXPECT_EQ(shown.read().editing(), RolesSheet::Editing{}) << c.name;
    // Leaves the form so that the add button is drawn again for the next case.
    shown.window->key("escape");
  }
  // Still the compact text of the fixture; a save would have written the pretty form.
  EXPECT_EQ(shown.file(), own_roles_file(R"([{"name":"Tester"}])"));
  EXPECT_TRUE(shown.audited.empty());
}

TEST(RolesSheet, BeforeTheLibraryIsLoadedOnlyTheBuiltInRolesShowAndNothingIsSaved) {
  Shown shown;
  // Stands for the time before start-up has read the roles: the store's read gives false and its
  // change gives NotLoaded.
  shown.roles.filled = false;
  shown.open();
  EXPECT_EQ(shown.drawn({"role-"}), (std::vector<std::string>{R"(role-Builder list_item "Builder, built in")",
                                                              R"(role-Reviewer list_item "Reviewer, built in")"}));
  shown.window->click("#roles-add");
  shown.window->type("Planner");
  shown.window->key("enter");
  EXPECT_EQ(shown.read().message(), "roles are not loaded");
  // The form stays open after the refusal, so what was typed is not lost.
  EXPECT_TRUE(shown.read().editing());
  // With no own rows there is no Remove button to click, so the sheet is called directly: the
  // first call arms and the second attempts the change, which the store refuses.
  shown.act([](RolesSheet& s, auto& cx) {
    s.remove("Planner", cx);
    s.remove("Planner", cx);
  });
  EXPECT_EQ(shown.read().message(), "roles are not loaded");
  EXPECT_FALSE(fs::exists(shown.dir / roles::kFileName));
}

TEST(RolesSheet, EscapeLeavesTheFormFirstThenClosesTheSheet) {
  Shown shown;
  shown.open();
  shown.window->click("#roles-add");
  ASSERT_TRUE(shown.window->find("#text-field")->focused);
  shown.window->key("escape");
  EXPECT_FALSE(shown.read().editing());
  EXPECT_TRUE(shown.read().is_open());
  EXPECT_TRUE(shown.window->find("#roles-sheet")->focused);
  EXPECT_TRUE(shown.window->find("#roles-add"));

  EXPECT_FALSE(shown.window->find("#role-edit-Builder")) << "a built-in role has no buttons";
  // Opens the form on a role handed in directly, which the library does not hold; opening a form
  // does not look the role up. The focus goes to the instructions because a role was given.
  shown.act([](RolesSheet& s, auto& cx) { s.start(AgentRole{.name = "Docs"}, cx); });
  ASSERT_TRUE(shown.window->find("#text-area-field")->focused);
  shown.window->key("escape");
  EXPECT_FALSE(shown.read().editing());

  shown.window->key("escape");
  // With no form open, Escape dismisses the sheet. It is then Leaving, which still counts as open
  // until the state becomes Gone.
  EXPECT_EQ(shown.read().motion().state, ui_kit::motion::SheetState::Leaving);
  // Stops partway through the closing, so that the second Escape and the opening below meet a
  // sheet that is still on its way out.
  shown.t.advance(100ms);
  shown.window->key("escape");  // closing twice does nothing more
  // Opened again before the first close is over: it stays open.
  shown.open();
  // Goes past the time at which the first dismissal would have ended. Opening again started a new
  // generation, so that old dismissal must not take the sheet away.
  shown.t.advance(200ms);
  EXPECT_EQ(shown.read().motion().state, ui_kit::motion::SheetState::Open);

  shown.window->click("#roles-close");
  shown.t.advance(180ms);
  EXPECT_FALSE(shown.read().is_open());
  EXPECT_TRUE(shown.drawn().empty());
}

TEST(RolesSheet, TabAndShiftTabStayInsideTheSheet) {
  Shown shown({{"agent-roles.json", own_roles_file(R"([{"name":"Tester"}])")}});
  shown.open();
  shown.window->click("#roles-add");
  // Gives the lines that carry the focus mark, without their indent. The result is a list so that
  // a focus that is lost or doubled shows up as a size other than one.
  const auto focused = [&] {
    std::vector<std::string> out;
    for (const std::string& line : shown.drawn()) {
      if (line.ends_with(" focused")) out.push_back(line.substr(line.find_first_not_of(' ')));
    }
    return out;
  };
  std::set<std::string> reached;
  // Twelve steps in each direction, with the check after every step, so that going round from the
  // last control to the first, or back, is covered too.
  for (const char* key : {"tab", "shift-tab"}) {
    for (int i = 0; i < 12; ++i) {
      shown.window->key(key);
      const auto now = focused();
      ASSERT_EQ(now.size(), 1u) << key << " " << i << ": the focus left the sheet";
      // Keeps the id, which is the text before the first space. The role here has a name without
      // spaces, so its buttons' ids are not cut short.
      reached.insert(now[0].substr(0, now[0].find(' ')));
    }
  }
  for (const char* id : {"text-field", "role-edit-Tester", "role-remove-Tester", "role-rule-read-only", "role-rule-ask",
                         "roles-cancel", "roles-save"}) {
    EXPECT_TRUE(reached.contains(id)) << id;
  }
}

TEST(RolesSheet, ItsHeightStaysInsideTheWindowAndItsBodyScrollsToTheForm) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += fmt::format(R"({}{{"name":"Role {}"}})", i == 0 ? "" : ",", i);
  // At a window height of 600 the sheet is 552 tall, 48 less than the window. At 900 it is 720,
  // which is 180 less, so the sheet does not simply follow the window with a fixed margin.
  for (const auto& [height, tallest] : std::vector<std::pair<float, float>>{{600, 552}, {900, 720}}) {
    Shown shown({{"agent-roles.json", own_roles_file("[" + many + "]")}}, {1000, height});
    shown.open();
    const auto sheet = shown.window->find("#roles-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->bounds.size.height, tallest) << height;
    const auto body = shown.window->find("#roles-body");
    ASSERT_TRUE(body);
    // The scrolling body is smaller than the sheet, leaving room for the title above it and the
    // buttons below.
    EXPECT_LT(body->bounds.size.height, tallest) << height;

    // A form opened under a long list is scrolled into view.
    shown.act([](RolesSheet& s, auto& cx) { s.start(std::nullopt, cx); });
    const auto field = shown.window->find("#text-field");
    const auto scrolled = shown.window->find("#roles-body");
    ASSERT_TRUE(field && scrolled);
    EXPECT_GE(field->bounds.top(), scrolled->bounds.top()) << height;
    EXPECT_LE(field->bounds.bottom(), scrolled->bounds.bottom()) << height;
    // Only the body gives up height: the title keeps its line and the
    // space under it.
    EXPECT_GE(shown.window->find("#roles-title")->bounds.size.height, 18 * 1.3f + 8 - 0.5f) << height;
  }
}

// However long the list, its buttons and what the sheet says stay inside
// the sheet: ten roles in the window the desktop opens at 1600 by 1000,
// with settings sync's word on a change made here.
TEST(RolesSheet, TheButtonsAndTheMessageStayInViewUnderALongList) {
  std::string ten;
  for (int i = 0; i < 10; ++i) {
    ten += fmt::format(R"({}{{"name":"Role {}","instructions":"Reads the change and says what it finds."}})",
                       i == 0 ? "" : ",", i);
  }
  Shown shown({{"agent-roles.json", own_roles_file("[" + ten + "]")}}, {1600, 1000});
  shown.open();
  const std::string said = "Another computer's version replaced the change made here before it was synced.";
  // Said after opening, because open clears the message line.
  shown.act([&](RolesSheet& s, auto& cx) { s.tell(said, cx); });
  const auto sheet = shown.window->find("#roles-sheet");
  ASSERT_TRUE(sheet);
  for (const char* id : {"#roles-close", "#roles-add", "#roles-message"}) {
    const auto found = shown.window->find(id);
    ASSERT_TRUE(found) << id;
    // The bounds are compared with the sheet's and not the window's, so a button pushed out below
    // the sheet's edge fails even if it is still on screen.
    EXPECT_GE(found->bounds.top(), sheet->bounds.top()) << id;
    EXPECT_LE(found->bounds.bottom(), sheet->bounds.bottom()) << id;
  }
  EXPECT_EQ(shown.name_of("#roles-message"), said);
  // A click reaches Add role where it is drawn.
  shown.window->click("#roles-add");
  EXPECT_EQ(shown.read().editing(), RolesSheet::Editing{});
}

// A long list scrolls rather than squeezing its rows: with few roles or
// with many, every row is as tall as one whole title and subtitle, rows
// never overlap, and the armed remove's line is there past the last row.
// Armed on a row near the top, its question stands right under that row,
// in view without scrolling.
TEST(RolesSheet, ALongListScrollsAndKeepsEveryRowWhole) {
  // Builds a file of n roles with alike names and one-line instructions, so that row heights can
  // differ only through the layout. The names contain a space, which ends up in the element ids as
  // well.
  auto rows_file = [](int n) {
    std::string roles;
    for (int i = 0; i < n; ++i) {
      roles += fmt::format(R"({}{{"name":"Fault-notjson {}","instructions":"Reads the change."}})", i == 0 ? "" : ",",
                           i);
    }
    return own_roles_file("[" + roles + "]");
  };
  std::optional<float> whole;  // a row's height in a short list
  // Two roles give the reference height, 12 and 13 lie on either side of the count from which the
  // list is required to be taller than the body, and 30 is far beyond it.
  for (const int n : {2, 12, 13, 30}) {
    Shown shown({{"agent-roles.json", rows_file(n)}}, {1600, 1000});
    shown.open();
    std::vector<gui::Bounds> rows;
    for (int i = 0; i < n; ++i) {
      const auto row = shown.window->find(fmt::format("#role-Fault-notjson {}", i));
      ASSERT_TRUE(row) << n << " " << i;
      rows.push_back(row->bounds);
    }
    if (!whole) whole = rows[0].size.height;
    // The sum is 16.8 + 15.4 + 16 = 48.2. Without this floor, rows squeezed alike in the short and
    // long lists would still pass as equal.
    EXPECT_GE(*whole, 12 * 1.4f + 11 * 1.4f + 16) << "a title line, a subtitle line and the padding";
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_FLOAT_EQ(rows[i].size.height, *whole) << n << " roles, row " << i;
      if (i > 0) {
        // A row may touch the one above it but not start before that one ends.
        EXPECT_GE(rows[i].top(), rows[i - 1].bottom()) << n << " roles, row " << i;
      }
    }
    const auto body = shown.window->find("#roles-body");
    const auto list = shown.window->find("#roles-list");
    ASSERT_TRUE(body && list);
    if (n >= 13) {
      EXPECT_GT(list->bounds.size.height, body->bounds.size.height) << n << ": the list scrolls";
    }

    // Armed on the last row, the prompt under the list is a whole line
    // once the body is scrolled to its end.
    const std::string last = fmt::format("Fault-notjson {}", n - 1);
    // Turns the wheel over the middle of the body 40 times, more than the longest list here needs,
    // and then lets the drawing settle.
    auto to_the_end = [&] {
      for (int i = 0; i < 40; ++i) shown.window->wheel(body->bounds.center(), {0, -5});
      shown.t.run_until_parked();
    };
    to_the_end();
    shown.window->click(fmt::format("#role-remove-{}", last));
    ASSERT_EQ(shown.read().confirm_remove(), last) << n;
    // Scrolled again because arming adds the question after the last row, below what was the end
    // of the content before the click.
    to_the_end();
    const auto prompt = shown.window->find("#roles-text1");
    const auto scrolled = shown.window->find("#roles-body");
    ASSERT_TRUE(prompt && scrolled) << n;
    EXPECT_EQ(prompt->name, fmt::format("Remove {}? Agents that have it keep the name, without its instructions or "
                                        "rules.",
                                        last));
    // 12 × 1.3 is 15.6, which rounds to 16, so a question squashed below one whole line fails.
    EXPECT_GE(prompt->bounds.size.height, std::round(12 * 1.3f)) << n;
    EXPECT_GE(prompt->bounds.top(), scrolled->bounds.top()) << n;
    EXPECT_LE(prompt->bounds.bottom(), scrolled->bounds.bottom() + 0.5f) << n;
  }
  Shown shown({{"agent-roles.json", rows_file(30)}}, {1600, 1000});
  shown.open();
  // Armed on the second row with no scrolling, unlike in the loop, so the question has to show up
  // in the part already in view.
  shown.window->click("#role-remove-Fault-notjson 1");
  const auto armed_row = shown.window->find("#role-Fault-notjson 1");
  const auto next_row = shown.window->find("#role-Fault-notjson 2");
  const auto prompt = shown.window->find("#roles-text1");
  const auto body = shown.window->find("#roles-body");
  ASSERT_TRUE(armed_row && next_row && prompt && body);
  EXPECT_EQ(prompt->name, "Remove Fault-notjson 1? Agents that have it keep the name, without its instructions or rules.");
  EXPECT_GE(prompt->bounds.top(), armed_row->bounds.bottom());
  // Together with the check above, this puts the question between the armed row and the next one,
  // which moves down to make room.
  EXPECT_LE(prompt->bounds.bottom(), next_row->bounds.top());
  EXPECT_LE(prompt->bounds.bottom(), body->bounds.bottom()) << "in view with the row it asks about";
}

// A role of the file that breaks a rule (a name over 40 characters, one
// that is built in or given twice) is listed with why it is not used, and
// a save of the other roles keeps it in the file as it was.
TEST(RolesSheet, ARoleTheFileHoldsButThatBreaksARuleIsListedWithWhyAndKept) {
  const std::string long_name(48, 'n');
  // The raw string is split so that the 48-character name can be put in. The long name and the
  // second tester are refused, leaving Tester as the one usable role.
  Shown shown({{"agent-roles.json", own_roles_file(R"([{"name":")" + long_name +
                                                   R"(","instructions":"Long."},{"name":"Tester"},{"name":"tester"}])")}});
  shown.open();
  const auto refused = shown.window->find("#role-refused-0");
  ASSERT_TRUE(refused) << "the long name is listed";
  EXPECT_EQ(refused->name, long_name + ", not used: Keep the name to 40 characters or fewer.");
  // Refused rows are numbered among themselves: tester is third in the file but gets index 1, as
  // the second refused role.
  const auto twice = shown.window->find("#role-refused-1");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->name, "tester, not used: There is already a role named tester.");
  EXPECT_FALSE(shown.window->find("#role-edit-" + long_name)) << "nothing offers to use it";

  // Another role's edit writes the file; the refused ones are still there.
  shown.window->click("#role-edit-Tester");
  // Saving without a change still writes the whole file. The usable role goes first and the
  // refused ones follow, so the order becomes Tester, the long name, tester.
  shown.window->key("ctrl-enter");
  const std::string written = shown.file();
  EXPECT_NE(written.find(long_name), std::string::npos) << written;
  // The quotes and the lower case keep this search from being satisfied by the role named Tester.
  EXPECT_NE(written.find("\"tester\""), std::string::npos) << written;
}

}  // namespace
}  // namespace korvale_desktop::crew::roles
