#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "entitlement/managed/loaded.h"
#include "test_support/test_support.h"

namespace entitlement::managed {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using List = std::vector<std::string>;

// A folder as an administrator's /etc/korvale: private to its owner (the
// test's user), the file written 0644.
struct PolicyFolder {
  TempDir root;
  fs::path folder = root / "korvale";
  fs::path file = folder / "managed-policy.json";

  PolicyFolder() {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  void write(const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    test_support::write_file(file, bytes);
    fs::permissions(file, mode);
  }
  Loaded load() const { return load_at(folder, ::getuid()); }
};

std::string problem(const fs::path& file, std::string_view kind, std::string_view reason) {
  return "the managed policy at " + file.string() + " " + std::string(kind) + " (" + std::string(reason) +
         "); ask your administrator";
}

void expect_closed(const Loaded& loaded, const fs::path& file, std::string_view kind, std::string_view reason,
                   std::string_view what) {
  EXPECT_EQ(loaded.policy, closed_policy()) << what;
  EXPECT_EQ(loaded.path, file) << what;
  EXPECT_FALSE(loaded.audit_export) << what;
  EXPECT_FALSE(loaded.audit_export_ignored) << what;
  ASSERT_TRUE(loaded.problem) << what;
  const std::string start = "the managed policy at " + file.string() + " " + std::string(kind) + " (";
  EXPECT_TRUE(loaded.problem->starts_with(start)) << what << ": " << *loaded.problem;
  EXPECT_TRUE(loaded.problem->ends_with("); ask your administrator")) << *loaded.problem;
  EXPECT_NE(loaded.problem->find(reason), std::string::npos) << what << ": " << *loaded.problem;
}

TEST(ManagedPolicyFile, TheClosedPolicyAllowsOnlyShellNoHostAndNoTelemetry) {
  const OrgPolicy closed = closed_policy();
  EXPECT_EQ(
      closed,
      (OrgPolicy{
          .org_id = "managed", .allowed_presets = List{}, .remote_hosts = List{}, .max_telemetry = TelemetryCap::Off}));
  EXPECT_FALSE(closed.forbid_raw_input);
  EXPECT_FALSE(closed.sandbox_required_for_skip);
}

TEST(ManagedPolicyFile, WhatTheFileSays) {
  struct Case {
    std::string_view what;
    std::string text;
    std::optional<OrgPolicy> policy;  // none: not valid
    std::string_view error = "";      // part of the reader's error when not valid
    std::optional<AuditExport> audit_export = std::nullopt;
    bool ignored = false;
  };
  const std::vector<Case> cases = {
      {"an empty object", "{}", OrgPolicy{}},
      {"an empty array", " [ ]\n", OrgPolicy{}},
      {"policy keys", R"({"allowed_presets":["codex"],"sandbox_required_for_skip":true,"forbid_raw_input":true})",
       OrgPolicy{.allowed_presets = List{"codex"}, .sandbox_required_for_skip = true, .forbid_raw_input = true}},
      {"audit_export null", R"({"org_id":"it","audit_export":null})", OrgPolicy{.org_id = "it"}},
      {"a usable target",
       R"({"audit_export":{"otlp_logs_url":"http://localhost:4318/v1/logs","headers":{"x-key":"k1","x-key":"k2"}}})",
       OrgPolicy{}, "", AuditExport{.otlp_logs_url = "http://localhost:4318/v1/logs", .headers = {{"x-key", "k2"}}}},
      {"a refused target keeps the policy",
       R"({"remote_hosts":[],"audit_export":{"otlp_logs_url":"http://192.168.1.20:4318/v1/logs"}})",
       OrgPolicy{.remote_hosts = List{}}, "", std::nullopt, true},
      {"an empty file", "", std::nullopt, "EOF"},
      {"white space only", " \n", std::nullopt, "EOF"},
      {"text after the object", "{} x", std::nullopt, "trailing characters"},
      {"a second object", "{}{}", std::nullopt, "trailing characters"},
      {"max_telemetry in capitals", R"({"max_telemetry":"Off"})", std::nullopt, "unknown variant `Off`"},
      {"a repeated key", R"({"allowed_models":[],"allowed_models":[]})", std::nullopt,
       "duplicate field `allowed_models`"},
      {"audit_export without otlp_logs_url", R"({"allowed_presets":["codex"],"audit_export":{"headers":{}}})",
       std::nullopt, "missing field `otlp_logs_url`"},
      {"audit_export twice", R"({"audit_export":null,"audit_export":null})", std::nullopt,
       "duplicate field `audit_export`"},
      {"a header value not a string", R"({"audit_export":{"otlp_logs_url":"https://c","headers":{"a":true}}})",
       std::nullopt, "invalid type: boolean `true`"},
      {"a non-empty array", R"(["acme"])", std::nullopt, "invalid type: a text"},
      // The values the reader did not expect are never repeated: a header
      // value can be a credential.
      {"a header line in place of the headers",
       R"({"audit_export":{"otlp_logs_url":"https://c","headers":"Authorization: Bearer s3cret"}})", std::nullopt,
       "invalid type: a text, expected"},
      {"a header value as a number", R"({"audit_export":{"otlp_logs_url":"https://c","headers":{"k":7730}}})",
       std::nullopt, "invalid type: a number"},
      {"a nine-value array", "[\"\",null,false,null,null,null,null,false,null]", std::nullopt, "invalid length 9"},
      {"not UTF-8", "{\"org_id\":\"\xff\"}", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    PolicyFolder place;
    place.write(c.text);
    const Loaded loaded = place.load();
    if (!c.policy) {
      expect_closed(loaded, place.file, "is not valid", c.error, c.what);
      EXPECT_NE(loaded.problem->find("line "), std::string::npos) << c.what << ": " << *loaded.problem;
      EXPECT_EQ(loaded.problem->find("s3cret"), std::string::npos) << *loaded.problem;
      EXPECT_EQ(loaded.problem->find("7730"), std::string::npos) << *loaded.problem;
      continue;
    }
    EXPECT_EQ(loaded.policy, c.policy) << c.what;
    EXPECT_EQ(loaded.problem, std::nullopt) << c.what << ": " << loaded.problem.value_or("");
    EXPECT_EQ(loaded.path, place.file) << c.what;
    EXPECT_EQ(loaded.audit_export, c.audit_export) << c.what;
    EXPECT_EQ(loaded.audit_export_ignored, c.ignored) << c.what;
    EXPECT_EQ(loaded, parse(c.text, place.file)) << "load_at reads what parse is given: " << c.what;
  }
}

TEST(ManagedPolicyFile, NoFileMeansNoManagedPolicy) {
  PolicyFolder place;
  EXPECT_EQ(place.load(), Loaded{});
  TempDir root;
  EXPECT_EQ(load_at(root / "no-such-folder", ::getuid()), Loaded{});
}

TEST(ManagedPolicyFile, AFileThatCantBeReadOrThatOthersCouldChangeClosesEverything) {
  struct Case {
    std::string_view what;
    std::function<void(PolicyFolder&)> arrange;
    std::string reason;
  };
  const uid_t me = ::getuid();
  const auto owner_name = [](uid_t uid) { return uid == 0 ? std::string("root") : "user " + std::to_string(uid); };
  const std::vector<Case> cases = {
      {"a directory in its place", [](PolicyFolder& p) { fs::create_directory(p.file); }, "Is a directory"},
      {"a pipe in its place", [](PolicyFolder& p) { ASSERT_EQ(::mkfifo(p.file.c_str(), 0644), 0); },
       "not a regular file"},
      {"a group-writable file", [](PolicyFolder& p) { p.write("{}", fs::perms(0664)); },
       "group or others may write to the file"},
      {"a file others may write", [](PolicyFolder& p) { p.write("{}", fs::perms(0646)); },
       "group or others may write to the file"},
      {"a group-writable folder",
       [](PolicyFolder& p) {
         p.write("{}");
         fs::permissions(p.folder, fs::perms::group_write, fs::perm_options::add);
       },
       "group or others may write to "},
      // Whoever may write there may remove the file: its absence says nothing.
      {"a group-writable folder without the file",
       [](PolicyFolder& p) { fs::permissions(p.folder, fs::perms::group_write, fs::perm_options::add); },
       "group or others may write to "},
      {"a file larger than any policy",
       [](PolicyFolder& p) { p.write("{\"org_id\":\"" + std::string(2 << 20, 'a') + "\"}"); }, "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    PolicyFolder place;
    c.arrange(place);
    expect_closed(place.load(), place.file, "can't be read", c.reason, c.what);
  }

  PolicyFolder dir;
  fs::create_directory(dir.file);
  EXPECT_EQ(dir.load().problem, problem(dir.file, "can't be read", "Is a directory"));

  PolicyFolder writable_folder;
  writable_folder.write("{}");
  fs::permissions(writable_folder.folder, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(writable_folder.load().problem, problem(writable_folder.file, "can't be read",
                                                    "group or others may write to " + writable_folder.folder.string()));

  // Somebody else's file, or a folder of somebody else's, sets nothing.
  PolicyFolder other;
  other.write(R"({"audit_export":{"otlp_logs_url":"https://collector.example.com"}})");
  const uid_t someone_else = me + 1;
  EXPECT_EQ(load_at(other.folder, someone_else).problem,
            problem(other.file, "can't be read",
                    other.folder.string() + " is owned by " + owner_name(me) + ", not by " + owner_name(someone_else)));
}

// Root reads a file of mode 000 all the same, so as root the file is read
// by a child that has become an ordinary user ("nobody").
TEST(ManagedPolicyFile, AFileTheUserMayNotReadIsOneThatCantBeRead) {
  PolicyFolder place;
  place.write("{}", fs::perms::none);
  const std::string expected = problem(place.file, "can't be read", "Permission denied");
  if (::getuid() != 0) {
    EXPECT_EQ(place.load().problem, expected);
    return;
  }
  fs::permissions(place.root.path(), fs::perms(0755));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const Loaded loaded = load_at(place.folder, 0);
    ::_exit(loaded.problem == expected && loaded.policy == closed_policy() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not become nobody; 1: another outcome";
}

TEST(ManagedPolicyFile, TheFixedPathGoesThroughTheSameSteps) {
  const Loaded fixed = load();
  EXPECT_EQ(fixed, load_at("/etc/korvale", 0));
  if (fixed.path) {
    EXPECT_EQ(*fixed.path, fs::path("/etc/korvale/managed-policy.json"));
  }
  const Loaded closed = unreadable("/etc/korvale/managed-policy.json", "Permission denied");
  EXPECT_EQ(closed.problem,
            "the managed policy at /etc/korvale/managed-policy.json can't be read (Permission denied); ask your "
            "administrator");
}

}  // namespace
}  // namespace entitlement::managed
