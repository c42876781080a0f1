// The project's own scripts as a developer and CI run them: the build's job
// count, the fuzzing script's handling of a machine that stalls, and the
// layer check on small trees of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KORVALE_SOURCE_DIR;

sys::Output run_script(const std::string& script, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
  sys::Command command;
  command.program = (kSource / "scripts" / script).string();
  command.args = std::move(args);
  command.env = std::move(env);
  command.timeout = std::chrono::minutes(2);
  auto out = sys::run(command);
  if (!out) {
    ADD_FAILURE() << out.error().text();
    return {};
  }
  return std::move(*out);
}

int jobs_with(std::map<std::string, std::string> env) {
  const auto out = run_script("build-jobs", {}, std::move(env));
  EXPECT_TRUE(out.status.success()) << out.stderr_data;
  return std::stoi(out.stdout_data);
}

// A job count from cores alone let the kernel kill compilers on a machine
// with less memory per core: memory bounds it too.
TEST(BuildJobs, CoresBoundedByAvailableMemory) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  EXPECT_EQ(jobs_with({{"KORVALE_JOB_MEMORY_MB", "1"}}), cores) << "plenty of memory: a job a core";
  EXPECT_EQ(jobs_with({{"KORVALE_JOB_MEMORY_MB", "100000000"}}), 1) << "too little memory for one: still one";
  EXPECT_EQ(jobs_with({{"KORVALE_JOB_MEMORY_MB", "1"}, {"KORVALE_MEMORY_KEPT_MB", "100000000"}}), 1)
      << "the memory kept for what runs beside the build is no job's";
  EXPECT_EQ(jobs_with({{"KORVALE_BUILD_JOBS", "3"}}), 3);
}

// A fake fuzzing target: while fuzzing it times out on its first run only
// (or always, when `hangs`), writing a time-out artifact; an input replayed
// alone passes unless `hangs`.
void write_target(const fs::path& bin, const std::string& name, bool hangs) {
  const fs::path program = bin / ("fuzz_" + name);
  test_support::write_file(program, std::string(R"(#!/bin/bash
prefix=""; fuzzing=0
for a in "$@"; do
  case "$a" in
    -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;;
    -max_total_time=*) fuzzing=1 ;;
  esac
done
state="$(dirname "$0")/)" + name + R"(.ran"
if [ "$fuzzing" = 0 ]; then exit )" + (hangs ? "1" : "0") + R"(; fi
echo "stat::number_of_executed_units: 5"
if [ ! -e "$state" ] || [ )" + (hangs ? "1" : "0") + R"( = 1 ]; then
  touch "$state"
  echo "==1== ERROR: libFuzzer: timeout after 5 seconds"
  echo stuck > "${prefix}timeout-$RANDOM$RANDOM"
  exit 70
fi
echo "cov: 7"
exit 0
)"));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
}

// A time-out that passes when replayed alone was a stall of the machine: the
// target fuzzes on and the run is clean. One that fails again is a finding.
TEST(FuzzScript, ATimeOutThatPassesAloneIsAStallAndFuzzingGoesOn) {
  test_support::TempDir temp;
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  write_target(bin, "stalls", false);
  write_target(bin, "hangs", true);
  const std::map<std::string, std::string> env = {{"KORVALE_FUZZ_BIN", bin.string()},
                                                  {"KORVALE_FUZZ_OUT", (temp.path() / "out").string()}};

  const auto stalled = run_script("fuzz", {"20", "stalls"}, env);
  EXPECT_EQ(stalled.status.code, 0) << stalled.stdout_data << stalled.stderr_data;
  EXPECT_NE(stalled.stdout_data.find("fuzz: stalls: clean"), std::string::npos) << stalled.stdout_data;
  EXPECT_NE(stalled.stdout_data.find("1 time-outs that passed alone"), std::string::npos) << stalled.stdout_data;
  EXPECT_TRUE(fs::exists(bin / "stalls.ran"));
  EXPECT_TRUE(fs::is_empty(temp.path() / "out" / "stalls" / "artifacts"));

  const auto hung = run_script("fuzz", {"20", "hangs"}, env);
  EXPECT_EQ(hung.status.code, 1) << hung.stdout_data << hung.stderr_data;
  EXPECT_NE(hung.stdout_data.find("fuzz: hangs: FAILED"), std::string::npos) << hung.stdout_data;
  EXPECT_NE(hung.stdout_data.find("replayed:   fails again"), std::string::npos) << hung.stdout_data;
}

// A tree for scripts/check-layers: a platform library, a component "widget"
// with sub-folders a, b, c and a testing/ library of its own, and a component
// "gadget" whose testing/ folder is one of its own FOLDERS. Clean as it is.
using Files = std::vector<std::pair<std::string, std::string>>;

const Files kLayerTree = {
    {"platform/sys/CMakeLists.txt", "korvale_component(platform_sys)\n"},
    {"platform/sys/fd.h", "#pragma once\n"},
    {"widget/CMakeLists.txt",
     "korvale_component(widget FOLDERS a b c\n  DEPS platform_sys\n  TEST_DEPS widget_testing)\n"
     "add_subdirectory(testing)\n"},
    {"widget/widget.h", "#pragma once\n#include \"platform/sys/fd.h\"\n"},
    {"widget/a/one.h", "#pragma once\n#include \"widget/widget.h\"\n"},
    {"widget/b/two.h", "#pragma once\n"},
    {"widget/c/three.h", "#pragma once\n"},
    {"widget/testing/CMakeLists.txt", "korvale_component(widget_testing DEPS widget)\n"},
    {"widget/testing/fake.h", "#pragma once\n#include <gtest/gtest.h>\n#include \"widget/a/one.h\"\n"},
    {"gadget/CMakeLists.txt", "korvale_component(gadget FOLDERS parts testing DEPS widget)\n"},
    {"gadget/parts/part.h", "#pragma once\n"},
    {"gadget/testing/helper.h", "#pragma once\n#include <gmock/gmock.h>\n#include \"gadget/parts/part.h\"\n"},
};

// Runs the check on the tree with `extra` files added; its output and
// whether it passed.
std::pair<bool, std::string> check_layers(const Files& extra) {
  test_support::TempDir temp;
  fs::create_directories(temp.path() / "scripts");
  const fs::path script = temp.path() / "scripts" / "check-layers";
  fs::copy_file(kSource / "scripts" / "check-layers", script);
  EXPECT_EQ(::chmod(script.c_str(), 0755), 0);
  for (const Files* files : {&kLayerTree, &extra}) {
    for (const auto& [path, text] : *files) {
      fs::create_directories((temp.path() / "src" / path).parent_path());
      test_support::write_file(temp.path() / "src" / path, text);
    }
  }
  sys::Command command;
  command.program = script.string();
  command.timeout = std::chrono::minutes(1);
  auto out = sys::run(command);
  if (!out) {
    ADD_FAILURE() << out.error().text();
    return {};
  }
  EXPECT_TRUE(out->stderr_data.empty()) << out->stderr_data;
  return {out->status.success(), out->stdout_data};
}

// What a tree may hold: GoogleTest and GoogleMock in tests and testing/
// folders, sub-folders used one way, a test reaching against the way.
TEST(CheckLayers, AllowsTestCodeInTestsAndOneWaySubFolders) {
  const auto [passed, output] = check_layers({
      {"widget/a/one_test.cpp", "#include <gtest/gtest.h>\n#include \"widget/testing/fake.h\"\n"},
      // A component's README names its files from its own folder, and a
      // place the program makes at run time by the variable it starts from.
      {"widget/README.md", "# widget\n\n`a/one.h` beside `b/two`, its state in `$HOME/.widget/state`.\n"},
      {"widget/a/one.cpp", "#include \"widget/b/two.h\"\n#include \"widget/c/three.h\"\n"},
      {"widget/a/one_parts.h", "#pragma once\n#include \"widget/a/internal/detail.h\"\n"},
      {"widget/a/internal/detail.h", "#pragma once\n"},
      {"widget/b/two.cpp", "#include \"widget/c/three.h\"\n#include \"widget/widget.h\"\n"},
      {"widget/c/three_test.cpp", "#include <gmock/gmock.h>\n#include \"widget/a/one.h\"\n"},
      {"gadget/parts/part_test.cpp", "#include \"gadget/testing/helper.h\"\n"},
      {"platform/crypto/CMakeLists.txt", "korvale_component(platform_crypto)\n"},
      {"platform/crypto/aes_gcm.cpp", "void f() { EVP_CIPHER_CTX_free(EVP_CIPHER_CTX_new()); }\n"},
      {"widget/c/three.cpp", "// HMAC(), SHA256() and RAND_bytes live in platform/crypto.\n"},
      {"widget/b/two_test.cpp", "void g() { HMAC(EVP_sha256(), 0, 0, 0, 0, 0, 0); }\n"},
      {"platform/http/CMakeLists.txt", "korvale_component(platform_http)\n"},
      {"platform/http/client.cpp", "void f() { curl_easy_perform(curl_easy_init()); }\n"},
      {"widget/a/one_parts.cpp", "// curl_easy_perform() is called in platform/http.\n"},
      // Constants, functions and types are not state; start-up and tests may
      // keep what they like.
      {"korvale-desktop/desk/cues/wav.h",
       "#pragma once\nnamespace korvale_desktop::desk::sound {\nconstexpr int kRate = 8000;\n"
       "const std::map<std::string, int> kNames = {{\"a\", 1}};\ninline constexpr std::string_view kWord = \"{\";\n"
       "struct Wav {\n  static Wav make(int rate,\n                  int bits);\n  static constexpr int kBits = 16;\n"
       "  static Wav open(std::string name = \"\", Options options = {});\n"
       "  static const std::vector<int>& rates() {\n    static const auto* const list = new std::vector<int>{8000};\n"
       "    return *list;\n  }\n"
       "  int rate = 0;\n};\nstd::function<void()> make_player(int volume);\nauto quiet = [] { return 0; };\n"
       "}  // namespace korvale_desktop::desk::sound\n"},
      {"korvale-desktop/workbench/startup/desktop.cpp",
       "namespace korvale_desktop::workbench::startup {\nstd::mutex mu;\n}\n"},
      {"korvale-desktop/desk/cues/wav_test.cpp", "int calls = 0;\nvoid f() { static int n = 0; }\n"},
      // A task of the UI's executor is no thread; words about detaching
      // in comments and strings are none either.
      {"widget/c/sheet.cpp",
       "void f(Cx& cx) {\n  cx.spawn_after(kTick, [](S& s, Cx& c) { s.tick(c); }).detach();\n"
       "  cx.spawn_background([] { return load(); })\n      .then(cx.weak(), [](S& s, int n, Cx& c) {\n"
       "        s.n = n;\n        c.notify();\n      })\n      .detach();\n"
       "  // std::thread(job).detach() would leave it running\n  say(\"t.detach();\");\n}\n"},
      // Errors as text: a text that is the value, a comment, a literal and a
      // source file do not count against a header's budget; the budget
      // counts what a header declares, and a count under it passes.
      {"widget/b/parse.h",
       "#pragma once\n// std::expected<int, std::string> would be refused here\n"
       "std::expected<std::string, Error> read();\nstd::expected<std::pair<int, std::string>, Error> pair();\n"
       "inline const char* kSample = \"std::expected<int, std::string>\";\n"},
      {"widget/b/parse.cpp", "std::expected<int, std::string> local();\n"},
      {"gadget/parts/text.h", "#pragma once\nstd::expected<void,\n              std::string> said();\n"},
      {"../scripts/error-text-budget", "# a comment\ngadget 1\nwidget 2\nnowhere 3\n"},
  });
  EXPECT_TRUE(passed) << output;
  EXPECT_EQ(output, "");
}

// Each breach is named with the file and the include behind it.
TEST(CheckLayers, NamesEveryBreach) {
  const struct {
    const char* what;
    Files extra;
    std::vector<std::string> told;
  } cases[] = {
      {"GoogleTest in a production header",
       {{"widget/a/matchers.h", "#pragma once\n#include <gtest/gtest.h>\n"}},
       {"widget/a/matchers.h: includes test code <gtest/gtest.h>"}},
      {"GoogleMock in a production source",
       {{"widget/b/two.cpp", "#include <gmock/gmock-matchers.h>\n"}},
       {"widget/b/two.cpp: includes test code <gmock/gmock-matchers.h>"}},
      {"a production file using its component's testing/ folder",
       {{"gadget/parts/part.cpp", "#include \"gadget/testing/helper.h\"\n"}},
       {"gadget/parts/part.cpp: includes test code gadget/testing/helper.h"}},
      {"two sub-folders using each other",
       {{"widget/a/one.cpp", "#include \"widget/b/two.h\"\n"}, {"widget/b/two.cpp", "#include \"widget/a/one.h\"\n"}},
       {"widget: sub-folders include one another in a cycle:", "widget/a/one.cpp includes widget/b/two.h",
        "widget/b/two.cpp includes widget/a/one.h"}},
      {"a cycle through three sub-folders",
       {{"widget/a/one.cpp", "#include \"widget/b/two.h\"\n"},
        {"widget/b/two.cpp", "#include \"widget/c/three.h\"\n"},
        {"widget/c/three.cpp", "#include \"widget/a/one.h\"\n"}},
       {"widget/a/one.cpp includes widget/b/two.h; widget/b/two.cpp includes widget/c/three.h; "
        "widget/c/three.cpp includes widget/a/one.h"}},
      {"an internal/ folder and the folder around it using each other",
       {{"widget/a/internal/detail.h", "#pragma once\n#include \"widget/a/one.h\"\n"},
        {"widget/a/one_parts.h", "#pragma once\n#include \"widget/a/internal/detail.h\"\n"}},
       {"widget: sub-folders include one another in a cycle:",
        "widget/a/one_parts.h includes widget/a/internal/detail.h",
        "widget/a/internal/detail.h includes widget/a/one.h"}},
      {"a job folder below internal/ and the folder around it using each other",
       {{"widget/a/one.cpp", "#include \"widget/a/internal/parts/part.h\"\n"},
        {"widget/a/internal/parts/part.cpp", "#include \"widget/a/one.h\"\n"}},
       {"widget: sub-folders include one another in a cycle:",
        "widget/a/one.cpp includes widget/a/internal/parts/part.h",
        "widget/a/internal/parts/part.cpp includes widget/a/one.h"}},
      {"OpenSSL's cryptography outside platform/crypto",
       {{"widget/b/two.cpp", "void f() {\n  SHA256(0, 0, 0);\n  RAND_bytes(0, 0);\n}\n"}},
       {"widget/b/two.cpp:2:  SHA256(0, 0, 0); (OpenSSL's cryptography is called through platform/crypto)",
        "widget/b/two.cpp:3:  RAND_bytes(0, 0);"}},
      {"libcurl outside platform/http",
       {{"widget/b/two.cpp", "void f(void* h) {\n  curl_easy_perform(h);\n}\n"},
        {"widget/c/three_test.cpp", "void g() { curl_easy_init(); }\n"}},
       {"widget/b/two.cpp:2:  curl_easy_perform(h); (HTTP calls are made through platform/http)",
        "widget/c/three_test.cpp:1:void g() { curl_easy_init(); }"}},
      {"state in the desktop outside start-up",
       {{"korvale-desktop/desk/cues/sound.cpp",
         "namespace korvale_desktop::desk::sound {\nnamespace {\nstd::mutex mu;\nstd::optional<std::string> "
         "g_bus{};\n}\n"
         "int& count() {\n  static int n = 0;\n  return n;\n}\nOnce LOADED([] { return load(); });\n"
         "Slot& slot() {\n  static Slot* const held = new Slot;\n  return *held;\n}\n}\n"}},
       {"korvale-desktop/desk/cues/sound.cpp:3: mu (namespace) is state outside start-up",
        "korvale-desktop/desk/cues/sound.cpp:4: g_bus (namespace)", "korvale-desktop/desk/cues/sound.cpp:7: n (static)",
        "korvale-desktop/desk/cues/sound.cpp:10: LOADED (namespace)",
        "korvale-desktop/desk/cues/sound.cpp:12: held (static)"}},
      {"a thread left detached, in production code and in a test",
       {{"widget/b/two.cpp", "void f() {\n  std::thread([] {\n    work();\n  }).detach();\n  worker->detach();\n}\n"},
        {"widget/c/three_test.cpp", "void g() {\n  std::thread t(h);\n  t.detach();\n}\n"}},
       {"widget/b/two.cpp:4: a thread left detached", "widget/b/two.cpp:5: a thread left detached",
        "widget/c/three_test.cpp:3: a thread left detached"}},
      {"the platform using a feature",
       {{"platform/sys/fd.cpp", "#include \"widget/widget.h\"\n"}},
       {"platform/sys/fd.cpp: includes widget/widget.h from a higher layer"}},
      {"an error as text past the component's budget",
       {{"widget/b/two.h", "#pragma once\nstd::expected<int, std::string> parse();\n\nstd::expected<\n    void, std::string> check();\n"},
        {"../scripts/error-text-budget", "widget 1\n"}},
       {"widget: 2 std::expected<..., std::string> in its headers, over its budget of 1 (scripts/error-text-budget). "
        "Give the component its error type instead: one type with a kind",
        "\n  widget/b/two.h:2\n  widget/b/two.h:4"}},
      {"the README naming a file that is not there",
       {{"../README.md", "The widget is `widget/a/one.h` and `.../b/two`; its parser is `widget/gone.cpp`.\n"}},
       {"README.md:1: `widget/gone.cpp` names no file or folder of the tree"}},
      {"a component's README naming a file that is not there",
       {{"widget/README.md", "# widget\n\n`a/one.h` beside `b/two`.\nIts reader is `a/gone.cpp`.\n"}},
       {"src/widget/README.md:4: `a/gone.cpp` names no file or folder of the tree"}},
      {"a room of the desktop with no budget",
       {{"korvale-desktop/desk/pictures/rgba.h", "#pragma once\nstd::expected<Rgba, std::string> decode();\n"}},
       {"korvale-desktop/desk: 1 std::expected<..., std::string> in its headers, over its budget of 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [passed, output] = check_layers(c.extra);
    EXPECT_FALSE(passed) << output;
    for (const auto& line : c.told) EXPECT_NE(output.find(line), std::string::npos) << output;
  }
}

}  // namespace
