// Uploads of shared files to a host: how a file is cut into pieces and what
// each answer of the host means, then a real korvaled taking a file of
// three pieces into its project's shared-files area.
#include "korvale-desktop/canvas/file_nodes/share/share_upload.h"

#include "korvale-desktop/canvas/file_nodes/share/share_store.h"

#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/base64/base64.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::share {
namespace {

namespace wire = host_wire::files;
using namespace std::chrono_literals;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

// What the cutting decides about one request, without the root, name and id that stay the same for
// a whole file. `size` counts the bytes after Base64 is decoded, so it compares directly with the
// file's size.
struct Piece {
  std::uint64_t offset = 0;
  std::size_t size = 0;
  bool last = false;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// Records every piece and answers from the script, one answer per piece.
struct Script {
  // Answer i belongs to piece i; `seen` grows with each call and so also serves as the position in
  // the script.
  std::vector<Answer> answers;
  std::vector<wire::request::Share> seen;
  Send sender() {
    // The function holds a pointer to this Script, which therefore has to stay in place for as
    // long as the sender is used.
    return [this](wire::Request request) -> Answer {
      seen.push_back(std::get<wire::request::Share>(request));
      // Past the end of the script there is no answer at all, which `upload` takes for a closed
      // connection. An empty script thus fails on the first piece.
      if (seen.size() > answers.size()) return std::nullopt;
      return answers[seen.size() - 1];
    };
  }
  std::vector<Piece> pieces() const {
    std::vector<Piece> out;
    for (const auto& s : seen) out.push_back({s.offset, base64::decode_strict(s.data)->size(), s.last});
    return out;
  }
};

// Wraps a reply in the layers of an Answer: the channel gave an answer, the hub had no error, and
// the host knew the request.
Answer reply(wire::Reply r) { return machines::terminal_hub::Outcome<std::optional<wire::Reply>>(std::move(r)); }
const Answer kDone = reply(wire::reply::Done{});
const Answer kShared = reply(wire::reply::Shared{"/srv/app/.korvale/files/a.bin"});

TEST(ShareUpload, FilesAreCutIntoPiecesOfHalfAMebibyte) {
  struct Case {
    std::size_t size;
    std::vector<Piece> pieces;
  };
  // The sizes sit on both sides of the piece limit. A full piece that ends the file is itself the
  // last, with no empty piece after it; 1,200,000 bytes leave 1,200,000 - 2 × 524,288 = 151,424
  // for the third.
  const std::vector<Case> cases = {
      {0, {{0, 0, true}}},
      {1, {{0, 1, true}}},
      {524'288, {{0, 524'288, true}}},
      {524'289, {{0, 524'288, false}, {524'288, 1, true}}},
      {1'200'000, {{0, 524'288, false}, {524'288, 524'288, false}, {1'048'576, 151'424, true}}},
  };
  for (const Case& c : cases) {
    Script script;
    // One `Done` for each piece but the last: three pieces get two, while a single piece gets none
    // and goes straight to `Shared`.
    for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i) script.answers.push_back(kDone);
    script.answers.push_back(kShared);
    const std::string bytes(c.size, 'k');
    // A fixed id is passed so that the loop below can check that every piece carries it unchanged.
    auto stored = upload(script.sender(), "/srv/app", "a.bin", bytes, "0123abcd");
    ASSERT_TRUE(stored) << c.size << ": " << stored.error().text();
    EXPECT_EQ(*stored, "/srv/app/.korvale/files/a.bin");
    EXPECT_EQ(script.pieces(), c.pieces) << c.size;
    for (const auto& s : script.seen) {
      EXPECT_EQ(s.root, "/srv/app");
      EXPECT_EQ(s.upload, "0123abcd");
      EXPECT_EQ(s.name, "a.bin");
    }
  }
}

TEST(ShareUpload, EachFileGetsAFreshVersionFourUploadId) {
  Script one{{kShared}};
  Script two{{kShared}};
  // With the id left out, `upload` makes one itself. Both calls send the same file under the same
  // name, so any difference between the ids comes from that.
  ASSERT_TRUE(upload(one.sender(), "/srv/app", "a.bin", "x"));
  ASSERT_TRUE(upload(two.sender(), "/srv/app", "a.bin", "x"));
  const std::string id = one.seen.at(0).upload;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // Without dashes the groups of 8, 4 and 4 digits run together: the version is the first digit of
  // the third group, at 8 + 4 = 12, and the variant the first of the fourth, at 16. The variant's
  // top bits are 10, which leaves 8, 9, a or b.
  EXPECT_EQ(id[12], '4') << "version 4";
  EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << "variant 1";
  EXPECT_NE(two.seen.at(0).upload, id);
}

TEST(ShareUpload, AWrongAnswerStopsTheUploadWithTheFilesName) {
  // One byte over the limit gives exactly two pieces, the fewest that have both a middle and a
  // last answer to get wrong.
  const std::string two_pieces(524'289, 'k');
  using Kind = file_nodes::Error::Kind;
  struct Case {
    std::vector<Answer> answers;
    std::size_t sent;
    std::string error;
    Kind kind;
  };
  const std::string too_old =
      "Korvale on the host is too old to take shared files; it updates when the canvas connects again";
  // `Shared` is wrong after the first piece and `Done` after the second, though each is right in
  // the other place. The rest go through the Answer's layers: no answer, a hub error, no reply,
  // and a refusal on the last piece.
  const std::vector<Case> cases = {
      {{kShared},
       1,
       R"(a.bin wasn't shared: the host answered Shared { path: "/srv/app/.korvale/files/a.bin" })",
       Kind::Unexpected},
      {{kDone, kDone}, 2, "a.bin wasn't shared: the host answered Done", Kind::Unexpected},
      {{}, 1, "a.bin wasn't shared: the host connection closed", Kind::NotConnected},
      {{machines::terminal_hub::Outcome<std::optional<wire::Reply>>(std::unexpected(std::string("The host is not connected.")))},
       1,
       "a.bin wasn't shared: The host is not connected.",
       Kind::Failed},
      {{machines::terminal_hub::Outcome<std::optional<wire::Reply>>(std::nullopt)},
       1,
       "a.bin wasn't shared: " + too_old,
       Kind::TooOld},
      {{kDone, reply(wire::reply::Refused{"the file is larger than 50 MB"})},
       2,
       "a.bin wasn't shared: the file is larger than 50 MB",
       Kind::Refused},
  };
  for (const Case& c : cases) {
    Script script{c.answers};
    auto stored = upload(script.sender(), "/srv/app", "a.bin", two_pieces, "0123abcd");
    ASSERT_FALSE(stored) << c.error;
    EXPECT_EQ(stored.error().text(), c.error);
    EXPECT_EQ(stored.error().kind, c.kind) << c.error;
    EXPECT_EQ(script.seen.size(), c.sent) << c.error << ": no piece after a failure";
  }
}

TEST(ShareUpload, ARealHostKeepsAFileOfThreePiecesWholeInItsProject) {
  test_support::TempDir temp;
  const auto project = temp / "project";
  // The folder has to exist before `canonical` is called on it below, which fails for a missing
  // path.
  std::filesystem::create_directories(project);
  // The host serves project folders under this test's folder only.
  test_support::ScopedEnv roots("KORVALE_SERVER_RUNNABLE_ROOTS", std::filesystem::canonical(temp.path()).string());
  // Declared after the environment setting and the temporary folder, so the service and the hub
  // are torn down before either of those goes away.
  host_client::testing::LocalServiceFixture fixture{temp / "data"};
  testing::StartedHub hub{fixture.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram}};
  // A started hub isn't yet a connected one, and the upload below needs the host to answer.
  ASSERT_TRUE(test_support::wait_until([&] { return hub->state().connected(); }, 60s));

  std::string bytes(1'200'000, '\0');
  // The bytes depend on their position, so pieces written in the wrong order would show: the byte
  // at i + 524,288 is always 64 more, modulo 256, than the one at i. A file of one repeated byte
  // would hide such a swap.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<Piece> pieces;
  const Send through_hub = hub_sender(hub.hub);
  // Sits between `upload` and the hub to note how the file was cut. `share` refers into `request`,
  // so it has to be read before the request is moved on.
  const Send recorded = [&](wire::Request request) {
    const auto& share = std::get<wire::request::Share>(request);
    pieces.push_back({share.offset, base64::decode_strict(share.data)->size(), share.last});
    return through_hub(std::move(request));
  };
  // The canonical form is used for both the root and the expected path, so a symbolic link in the
  // temporary folder's path can't make the two differ.
  const std::string root = std::filesystem::canonical(project).string();
  auto stored = upload(recorded, root, "capture.bin", bytes);
  ASSERT_TRUE(stored) << stored.error().text();
  const auto kept = std::filesystem::canonical(project) / ".korvale/files/capture.bin";
  EXPECT_EQ(*stored, kept.string());
  EXPECT_EQ(test_support::read_file(kept), bytes);
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 524'288, false}, {524'288, 524'288, false}, {1'048'576, 151'424, true}}));

  // A pasted picture on a canvas kept on that host: stored under its
  // screenshot name, the host's path given back.
  const std::vector<Item> items = {item::Image{gui::ImageFormat::Jpeg, "jpeg bytes"}, item::Path{temp / "none.txt"}};
  // 2027-01-31 23:59:59, a fixed time whose digits come back in the expected name,
  // screenshot-20270131-235959.jpg.
  const auto when = std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(2027), std::chrono::January,
                                                                      std::chrono::day(31))) +
                    std::chrono::hours(23) + std::chrono::minutes(59) + std::chrono::seconds(59);
  // Each item has its own outcome, in the order given: the missing second file fails without
  // taking the picture before it along.
  auto outcomes = store_all(file_nodes::Host{root, hub.hub}, items, when);
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[0]) << outcomes[0].error().text();
  EXPECT_EQ(*outcomes[0], (std::filesystem::canonical(project) / ".korvale/files/screenshot-20270131-235959.jpg").string());
  EXPECT_EQ(test_support::read_file(*outcomes[0]), "jpeg bytes");
  ASSERT_FALSE(outcomes[1]);
  EXPECT_EQ(outcomes[1].error().text(), "none.txt can't be read: No such file or directory (os error 2)");

  // No piece file is left behind.
  EXPECT_EQ(test_support::names_in(project / ".korvale/files"),
            (std::vector<std::string>{".gitignore", "capture.bin", "screenshot-20270131-235959.jpg"}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::share
