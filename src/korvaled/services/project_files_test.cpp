/*
 * Sends requests through handle the way a desktop's would arrive and compares the replies, using
 * real folders and a real git repository. The fixture allows one temporary root with a project
 * folder "app" in it; the git test passes the repository as its own root. The tests cover the
 * folder check, the size limits, revisions, shared uploads, byte pieces, git state and the limit
 * on a whole reply.
 */
#include "korvaled/services/project_files.h"

#include <gtest/gtest.h>

#include "files/testing/git_test_repo.h"
#include "files/revision.h"
#include "platform/base64/base64.h"
#include "test_support/test_support.h"

namespace korvaled::services::project_files {
namespace {

namespace fs = std::filesystem;
namespace req = host_wire::files::request;
namespace rep = host_wire::files::reply;
using host_wire::files::Reply;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

class ProjectFiles : public ::testing::Test {
 protected:
  // root is built from allowed, and project from root, so the three members must stay declared in
  // that order.
  ProjectFiles() : root(fs::canonical(allowed.path())), project((root / "app").string()) {
    fs::create_directories(root / "app");
  }
  // The allowed root also serves as home, so that "~" paths lead to a folder that passes the
  // check.
  Reply ask(host_wire::files::Request r) { return handle(std::move(r), {root}, root.string()); }
  std::string refusal(host_wire::files::Request r) {
    auto reply = ask(std::move(r));
    auto* refused = std::get_if<rep::Refused>(&reply);
    // The placeholder makes a comparison fail with readable text when a request was unexpectedly
    // accepted.
    return refused ? refused->message : "(not refused)";
  }

  TempDir allowed;
  fs::path root;
  std::string project;
};

TEST_F(ProjectFiles, TheProjectFolderMustLieInsideTheRoots) {
  TempDir elsewhere;
  write_file(elsewhere / "secret.txt", "s");
  EXPECT_EQ(refusal(req::Read{elsewhere.path().string(), "secret.txt"}),
            "the project folder is outside the folders this host allows");
  // The link itself lies inside the root but its target does not, so this passes only if the
  // resolved path is what gets checked.
  fs::create_directory_symlink(elsewhere.path(), root / "out");
  EXPECT_EQ(refusal(req::Read{(root / "out").string(), "secret.txt"}),
            "the project folder is outside the folders this host allows");
  EXPECT_EQ(refusal(req::Read{"relative", "x"}), "the project folder is not an absolute path");
  // "~bob" is not treated as a home folder; the text stays as it is and fails for not starting
  // with "/".
  EXPECT_EQ(refusal(req::Read{"~bob/x", "x"}), "the project folder is not an absolute path");
  EXPECT_TRUE(refusal(req::Read{(root / "gone").string(), "x"}).starts_with("the project folder can't be opened: "));
  write_file(root / "file", "x");
  EXPECT_EQ(refusal(req::Read{(root / "file").string(), "x"}), "the project folder is not a folder");
  // With no roots at all, even an existing project folder counts as outside.
  EXPECT_EQ(handle(req::List{project, ""}, {}, std::nullopt),
            Reply(rep::Refused{"the project folder is outside the folders this host allows"}));
  EXPECT_EQ(refusal(req::ReadNote{}), "a note is not a project file");
  // "~" and "~/…" are the home folder.
  write_file(root / "app/hello.txt", "hi");
  // Two slashes after "~" must still lead to root/app and not to "/app".
  EXPECT_EQ(std::get<rep::Text>(ask(req::Read{"~//app", "hello.txt"})).content, "hi");
  EXPECT_EQ(expanded("~", std::string("/h")), "/h");
  EXPECT_EQ(expanded("~/src", std::string("/h")), "/h/src");
  EXPECT_EQ(expanded("~/src", std::nullopt), "~/src");
}

TEST_F(ProjectFiles, ReadsAndWritesWithinHalfAMebibyte) {
  // The limit is inclusive: 524,288 bytes are read, one more is refused.
  write_file(root / "app/exact.txt", std::string(kTextLimit, 'x'));
  write_file(root / "app/over.txt", std::string(kTextLimit + 1, 'x'));
  EXPECT_TRUE(std::holds_alternative<rep::Text>(ask(req::Read{project, "exact.txt"})));
  EXPECT_EQ(refusal(req::Read{project, "over.txt"}), "over.txt is larger than 512 KiB; open it on the host");
  EXPECT_EQ(refusal(req::Write{project, "new.txt", std::string(kTextLimit + 1, 'x'), ""}),
            "new.txt would be larger than 512 KiB");
  // The refusal has to come before anything is written, so no file may be left behind.
  EXPECT_FALSE(fs::exists(root / "app/new.txt"));

  write_file(root / "app/doc.txt", "v1");
  // The file holds "v1" but the request names the revision of "v0", so the write is answered with
  // a conflict and the text stays. With the revision of "v1" the same write goes through and
  // returns the new revision.
  EXPECT_EQ(ask(req::Write{project, "doc.txt", "v2", files::revision("v0")}), Reply(rep::Conflict{"doc.txt"}));
  EXPECT_EQ(read_text(root / "app/doc.txt"), "v1");
  EXPECT_EQ(ask(req::Write{project, "doc.txt", "v2", files::revision("v1")}),
            Reply(rep::Written{files::revision("v2")}));
  // The project folder is fine here; it is the path within it that climbs out.
  EXPECT_EQ(refusal(req::Read{project, "../escape.txt"}), "../escape.txt is outside the project");
}

TEST_F(ProjectFiles, ThreePiecesMakeOneSharedFile) {
  const std::string whole = "first piece|second piece|third";
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The pieces are 12, 13 and 5 bytes long, so their offsets are 0, 12 and 25. Each offset must
  // equal what has arrived so far, and only the last piece names the stored file in its reply.
  EXPECT_EQ(ask(req::Share{project, id, "report.txt", 0, base64::encode(whole.substr(0, 12)), false}),
            Reply(rep::Done{}));
  EXPECT_EQ(ask(req::Share{project, id, "report.txt", 12, base64::encode(whole.substr(12, 13)), false}),
            Reply(rep::Done{}));
  const auto shared = ask(req::Share{project, id, "report.txt", 25, base64::encode(whole.substr(25)), true});
  const fs::path stored = root / "app/.korvale/files/report.txt";
  EXPECT_EQ(shared, Reply(rep::Shared{stored.string()}));
  EXPECT_EQ(read_text(stored), whole);
  // Nothing of the upload in progress may remain beside the finished file.
  EXPECT_EQ(test_support::names_in(root / "app/.korvale/files"),
            (std::vector<std::string>{".gitignore", "report.txt"}));

  // "aGk" lacks the "=" that padded base64 needs, and the strict decoder turns it down.
  EXPECT_EQ(refusal(req::Share{project, id, "x.txt", 0, "aGk", true}),
            "a piece of the file arrived damaged; share it again");
  // The upload under this id was finished above, so there are no first five bytes for offset 5 to
  // follow.
  EXPECT_EQ(refusal(req::Share{project, id, "x.txt", 5, base64::encode("late"), true}),
            "a piece of the file went missing; share it again");
  // The same bytes under another name are the file already there.
  EXPECT_EQ(ask(req::Share{project, "another", "copy.txt", 0, base64::encode(whole), true}), shared);
  EXPECT_EQ(ask(req::Unshare{project, ".korvale/files/report.txt"}), Reply(rep::Done{}));
  EXPECT_EQ(refusal(req::Unshare{project, "src/a.txt"}), "src/a.txt is not a shared file");
}

TEST_F(ProjectFiles, ReadsBytesInPiecesAsBase64) {
  // The length 3 is given because the data begins with a zero byte; without it the string would be
  // empty.
  write_file(root / "app/pic.bin", std::string("\x00\xff\x10", 3));
  const auto first = std::get<rep::Bytes>(ask(req::ReadBytes{project, "pic.bin", 0, std::nullopt}));
  EXPECT_EQ(base64::decode_strict(first.data), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(first.size, 3u);
  // Passing the revision already held brings back no data, while the size is still reported.
  const auto again = std::get<rep::Bytes>(ask(req::ReadBytes{project, "pic.bin", 0, first.revision}));
  EXPECT_EQ(again.data, "");
  EXPECT_EQ(again.size, 3u);
  // An offset equal to the size is the end of the file: an empty piece, not a refusal.
  EXPECT_EQ(std::get<rep::Bytes>(ask(req::ReadBytes{project, "pic.bin", 3, std::nullopt})).data, "");
}

TEST_F(ProjectFiles, ListingAndBadgesMatchGitStatus) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write(".gitignore", "*.log\n");
  repo.write("src/main.c", "int main;\n");
  repo.commit_all();
  // After the commit one tracked file is changed, one new file is added and one ignored file
  // appears, so that each kind of state is present.
  repo.write("src/main.c", "int main(void);\n");
  repo.write("src/new.c", "new\n");
  repo.write("src/build.log", "ignored\n");
  const std::string repo_root = fs::canonical(repo.path()).string();
  const std::vector<fs::path> roots{fs::canonical(repo.path())};
  const auto listing = std::get<rep::Listing>(handle(req::List{repo_root, "src"}, roots, std::nullopt));
  // build.log matches the ignore rule and must be missing from the listing.
  EXPECT_EQ(listing.entries,
            (std::vector<host_wire::files::Entry>{{"main.c", "src/main.c", false}, {"new.c", "src/new.c", false}}));
  const auto badges = std::get<rep::Badges>(handle(req::Badges{repo_root}, roots, std::nullopt));
  // The folder src gets a badge of its own, "M", although it holds both a changed and an untracked
  // file.
  EXPECT_EQ(badges.badges,
            (std::vector<host_wire::files::Badge>{{"src", "M"}, {"src/main.c", "M"}, {"src/new.c", "??"}}));
  // Staging comes first because the diff below asks for the staged side, where an untracked file
  // would not show up.
  EXPECT_EQ(handle(req::Stage{repo_root, "src/new.c"}, roots, std::nullopt), Reply(rep::Done{}));
  const auto diff = std::get<rep::Diff>(handle(req::Diff{repo_root, "src/new.c", true}, roots, std::nullopt));
  EXPECT_NE(diff.text.find("+new"), std::string::npos);
  EXPECT_EQ(std::get<rep::Roots>(handle(req::RepoRoots{repo_root}, roots, std::nullopt)).commits.size(), 1u);
  // The fixture's project is not a git repository; that gives an empty list and not a refusal.
  EXPECT_EQ(std::get<rep::Roots>(ask(req::RepoRoots{project})).commits.size(), 0u);
}

TEST_F(ProjectFiles, AReplyTooLargeForOneFrameIsRefused) {
  // Names of 241 to 244 bytes add up to about 975,000 bytes, still below kReplyLimit. Each entry
  // also carries its path, equal to the name here, which takes the total to about 1.95 million.
  for (int i = 0; i < 4000; ++i) write_file(root / "app" / (std::string(240, 'n') + std::to_string(i)), "");
  EXPECT_EQ(refusal(req::List{project, ""}), "the answer is too large to send to this computer; open it on the host");
}

}  // namespace
}  // namespace korvaled::services::project_files
