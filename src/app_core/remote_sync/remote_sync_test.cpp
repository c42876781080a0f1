/*
 * Checks the sync logic against a fake in-memory host, mostly through tables of named cases. The
 * pass tests hand Host's load and push callbacks to run_pass or keep_mine_pass and read the result
 * as text through said. The tick and finish tests build a RemoteSyncState by hand, run the
 * bookkeeping on it and look at the fields it leaves. The remaining tests cover the comparison
 * forms, ids, the sync file, adoption and the localhost rule.
 */
#include "app_core/remote_sync/remote_sync.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"

namespace app_core::remote_sync {
namespace {

using json::Tree;

Tree value_of(const model::WorkspaceDocument& document) { return model::workspace::to_value(document); }

// A canvas with these note titles.
Tree canvas(std::vector<std::string> titles, float camera_x = 0) {
  std::vector<model::StoredNode> nodes;
  // Ids count up from 1 in title order, so two canvases with the same titles have the same node
  // ids and can differ only in the camera.
  uint64_t id = 1;
  for (auto& title : titles) nodes.push_back(fixture::note(id++, std::move(title)));
  auto doc = fixture::canvas(std::move(nodes));
  doc.viewport.origin_x = camera_x;
  return value_of(doc);
}

// The host's store as korvaled keeps it: a revision raised by every
// accepted save, a base revision that must match. `moves` saves of another
// desktop land before each of this one's pushes.
struct Host {
  std::uint64_t revision = 0;
  std::optional<Tree> document;
  int moves = 0;
  // The counters let a test check how often the pass called the host, not only what it concluded.
  int loads = 0;
  int pushes = 0;
  std::optional<Error> load_error;

  Load load() {
    // Both callbacks capture this, so the Host must outlive them and must not be copied in
    // between: they would go on changing the first one.
    return [this]() -> std::expected<Loaded, Error> {
      ++loads;
      if (load_error) return std::unexpected(*load_error);
      return Loaded{revision, document};
    };
  }
  Push push() {
    return [this](const Tree& doc, std::optional<std::uint64_t> base) -> PushResult {
      ++pushes;
      // The other desktop's save lands before the base is checked, so a push with a base that
      // matched a moment ago now gets a conflict. The revision in the title makes each such save a
      // different document.
      if (moves > 0) {
        --moves;
        ++revision;
        document = canvas({"elsewhere", std::to_string(revision)});
      }
      // A base of 0 matches only a host that never saved anything, and no base skips the check
      // altogether.
      if (base && *base != revision) return push_result::Conflict{revision, document};
      document = doc;
      // Raised first and then returned, so a save onto revision 3 answers 4.
      return push_result::Saved{++revision};
    };
  }
};

// One call of run_pass: the host before it, the last agreement if any, the local document, and the
// expected result with the number of pushes it took.
struct PassCase {
  const char* name;
  Host host;
  std::optional<Synced> synced;
  Tree local;
  // What the pass gives: "in step at N", "host newer at N", "both changed
  // at N", or the error text.
  std::string found;
  int pushes = 0;
};

// Flattens a result to one line, so a table row can name its expected outcome and revision as
// plain text and a mismatch reads clearly.
std::string said(const Result& result) {
  if (!result) return result.error().text();
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::InStep>) return "in step at " + std::to_string(o.synced.revision);
        if constexpr (std::is_same_v<T, outcome::HostNewer>) return "host newer at " + std::to_string(o.revision);
        if constexpr (std::is_same_v<T, outcome::BothChanged>) return "both changed at " + std::to_string(o.revision);
      },
      *result);
}

TEST(RemoteSyncPass, DecidesFromTheLastAgreement) {
  const Tree a = canvas({"a"});
  const Tree ab = canvas({"a", "b"});
  const Tree ac = canvas({"a", "c"});
  // The agreement most rows start from: revision 3 with the single note "a". A host at 3 has not
  // moved since, and one at 5 has.
  const Synced at_3{3, comparable(a)};
  Tree half = ab;
  half.erase("saved_views");  // another version left out what this one defaults
  // Two rows go through the retry loop. When the host moves under the first push, base 3 meets
  // revision 4, and the copy in the conflict differs from both the local document and the
  // agreement, so the pass asks. The unreadable copy counts as none, so the base is 0 against
  // revision 2 each time; three pushes conflict and the fourth round gives up.
  const std::vector<PassCase> cases = {
      {"nothing on the host: pushed from nothing", Host{}, std::nullopt, ab, "in step at 1", 1},
      {"never agreed, equal but for the camera", Host{.revision = 4, .document = canvas({"a"}, 300)}, std::nullopt, a,
       "in step at 4", 0},
      {"never agreed and different: asked, never taken", Host{.revision = 4, .document = ab}, std::nullopt, a,
       "both changed at 4", 0},
      {"only the host moved", Host{.revision = 5, .document = ab}, at_3, a, "host newer at 5", 0},
      {"only this copy moved", Host{.revision = 3, .document = a}, at_3, ab, "in step at 4", 1},
      {"both moved", Host{.revision = 5, .document = ac}, at_3, ab, "both changed at 5", 0},
      {"both moved to the same", Host{.revision = 5, .document = ab}, at_3, ab, "in step at 5", 0},
      {"agreement lost, copies equal", Host{.revision = 9, .document = a}, std::nullopt, a, "in step at 9", 0},
      {"host copy from another version", Host{.revision = 3, .document = half}, at_3, ab, "in step at 3", 0},
      {"the host moves under the first push", Host{.revision = 3, .document = a, .moves = 1}, at_3, ab,
       "both changed at 4", 1},
      {"another desktop saves first", Host{.moves = 9}, std::nullopt, ab, "both changed at 1", 1},
      {"an unreadable host copy is replaced only from nothing", Host{.revision = 2, .document = Tree{{"x", 1}}}, at_3,
       ab, std::string(kKeptChanging), 3},
      {"the load fails", Host{.load_error = Error{Error::Kind::NotConnected, "the host is not connected"}}, at_3, ab,
       "the host is not connected", 0},
  };
  // Taken by copy because the pushes change the host, while the table is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = run_pass(c.local, c.synced, c.host.load(), c.host.push());
    EXPECT_EQ(said(result), c.found);
    if (c.host.load_error) {
      EXPECT_EQ(result.error(), *c.host.load_error) << "the host's error goes on as it came";
    }
    EXPECT_EQ(c.host.pushes, c.pushes);
    // One load is expected even in the rows with conflicts, as later rounds work from the copy the
    // conflict brought.
    EXPECT_EQ(c.host.loads, 1);
    if (result && std::holds_alternative<outcome::InStep>(*result)) {
      // The agreement must hold the local document in comparison form, whether it was pushed or
      // found equal.
      EXPECT_TRUE(same(std::get<outcome::InStep>(*result).synced.document, comparable(c.local)));
    }
  }
}

TEST(RemoteSyncPass, KeepMineReplacesWhateverTheHostHolds) {
  // The host is at 7 and no base is sent, so the save goes through and gives 8.
  Host host{.revision = 7, .document = canvas({"theirs"})};
  const Tree mine = canvas({"mine"}, 40);
  const Result kept = keep_mine_pass(mine, host.push());
  EXPECT_EQ(said(kept), "in step at 8");
  // The host receives the whole document, camera at 40 included, while the recorded agreement
  // below lacks the viewport.
  EXPECT_EQ(host.document, mine);
  EXPECT_EQ(std::get<outcome::InStep>(*kept).synced.document, comparable(mine));

  // A host that answers with a conflict although no base was given; the pass must report that as a
  // refusal and not try again.
  const Push refusing = [](const Tree&, std::optional<std::uint64_t>) -> PushResult {
    return push_result::Conflict{9, std::nullopt};
  };
  EXPECT_EQ(keep_mine_pass(mine, refusing).error(), Error::other(std::string(kRefusedCopy)));
  const Push read_only = [](const Tree&, std::optional<std::uint64_t>) -> PushResult {
    return push_result::Failed{Error{Error::Kind::ReadOnly, "protocol error: read-only"}};
  };
  EXPECT_EQ(keep_mine_pass(mine, read_only).error().kind, Error::Kind::ReadOnly) << "a failed push goes on as it came";
}

// One heartbeat after another on the same state, as the view runs them.
struct TickCase {
  const char* name;
  // The state before the tick. due and start both write to it, so the test runs on a copy of the
  // row.
  RemoteSyncState state;
  TickFacts facts;
  bool starts = false;
};

TEST(RemoteSyncTick, PushesFirstOnEachConnectionThenOnlyWhatHeldStillUnsettled) {
  const Tree a = canvas({"a"});
  // A state in the middle of connection 2: the last tick saw count 5, only 4 is settled, and the
  // agreed document differs from the one the ticks offer. The rows below change one thing at a
  // time.
  const RemoteSyncState pushed{
      .pushed_at = 2, .synced = Synced{1, comparable(canvas({"old"}))}, .seen_changes = 5, .settled_changes = 4};
  // Takes the state by value, so a row's change does not reach the shared one.
  auto with = [](RemoteSyncState s, auto change) {
    change(s);
    return s;
  };
  // The same count as the last tick saw, on the same connection: the edits have paused and are not
  // settled, so a pass is due.
  const TickFacts still{.changes = 5, .generation = 2, .connected = true, .writable = true};
  // The first row uses generation 0 on purpose: an empty pushed_at differs from 0, so even that
  // number counts as a new connection. In the row with generation 3, count 6 is still moving from
  // 5, yet the pass starts because pushed_at is 2.
  const std::vector<TickCase> cases = {
      {"first tick of a connection", {}, {.changes = 0, .generation = 0, .connected = true, .writable = true}, true},
      {"held still, not settled", pushed, still, true},
      {"still changing", pushed, {.changes = 6, .generation = 2, .connected = true, .writable = true}, false},
      {"held still and settled", with(pushed, [](auto& s) { s.settled_changes = 5; }), still, false},
      {"a new connection pushes at once",
       pushed,
       {.changes = 6, .generation = 3, .connected = true, .writable = true},
       true},
      {"not connected", pushed, {.changes = 5, .generation = 2, .connected = false, .writable = true}, false},
      {"read-only", pushed, {.changes = 5, .generation = 2, .connected = true, .writable = false}, false},
      {"a question waits",
       pushed,
       {.changes = 5, .generation = 2, .connected = true, .writable = true, .asking = true},
       false},
      {"a pass runs", with(pushed, [](auto& s) { s.in_flight = true; }), still, false},
      {"the host keeps no canvases on this connection", with(pushed, [](auto& s) { s.refused_at = 2; }), still, false},
      {"refused on an older connection",
       with(pushed, [](auto& s) { s.refused_at = 1; }),
       {.changes = 5, .generation = 3, .connected = true, .writable = true},
       true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // Joined as the view joins them: start runs only when due said yes, since it marks the pass as
    // running.
    const bool started = due(c.state, c.facts) && start(c.state, c.facts, a);
    EXPECT_EQ(started, c.starts);
    // Holds for refused ticks too; otherwise the next tick would compare with an old count and
    // take a pause for an edit, or the reverse.
    EXPECT_EQ(c.state.seen_changes, c.facts.changes) << "every tick records what it saw";
    if (started) {
      EXPECT_TRUE(c.state.in_flight);
      EXPECT_EQ(c.state.pushed_at, c.facts.generation);
      EXPECT_EQ(c.state.pushed_changes, c.facts.changes);
    }
  }
}

TEST(RemoteSyncTick, AgreedDocumentSettlesWithoutAPassAndANewConnectionForgetsThePutOff) {
  const Tree a = canvas({"a"});
  // The agreement has the same note with the camera elsewhere, and count 5 is not settled, so due
  // says yes and the decision is left to start.
  RemoteSyncState s{.pushed_at = 2,
                    .decided = 9,
                    .synced = Synced{1, comparable(canvas({"a"}, 500))},
                    .seen_changes = 5,
                    .settled_changes = 4};
  const TickFacts still{.changes = 5, .generation = 2, .connected = true, .writable = true};
  ASSERT_TRUE(due(s, still));
  EXPECT_FALSE(start(s, still, a)) << "only the camera differs from the agreement";
  // Settled without a pass, so the following ticks at count 5 are not due and the documents need
  // not be compared again.
  EXPECT_EQ(s.settled_changes, 5u);
  EXPECT_FALSE(s.in_flight);
  // The put-off revision lasts as long as the connection does.
  EXPECT_EQ(s.decided, 9u);

  // Count 5 is settled by now, so only the new generation can make this tick due.
  const TickFacts reconnected{.changes = 5, .generation = 3, .connected = true, .writable = true};
  ASSERT_TRUE(due(s, reconnected));
  EXPECT_TRUE(start(s, reconnected, a)) << "the first push of a connection goes even when agreed";
  EXPECT_EQ(s.decided, std::nullopt);
}

TEST(RemoteSyncFinish, EachResultHasItsStep) {
  const Tree host = canvas({"host"});
  using Kind = Error::Kind;
  // Builds a failed result with a chosen kind and message, so a row can pair a kind with
  // misleading words.
  const auto failed = [](Kind kind, std::string text) -> Result {
    return std::unexpected(Error{kind, std::move(text)});
  };
  // One finished pass: the result, the revision put off before it, the expected step, and what
  // pushed_at and refused_at must hold afterwards.
  struct Case {
    const char* name;
    Result result;
    std::optional<std::uint64_t> decided;
    std::string step;  // "nothing", "store", "adopt", "ask", "warn: ..."
    std::optional<std::uint64_t> pushed_at_after;
    std::optional<std::uint64_t> refused_at_after;
  };
  // Each row starts with pushed_at at 2. It stays 2 unless the kind is NotConnected or ReadOnly,
  // which clear it so that the pass is tried again. NoDocuments copies the 2 into refused_at,
  // which keeps that connection quiet.
  const std::vector<Case> cases = {
      {"in step", outcome::InStep{Synced{4, host}}, std::nullopt, "store", 2, std::nullopt},
      {"host newer", outcome::HostNewer{4, host}, std::nullopt, "adopt", 2, std::nullopt},
      {"both changed", outcome::BothChanged{4, host}, std::nullopt, "ask", 2, std::nullopt},
      {"both changed, put off at that revision", outcome::BothChanged{4, host}, 4, "nothing", 2, std::nullopt},
      {"both changed, put off at an older one", outcome::BothChanged{5, host}, 4, "ask", 2, std::nullopt},
      // An error goes by its kind, whatever its words.
      {"no canvases kept", failed(Kind::NoDocuments, "protocol error: this korvaled does not keep canvas documents"),
       std::nullopt, "nothing", 2, 2},
      {"not connected", failed(Kind::NotConnected, "the host is not connected"), std::nullopt, "nothing", std::nullopt,
       std::nullopt},
      {"read-only", failed(Kind::ReadOnly, "protocol error: read-only: another desktop is driving this host"),
       std::nullopt, "nothing", std::nullopt, std::nullopt},
      {"anything else", failed(Kind::Other, "workspace: the canvas is too large to keep on the host (800 KiB)"),
       std::nullopt, "warn: workspace: the canvas is too large to keep on the host (800 KiB)", 2, std::nullopt},
      {"anything else in another kind's words", failed(Kind::Other, "not connected: read-only"), std::nullopt,
       "warn: not connected: read-only", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pushed count 7 and the settled count 3 differ, so the check for 7 below fails if finish
    // leaves the old value in place.
    RemoteSyncState s{
        .pushed_at = 2, .decided = c.decided, .pushed_changes = 7, .settled_changes = 3, .in_flight = true};
    const Step step = finish(s, c.result);
    const std::string name = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, step::Nothing>) return "nothing";
          if constexpr (std::is_same_v<T, step::Store>) return "store";
          if constexpr (std::is_same_v<T, step::Adopt>) return "adopt";
          if constexpr (std::is_same_v<T, step::Ask>) return "ask";
          if constexpr (std::is_same_v<T, step::Warn>) return "warn: " + v.error;
        },
        step);
    EXPECT_EQ(name, c.step);
    EXPECT_FALSE(s.in_flight);
    EXPECT_EQ(s.settled_changes, 7u) << "the pushed change count is settled whatever came of it";
    EXPECT_EQ(s.pushed_at, c.pushed_at_after);
    EXPECT_EQ(s.refused_at, c.refused_at_after);
    // The state starts without an agreement, and only an in-step result may give it one; adopting
    // or asking must not record it yet.
    EXPECT_EQ(s.synced.has_value(), c.step == "store");
  }
}

TEST(RemoteSyncForms, ComparisonNormalFormAndIds) {
  // Cameras at 10 and 99 are equal once the viewport is gone, while a different title in the next
  // check is not.
  EXPECT_TRUE(same(comparable(canvas({"a"}, 10)), comparable(canvas({"a"}, 99))));
  EXPECT_FALSE(same(comparable(canvas({"a"})), comparable(canvas({"b"}))));
  // A value that is no object has no viewport to drop and comes back as it is.
  EXPECT_EQ(comparable(Tree(nullptr)), Tree(nullptr));
  // Member order differs at the top level and inside an array element, so this needs same to
  // recurse through both. Array order still counts, as the next check shows.
  EXPECT_TRUE(same(Tree::parse(R"({"a":1,"b":[{"x":1,"y":2}]})"), Tree::parse(R"({"b":[{"y":2,"x":1}],"a":1})")));
  EXPECT_FALSE(same(Tree::parse(R"([1,2])"), Tree::parse(R"([2,1])")));

  Tree half = canvas({"a"});
  half.erase("saved_views");
  // Without the normal form the left-out member counts as a difference. Reading and writing the
  // document back fills it in, which makes the next check hold.
  EXPECT_FALSE(same(half, canvas({"a"})));
  EXPECT_TRUE(same(normalized(half), canvas({"a"})));
  const Tree odd = Tree{{"not", "a canvas"}};
  // A value that does not read as a canvas is returned unchanged, not emptied.
  EXPECT_EQ(normalized(odd), odd);

  EXPECT_EQ(host_id(""), "");
  EXPECT_EQ(host_id("w-1:main"), "w-1_main");
  // The two bytes C3 A9 are one character and give one "_"; the dot gives the second, so "caf" and
  // "x9" end up two apart.
  EXPECT_EQ(host_id("caf\xC3\xA9.x9"), "caf__x9") << "one character outside ASCII is one \"_\"";
}

TEST(RemoteSyncForms, SyncFileRoundTripsAndRefusesOtherShapes) {
  const Synced record{12, comparable(canvas({"a"}))};
  const auto text = encode_synced(record);
  ASSERT_TRUE(text);
  // The order of the members in the text is checked here, although decode_synced finds them by
  // name.
  EXPECT_TRUE(text->starts_with(R"({"revision":12,"document":{)"));
  EXPECT_EQ(text->find('\n'), std::string::npos);
  // Compares through Synced's own equality, so the order of members inside the document does not
  // matter.
  EXPECT_EQ(decode_synced(*text), record);
  EXPECT_EQ(decode_synced(R"([3,{"a":1}])"), (Synced{3, Tree{{"a", 1}}}));
  // This is valid JSON, so the error comes from the shape check and not from the parser.
  EXPECT_EQ(decode_synced("null").error().text(), "invalid type: expected struct Synced");
  // A negative revision, a missing one and text cut off before its closing brace fail at three
  // different points; all must give an error and no half-filled record.
  EXPECT_FALSE(decode_synced(R"({"revision":-1,"document":{}})"));
  EXPECT_FALSE(decode_synced(R"({"document":{}})"));
  EXPECT_FALSE(decode_synced("{\"revision\":1"));
}

TEST(RemoteSyncAdopt, AHostCopyLosesItsMachines) {
  auto doc = fixture::canvas({fixture::terminal(1, "t"), fixture::note(2, "n")});
  // No node names a machine and there are no bindings, so nothing is reported as changed.
  EXPECT_FALSE(adopted(doc).changed);
  doc.nodes[0].host = "lab";
  // A copy, because adopted clears the machines in place and doc is needed again below with its
  // node still naming one.
  auto only_nodes = doc;
  const Dropped from_nodes = adopted(only_nodes);
  EXPECT_TRUE(from_nodes.changed);
  EXPECT_TRUE(from_nodes.hosts.empty()) << "nodes naming a machine without bindings";
  // Now both places hold a machine. The binding must be handed back in the result while the
  // document loses it.
  doc.hosts.push_back(model::HostBinding{"lab", {"lab.example", "me", 2222}, "/srv/app", std::nullopt});
  const Dropped both = adopted(doc);
  ASSERT_EQ(both.hosts.size(), 1u);
  EXPECT_EQ(both.hosts[0].key, "lab");
  EXPECT_TRUE(doc.hosts.empty());
  EXPECT_EQ(doc.nodes[0].host, std::nullopt);
}

TEST(RemoteSyncHost, OnlyThisComputersServiceKeepsCanvasesInThisBuild) {
  EXPECT_TRUE(kept_by_this_computer("localhost"));
  EXPECT_TRUE(kept_by_this_computer("LocalHost"));
  EXPECT_FALSE(kept_by_this_computer("lab.example"));
  // The whole text is compared, so a user in front of the name makes it another host.
  EXPECT_FALSE(kept_by_this_computer("me@localhost"));
  auto binding = model::RemoteBinding::for_address("localhost", "w", "/p");
  EXPECT_TRUE(kept_by_this_computer(binding));
  // A port alone is enough to refuse the binding, even with the name still "localhost".
  binding.ssh.port = 2222;
  EXPECT_FALSE(kept_by_this_computer(binding));
}

}  // namespace
}  // namespace app_core::remote_sync
