/*
 * Runs the arrangement functions against real files in a temporary state root that each file test
 * gets afresh. The fixture writes arrangements straight into the own or team folder, and the tests
 * then read them back through all() or team_list(), so the JSON form is exercised on the way out
 * and in. Changes go through restore(), delete_arrangement() and put_back(), with the next listing
 * as the proof of what is on disk. The slug tests are plain string checks and need no folder.
 */
#include "korvale-desktop/desk/arrangements/arrangements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace korvale_desktop::desk::arrangements {
namespace {

namespace fs = std::filesystem;
namespace ma = model::arrangement;
using model::NodeId;
using model::NodeKind;

ma::ArrangementNode node(uint64_t id, NodeKind kind = NodeKind::Terminal, std::string title = "Shell") {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.width = 100;
  n.height = 50;
  return {n, std::nullopt};
}

// Node ids start at 1, so index i holds id i + 1. With `nodes` 0 the result is still a well-formed
// arrangement, but one the listing leaves out.
Arrangement named(std::string name, size_t nodes = 1) {
  Arrangement a;
  a.name = std::move(name);
  for (size_t i = 0; i < nodes; ++i) a.nodes.push_back(node(i + 1));
  return a;
}

std::vector<std::string> ids(const Listing& listing) {
  std::vector<std::string> out;
  for (const Entry& e : listing) out.push_back(e.id);
  return out;
}

struct Files : ::testing::Test {
  test_support::TempDir dir;
  fs::path base() const { return dir.path(); }
  // Writes past restore() and its id check, so a test can plant file names the API refuses or
  // replace a file behind its back, as another save would.
  void own(const std::string& file, const Arrangement& a) {
    test_support::write_file(own_folder(base()) / file, ma::write_pretty(a));
  }
  void team(const std::string& file, const Arrangement& a) {
    test_support::write_file(team_folder(base()) / file, ma::write_pretty(a));
  }
};

TEST_F(Files, AFreshStateRootListsNothing) {
  EXPECT_TRUE(all(base()).empty());
  EXPECT_TRUE(read_dir_of(base() / "missing").empty());
}

TEST_F(Files, OnlyReadableCurrentNonEmptyJsonFilesAreListed) {
  own("good.json", named("Good"));
  own("a.JSON", named("Upper suffix"));
  test_support::write_file(own_folder(base()) / "notes.txt", ma::write_pretty(named("Text")));
  // A folder can carry the suffix too; it must be skipped without ending the listing.
  fs::create_directories(own_folder(base()) / "x.json");
  test_support::write_file(own_folder(base()) / "broken.json", "{\"schema_version\": 1, \"name\": ");
  Arrangement newer = named("Newer");
  // One above the highest version read_dir_of accepts (1); the file is otherwise the same as a
  // good one.
  newer.schema_version = 2;
  own("newer.json", newer);
  own("empty.json", named("Empty", 0));
  // A file without "connections" is an arrangement without wires.
  test_support::write_file(own_folder(base()) / "bare.json",
                           R"({"schema_version":0,"name":"Bare","nodes":[{"id":1,"kind":"terminal","title":"T",)"
                           R"("x":0,"y":0,"width":1,"height":1}],"origin":{"x":0,"y":0}})");
  // Of the files above only two qualify, and "Bare" sorts before "Good".
  const Listing listed = all(base());
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"bare", "good"}));
  EXPECT_TRUE(listed[0].arrangement.connections.empty());
}

TEST_F(Files, OwnComeFirstSortedByLowerCaseNameThenTeamOnesPrefixed) {
  own("b.json", named("beta"));
  own("c.json", named("Alpha"));
  own("d.json", named("alpha"));
  own("e.json", named("\u00c9t\u00e9"));
  own("f.json", named("\u00e9t\u00e9"));
  team("0.json", named("aaa"));
  // c and d tie as "alpha", e and f as "été", and ties stay in file name order. The team file's
  // "aaa" would lead a merged sort, but the two listings are sorted apart and then joined.
  const Listing listed = all(base());
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"c", "d", "b", "e", "f", "team:0"}));
}

TEST(Slug, NamesBecomeFileStems) {
  // In "A -- B!" the run " -- " becomes one hyphen and the one from "!" is dropped at the end. In
  // the last case 47 letters, a hyphen and "b" make 49 characters, and the cut to 48 leaves the
  // hyphen at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Review pair  ", "review-pair"},
      {"A -- B!", "a-b"},
      {"\u00dcn\u00efcode", "n-code"},
      {"\u65e5\u672c\u8a9e", "arrangement"},
      {"", "arrangement"},
      {std::string(60, 'Q'), std::string(48, 'q')},
      {std::string(47, 'a') + " b", std::string(47, 'a') + "-"},  // cut after the trailing hyphens went
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(slug(name), stem) << name;
}

TEST(Slug, SharedNamesIgnoreCaseAndSpacesButTellSlugTwinsApart) {
  const std::string a = shared_slug("Review Pair");
  EXPECT_EQ(a, shared_slug(" review pair "));
  // Twelve characters of slug and hyphen, then the eight hash digits; the search below therefore
  // starts at index 12.
  ASSERT_EQ(a.size(), std::string("review-pair-").size() + 8);
  EXPECT_TRUE(a.starts_with("review-pair-"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 12), std::string::npos);
  // Both names have the slug "review-pair", but the hash is taken over the name itself, where the
  // space and the hyphen differ.
  EXPECT_NE(a, shared_slug("Review-Pair"));
  EXPECT_EQ(shared_slug(""), "arrangement-811c9dc5");
}

TEST_F(Files, DeleteAndRestoreTakeOnlyPlainOwnIds) {
  const auto no_such = std::unexpected(ArrangementError(ArrangementError::Kind::NoSuch));
  EXPECT_EQ(no_such.error().text(), kNoSuchArrangement);
  // An id becomes a file name, so separators and dots are refused before they could lead out of
  // the own folder.
  for (const char* bad : {"", "../x", "a.b", "a\\b", "a/b"}) {
    EXPECT_EQ(delete_arrangement(base(), bad), no_such) << bad;
    EXPECT_EQ(restore(base(), bad, named("X")), no_such) << bad;
  }
  // The explicit length keeps the NUL inside the id; built from a plain literal it would end at
  // "a", which is a valid id.
  EXPECT_EQ(restore(base(), std::string("a\0b", 3), named("X")), no_such);
  // The missing folder is made.
  ASSERT_TRUE(restore(base(), "pair", named("Pair")));
  EXPECT_EQ(ids(all(base())), std::vector<std::string>{"pair"});
  ASSERT_TRUE(delete_arrangement(base(), "pair"));
  EXPECT_TRUE(all(base()).empty());
  EXPECT_TRUE(delete_arrangement(base(), "pair"));  // already gone
}

TEST_F(Files, ATeamIdIsRefusedNotReportedAsDeleted) {
  team("shared.json", named("Shared"));
  EXPECT_EQ(delete_arrangement(base(), "team:shared"),
            std::unexpected(ArrangementError(ArrangementError::Kind::TeamNotDeleted)));
  // The refusal must also leave the shared file where it was.
  EXPECT_EQ(ids(all(base())), std::vector<std::string>{"team:shared"});
}

TEST_F(Files, PutBackNeverReplacesANewerFile) {
  const auto newer_kept = std::unexpected(ArrangementError(ArrangementError::Kind::NewerKept));
  const Arrangement old = named("Old");
  // After a delete: writes while the file is gone, refuses once a new one
  // of that id was saved.
  ASSERT_TRUE(put_back(base(), "pair", old, std::nullopt));
  EXPECT_EQ(all(base())[0].arrangement, old);
  const Arrangement newer = named("Newer", 2);
  own("pair.json", newer);
  // nullopt says the undone step left no file, so finding one at all is enough to refuse.
  EXPECT_EQ(put_back(base(), "pair", old, std::nullopt), newer_kept);
  EXPECT_EQ(all(base())[0].arrangement, newer);
  // After a rename: only while the renamed copy is still there.
  const Arrangement renamed = named("Renamed");
  // The file holds `newer` here, not the renamed copy, so its content decides and not its mere
  // presence.
  EXPECT_EQ(put_back(base(), "pair", old, renamed), newer_kept);
  own("pair.json", renamed);
  ASSERT_TRUE(put_back(base(), "pair", old, renamed));
  EXPECT_EQ(all(base())[0].arrangement, old);
}

TEST_F(Files, TeamCopiesAreCleaned) {
  // Ids run from 1 to 150, and the cut keeps 1 to 100. The wire 1-2 has both ends left, while
  // 1-120 loses one.
  Arrangement big = named("Big", 150);
  big.connections = {{NodeId{1}, NodeId{2}, model::ConnectionKind::Peer},
                     {NodeId{1}, NodeId{120}, model::ConnectionKind::Peer}};
  model::StoredNode& t = big.nodes[0].node;
  t.host = "lab";
  t.agent_account_id = "acct";
  t.agent_model = "big";
  t.agent_role = "reviewer";
  t.agent_launch = {{"--yolo"}, true, true};
  t.file_tree_expanded = {"src"};
  model::StoredNode& portal = big.nodes[1].node;
  portal.kind = NodeKind::Portal;
  // Leading spaces and a scheme in capitals must still pass as a web address, and the text is kept
  // as typed.
  portal.portal_url = "  HTTPS://example page";
  portal.portal_profile = model::node::PortalProfile::Global;
  portal.portal_app = "app";
  model::StoredNode& file_portal = big.nodes[2].node;
  file_portal.kind = NodeKind::Portal;
  file_portal.portal_url = "file:///etc";
  file_portal.portal_profile = model::node::PortalProfile::Workspace;
  big.nodes[3].node.kind = NodeKind::Portal;
  big.nodes[3].node.portal_url = "";
  model::StoredNode& red = big.nodes[4].node;
  red.kind = NodeKind::MarkdownNote;
  // A colour given as a word is dropped while the rest of the note style stays; the "#" form
  // further down survives.
  red.note_style.text_color = "red";
  red.note_style.mono = true;
  // Above the limit of 262144, as the 30000 stroke points below are above 20000, so both must come
  // back cut to exactly the limit.
  big.nodes[4].note_text = std::string(300000, 'n');
  big.nodes[5].node.kind = NodeKind::MarkdownNote;
  big.nodes[5].node.note_style.text_color = "#A0B1C2";
  big.nodes[6].node.kind = NodeKind::Stroke;
  big.nodes[6].node.stroke_points.resize(30000);
  team("big.json", big);

  const Listing listed = team_list(base());
  ASSERT_EQ(listed.size(), 1u);
  const Arrangement& a = listed[0].arrangement;
  ASSERT_EQ(a.nodes.size(), 100u);
  ASSERT_EQ(a.connections.size(), 1u);  // the wire to the 120th node went with it
  const model::StoredNode& ct = a.nodes[0].node;
  EXPECT_EQ(ct.host, std::nullopt);
  EXPECT_EQ(ct.agent_account_id, std::nullopt);
  EXPECT_EQ(ct.agent_model, std::nullopt);
  EXPECT_EQ(ct.agent_role, "reviewer");
  // The extra arguments and the first flag are cleared; the second flag may travel with a shared
  // copy.
  EXPECT_EQ(ct.agent_launch, (model::node::AgentLaunch{{}, false, true}));
  EXPECT_TRUE(ct.file_tree_expanded.empty());
  EXPECT_EQ(a.nodes[1].node.portal_url, "  HTTPS://example page");
  // The Global profile is removed and the Workspace one on the next portal is kept, even though
  // that portal loses its address.
  EXPECT_EQ(a.nodes[1].node.portal_profile, std::nullopt);
  EXPECT_EQ(a.nodes[1].node.portal_app, std::nullopt);
  EXPECT_EQ(a.nodes[2].node.portal_url, std::nullopt);
  EXPECT_EQ(a.nodes[2].node.portal_profile, model::node::PortalProfile::Workspace);
  EXPECT_EQ(a.nodes[3].node.portal_url, std::nullopt);
  EXPECT_EQ(a.nodes[4].node.note_style.text_color, std::nullopt);
  EXPECT_EQ(a.nodes[4].node.note_style.mono, true);
  // size() counts bytes, which equals the character count because the text is plain ASCII.
  EXPECT_EQ(a.nodes[4].note_text->size(), kTeamNoteChars);
  EXPECT_EQ(a.nodes[5].node.note_style.text_color, "#A0B1C2");
  EXPECT_EQ(a.nodes[6].node.stroke_points.size(), kTeamStrokePoints);
  // all() hands out the same cleaned copy.
  EXPECT_EQ(all(base())[0].arrangement, a);
}

}  // namespace
}  // namespace korvale_desktop::desk::arrangements
