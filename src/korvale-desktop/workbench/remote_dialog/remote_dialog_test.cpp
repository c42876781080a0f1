// The remote dialogs in a headless window: what each input turns into, and
// what the workbench does with it (refusals kept in the dialog, an attached
// machine, a remote project, the focus given back).
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/remote_dialog/remote_dialog.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace event = remote_dialog_event;

// Compared with the error line word for word, so a change to the parser's message has to be made
// here too.
constexpr std::string_view kFormatMessage =
    "Write the remote project as host:/path, user@host:/path, user@host:2222:/path (another SSH port) or "
    "wsl:<distro>:/path, or just the host to pick a folder";

// A root view that shows one dialog and writes down what it emits.
struct Recorder {
  // The field is created with the same mode as the dialog; its label and the dialog's title are
  // chosen separately, and both must match.
  Recorder(gui::Cx<Recorder>& cx, bool attach_machine) {
    const auto palette = ui_tokens::Palette::dark();
    dialog = cx.app().create<RemoteDialog>(attach_machine, palette,
                                           remote_address_field(attach_machine, palette, cx.app()));
    // The subscription is kept as a member, since events have to be recorded for as long as the
    // root view lives.
    events = cx.subscribe(dialog, [](Recorder& r, const RemoteDialogEvent& e, gui::Cx<Recorder>&) { r.got.push_back(e); });
  }
  gui::Element render(gui::Window&, gui::Cx<Recorder>&) { return gui::view(dialog); }
  gui::Handle<RemoteDialog> dialog;
  gui::Subscription events;
  std::vector<RemoteDialogEvent> got;
};

// Shows the dialog by itself, with no workbench to answer it. A submitted or dismissed dialog
// therefore stays on screen, and the tests look at nothing but the recorded events.
struct DialogRig {
  explicit DialogRig(bool attach_machine) {
    ui_kit::icon::Assets::install(t.app());
    // Without the bindings the key presses in the cases below would reach no action, such as the
    // dismissal on escape.
    window::bind_keys(t.app());
    window.emplace(t.open_window({1000, 700}, [&](gui::Window&, gui::App& app) {
      recorder = app.create<Recorder>(attach_machine);
      return gui::AnyView(recorder);
    }));
    // Lets the first frame settle before the focus is moved, and the second run below lets that
    // move take effect before a test types.
    t.run_until_parked();
    // As the workbench does when it opens a dialog: the keyboard in the field.
    const auto& dialog = recorder.read(t.app()).dialog.read(t.app());
    window->window().focus(dialog.field.read(t.app()).focus_handle);
    t.run_until_parked();
  }
  // Returns a copy, so a test compares a snapshot that later events don't change.
  std::vector<RemoteDialogEvent> got() { return recorder.read(t.app()).got; }
  gui::testing::TestApp t;
  gui::Handle<Recorder> recorder;
  std::optional<gui::testing::TestWindow> window;
};

RemoteDialogEvent submitted(std::string text) { return event::Submitted{std::move(text)}; }
const RemoteDialogEvent kDismissed = event::Dismissed{};

TEST(RemoteDialog, EachInputEmitsAtMostOneEvent) {
  struct Case {
    const char* name;
    std::function<void(gui::testing::TestWindow&)> input;
    std::vector<RemoteDialogEvent> got;
  };
  // An empty list means that the input must emit nothing. Each expected list is compared whole, so
  // a second event from one input fails the case as well as a missing one.
  const Case cases[] = {
      {"enter, spaces kept", [](auto& w) { w.type("  devbox:/srv/app "); w.key("enter"); },
       {submitted("  devbox:/srv/app ")}},
      {"enter in an empty field", [](auto& w) { w.key("enter"); }, {submitted("")}},
      {"shift-enter and typing", [](auto& w) { w.type("devbox"); w.key("shift-enter"); }, {}},
      {"the confirm button reads the field now",
       [](auto& w) { w.type("devbox:/a"); w.key("backspace"); w.type("b"); w.click("#remote-dialog-ok"); },
       {submitted("devbox:/b")}},
      {"escape in the field", [](auto& w) { w.key("escape"); }, {kDismissed}},
      {"the cancel button", [](auto& w) { w.click("#remote-dialog-cancel"); }, {kDismissed}},
      {"escape on a button", [](auto& w) { w.key("tab"); w.key("escape"); }, {kDismissed}},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case, since the recorder keeps its events and the field its text.
    DialogRig rig(false);
    c.input(*rig.window);
    EXPECT_EQ(rig.got(), c.got) << c.name;
  }
}

TEST(RemoteDialog, TheModesDifferInTitleButtonAndForms) {
  for (bool attach : {true, false}) {
    // Mode is fixed when the dialog is created, so each one gets its own window.
    DialogRig rig(attach);
    auto& w = *rig.window;
    EXPECT_EQ(w.find("#remote-dialog")->name, attach ? "Attach a machine to this canvas" : "Remote project");
    EXPECT_EQ(w.find("#remote-dialog-ok")->name, attach ? "Attach (Enter)" : "Add (Enter)");
    const auto input = w.find(gui::Role::TextInput, attach ? "Address of the machine" : "Address of the remote project");
    ASSERT_TRUE(input);
    // The field spans the card's width inside its padding (less its own
    // frame), however empty it is.
    const auto card = w.find("#remote-dialog");
    // The card is 520 wide with 16 of padding on both sides, which leaves 520 - 32 = 488; the
    // empty field has to be wider than 0.9 of that, about 439. A field shrunk to its text would
    // fall far short.
    EXPECT_GT(input->bounds.size.width, 0.9f * (card->bounds.size.width - 2 * 16));
    // The first four forms are common to both modes; project mode appends the fifth after the same
    // separator.
    const std::string forms = "Accepted forms: host:/path, user@host:/path, user@host:2222:/path, wsl:<distro>:/path";
    EXPECT_EQ(w.find("#remote-dialog-help")->name, attach ? forms : forms + ", or a host alone, to pick a folder");
    EXPECT_FALSE(w.find("#remote-dialog-error")) << "no error line before a refusal";
  }
}

TEST(RemoteDialog, TheFieldTakesAtMost512Characters) {
  DialogRig rig(true);
  // Typed well past the limit: the surplus 88 characters are dropped, and the line can still be
  // submitted.
  rig.window->type(std::string(600, 'a'));
  rig.window->key("enter");
  ASSERT_EQ(rig.got().size(), 1u);
  EXPECT_EQ(std::get<event::Submitted>(rig.got()[0]).text.size(), 512u);
}

// A whole workbench, opened in the constructor, so that a submitted address is really parsed,
// judged and stored.
struct BenchRig : testing::WorkbenchRig {
  BenchRig() { open(); }
  model::registry::WorkspaceGroupDocument saved_registry() {
    // Saves go through a writer, so the file is read after the flush; otherwise the test could
    // load the state from before its last click.
    EXPECT_TRUE(writer->flush(5s));
    return model::registry::RegistryFile::load(dir.path()).document;
  }
  // The error block carries the message as its accessible name, which makes the whole text
  // readable from outside. None means that no error line is drawn.
  std::optional<std::string> error() {
    auto line = window->find("#remote-dialog-error");
    return line ? std::optional(line->name) : std::nullopt;
  }
  // The pair must hold a dialog, so check that it's open before asking for the text.
  std::string field_text(const std::optional<RemoteDialogPair>& pair) {
    return pair->first.read(t.app()).field.read(t.app()).state.text;
  }
  // Tries both labels because the caller may have either mode open. The first field found decides,
  // and with no address field on screen the answer is false.
  bool field_focused() {
    for (const char* name : {"Address of the machine", "Address of the remote project"}) {
      if (auto input = window->find(gui::Role::TextInput, name)) return input->focused;
    }
    return false;
  }
};

// A host alone is good enough for a project but not for attaching, where there is no folder
// browser to fall back on.
TEST(RemoteOutcomes, AnAttachAddressWithoutAFolderIsRefusedInTheDialog) {
  BenchRig rig;
  auto& w = *rig.window;
  w.click("#attach-machine");
  ASSERT_TRUE(rig.bench().remote_dialogs().attach_dialog());
  w.type("devbox");
  w.key("enter");
  EXPECT_EQ(rig.error(), std::string(kFormatMessage));
  ASSERT_TRUE(rig.bench().remote_dialogs().attach_dialog()) << "a refusal keeps the dialog open";
  // The rejected text must survive, so that the user can add the folder instead of typing the
  // address again.
  EXPECT_EQ(rig.field_text(rig.bench().remote_dialogs().attach_dialog()), "devbox");
  EXPECT_TRUE(rig.field_focused());
}

TEST(RemoteOutcomes, AnAcceptedMachineIsAttachedToTheCanvas) {
  BenchRig rig;
  auto& w = *rig.window;
  // Copied before the attach, to find the same canvas in the saved registry further down.
  const auto active = *rig.bench().active();
  w.click("#attach-machine");
  w.type("me@devbox:2222:/srv/app");
  w.key("enter");
  EXPECT_FALSE(rig.bench().remote_dialogs().attach_dialog());
  EXPECT_FALSE(rig.error());
  const auto entry = rig.bench().active_entry();
  ASSERT_TRUE(entry);
  // One address is split over two places. From "me@devbox:2222:/srv/app" the registry keeps
  // "me@devbox:2222", without the folder, while the canvas document holds the key "devbox" and the
  // root "/srv/app".
  EXPECT_EQ(entry->attached_hosts, std::vector<std::string>{"me@devbox:2222"});
  const auto& hosts = rig.bench().canvas_view()->document().hosts;
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].key, "devbox");
  EXPECT_EQ(hosts[0].project_root, "/srv/app");
  // The slot is set by the dialog's own submit path, so it's there at once, with no heartbeat in
  // between.
  EXPECT_TRUE(rig.bench().canvas_view()->machines().slots().contains("devbox"));
  // Saved: the registry on disk lists the machine too.
  const auto saved = rig.saved_registry();
  // Found by the canvas id taken before the attach, so a machine saved under another canvas
  // doesn't count.
  bool listed = false;
  for (const auto& ws : saved.virtual_workspaces) {
    for (const auto& canvas : ws.canvases) listed |= canvas.id == active.canvas && canvas.attached_hosts.size() == 1;
  }
  EXPECT_TRUE(listed);
}

// A machine the canvas gained some other way (not through the dialog) is
// judged at the window's next heartbeat and given its slot and hub.
TEST(RemoteOutcomes, AMachineTheCanvasGainsElsewhereGetsItsSlotAtTheNextHeartbeat) {
  BenchRig rig;
  auto lab = app_core::registry_ops::parse_remote("lab.box:/srv/lab");
  ASSERT_TRUE(lab);
  std::string key;
  rig.with([&](Workbench& wb, gui::Cx<Workbench>&) {
    // Goes straight to the canvas's machines and past submit_attach, which would have set the slot
    // itself.
    auto binding = wb.canvas_view()->machines().attach(*lab);
    ASSERT_TRUE(binding) << binding.error();
    key = binding->key;
  });
  // Attaching makes the binding alone. This check proves that the slot seen below comes from the
  // heartbeat.
  EXPECT_FALSE(rig.bench().canvas_view()->machines().slots().contains(key));
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.upkeep().heartbeat(cx); });
  const auto& machines = rig.bench().canvas_view()->machines().slots();
  ASSERT_TRUE(machines.contains(key)) << key;
  EXPECT_TRUE(machines.at(key).hub) << "an allowed machine is served by its own hub";
  EXPECT_FALSE(machines.at(key).held);
}

// The machines panel's buttons for an attached machine: the relay switch
// goes into the registry on disk, and detaching asks first, then lets go
// of the machine in the canvas and the registry.
TEST(MachinesPanel, TheRelaySwitchIsSavedAndDetachAsksFirstThenForgetsTheMachine) {
  BenchRig rig;
  auto& w = *rig.window;
  w.click("#attach-machine");
  w.type("devbox:/srv/app");
  w.key("enter");
  ASSERT_TRUE(w.find("#machines-status"));
  ASSERT_TRUE(w.find("#relay-closed-0"));
  // The number in the id is the machine's place in the panel, and the switch starts as on for a
  // newly attached machine.
  EXPECT_EQ(w.find("#relay-closed-0")->name, "Relay tasks for devbox while Korvale is closed: on");

  w.click("#relay-closed-0");
  // Reads the file anew on each call and returns the list from the first canvas that has a
  // machine. The list names the machines whose relay is off, so "devbox" in it means off and an
  // empty list means on.
  const auto relay_off = [&] {
    for (const auto& ws : rig.saved_registry().virtual_workspaces) {
      for (const auto& canvas : ws.canvases) {
        if (!canvas.attached_hosts.empty()) return canvas.relay_off;
      }
    }
    // Matches neither expected list, so a lost machine fails the comparison with a readable reason
    // instead of passing for an empty list.
    return std::vector<std::string>{"no canvas with the machine"};
  };
  EXPECT_EQ(relay_off(), std::vector<std::string>{"devbox"});
  EXPECT_EQ(w.find("#relay-closed-0")->name, "Relay tasks for devbox while Korvale is closed: off");
  // The second click has to remove the name again, not add it twice.
  w.click("#relay-closed-0");
  EXPECT_EQ(relay_off(), std::vector<std::string>{});

  w.click("#detach-machine-0");
  const auto& asked = rig.bench().canvas_view()->pending().question();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->title, "Detach devbox?");
  EXPECT_EQ(asked->detail, "Its agents come back to this PC as drafts; they don't start until you start them.");
  EXPECT_EQ(asked->accept_label, "Detach");
  // The question is up while the host is still in the document: asking must change nothing by
  // itself.
  EXPECT_EQ(rig.bench().canvas_view()->document().hosts.size(), 1u) << "nothing detached before the answer";

  // Accepted, the canvas lets go of it and the registry on disk forgets it.
  w.key("enter");
  EXPECT_FALSE(rig.bench().canvas_view()->pending().question());
  EXPECT_TRUE(rig.bench().canvas_view()->document().hosts.empty());
  EXPECT_FALSE(rig.bench().canvas_view()->machines().slots().contains("devbox"));
  for (const auto& ws : rig.saved_registry().virtual_workspaces) {
    for (const auto& canvas : ws.canvases) EXPECT_TRUE(canvas.attached_hosts.empty()) << canvas.name;
  }
  EXPECT_FALSE(w.find("#detach-machine-0"));
}

// The name shows how an address is read: "me@devbox:2222:/srv/app" gives "app on devbox:2222",
// with the user dropped and the port kept, and "devbox:~" gives "project on devbox".
TEST(RemoteOutcomes, AProjectAddressAddsAWorkspaceAndAHostAloneClosesTheDialog) {
  struct Case {
    const char* text;
    std::optional<std::string> workspace;  // none: no workspace added
  };
  const Case cases[] = {
      {"me@devbox:2222:/srv/app", "app on devbox:2222"},
      {"devbox:~", "project on devbox"},
      {"ssh://devbox/", "project on devbox"},
      {"devbox", std::nullopt},
      {"ssh://devbox", std::nullopt},
  };
  for (const Case& c : cases) {
    BenchRig rig;
    auto& w = *rig.window;
    // Counted before the dialog opens, since a new workbench may already hold workspaces of its
    // own.
    const size_t before = rig.bench().registry().virtual_workspaces.size();
    w.click("#add-remote-project");
    ASSERT_TRUE(rig.bench().remote_dialogs().project_dialog());
    w.type(c.text);
    w.key("enter");
    // Closed in both outcomes; what tells them apart is whether the registry grew.
    EXPECT_FALSE(rig.bench().remote_dialogs().project_dialog()) << c.text;
    const auto& workspaces = rig.bench().registry().virtual_workspaces;
    if (c.workspace) {
      ASSERT_EQ(workspaces.size(), before + 1) << c.text;
      EXPECT_EQ(workspaces.back().name, *c.workspace);
    } else {
      // A host alone leads on to picking a folder, and until one is picked there is nothing to
      // register.
      EXPECT_EQ(workspaces.size(), before) << c.text;
    }
  }
}

// The policies in force judge every way onto another machine: attaching
// one, a remote project and a machine the canvas already holds.
TEST(RemoteOutcomes, HostsThePolicyDoesNotListAreRefusedEveryWay) {
  // Published to each workbench's own policy, as its account panel would.
  const auto publish = [](BenchRig& rig) {
    // The pattern admits ci.example.com and leaves out devbox and lab.box, the hosts used below.
    rig.bench().policy()->publish(
        {.org = entitlement::OrgPolicy{.remote_hosts = std::vector<std::string>{"*.example.com"}}});
  };
  struct Case {
    const char* button;
    const char* text;
    std::optional<std::string> refusal;
  };
  // In the first case the user and port are stripped before the host is judged, so the refusal
  // names devbox and not me@devbox:2222. The last case shows that a listed host still gets
  // through.
  const Case cases[] = {
      {"#attach-machine", "me@devbox:2222:/srv/app", "Your organisation does not allow working on devbox"},
      {"#add-remote-project", "devbox:/srv/app", "Your organisation does not allow working on devbox"},
      {"#attach-machine", "ci.example.com:/srv/app", std::nullopt},
  };
  for (const Case& c : cases) {
    BenchRig rig;
    // Published before the address is submitted, because the policy is read at that moment.
    publish(rig);
    auto& w = *rig.window;
    w.click(c.button);
    w.type(c.text);
    w.key("enter");
    // For the allowed host this expects no error line at all, as the dialog has closed.
    EXPECT_EQ(rig.error(), c.refusal) << c.text;
  }

  // The third way in: a machine already held by the canvas, which no dialog judges. The heartbeat
  // has to do it.
  BenchRig rig;
  publish(rig);
  auto lab = app_core::registry_ops::parse_remote("lab.box:/srv/lab");
  ASSERT_TRUE(lab);
  std::string key;
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    auto binding = wb.canvas_view()->machines().attach(*lab);
    ASSERT_TRUE(binding) << binding.error();
    key = binding->key;
    wb.upkeep().heartbeat(cx);
  });
  const auto& machines = rig.bench().canvas_view()->machines().slots();
  // The refused machine keeps a slot, so it remains known to the canvas; it's the hub that is
  // withheld.
  ASSERT_TRUE(machines.contains(key));
  EXPECT_FALSE(machines.at(key).hub) << "a refused machine gets no hub";
}

// A remote canvas made while its machine was allowed is judged again each
// time it is opened: refused now, it is not shown and the shown one stays.
TEST(RemoteOutcomes, ARemoteCanvasIsNotOpenedOnAMachineThePolicyNowRefuses) {
  BenchRig rig;
  auto& w = *rig.window;
  // A copy of where the test starts, needed for going back and for the final comparison.
  const auto home = rig.bench().active();
  ASSERT_TRUE(home);
  w.click("#add-remote-project");
  w.type("devbox:/srv/app");
  w.key("enter");
  const auto remote = rig.bench().active();
  // Adding a remote project opens its canvas right away, so the active one must now differ from
  // home.
  ASSERT_TRUE(remote && *remote != *home) << "the remote canvas opened while allowed";
  // Back to the local canvas first, so that a refused opening has another canvas to leave in
  // place.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.open_canvas(home->workspace, home->canvas, cx); });
  ASSERT_EQ(rig.bench().active(), home);

  // Changed after the remote canvas was made and opened, so its earlier approval must not carry
  // over.
  rig.bench().policy()->publish(
      {.org = entitlement::OrgPolicy{.remote_hosts = std::vector<std::string>{"*.example.com"}}});
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.open_canvas(remote->workspace, remote->canvas, cx); });
  EXPECT_EQ(rig.bench().active(), home);
  // No dialog is open to hold the refusal, so it appears as the window's notice.
  EXPECT_EQ(rig.bench().notice(), std::optional<std::string>("Your organisation does not allow working on devbox"));
}

// An empty line is neither an address nor a host alone, so submit_project falls through to the
// parser's message and keeps the dialog open.
TEST(RemoteOutcomes, AnEmptyProjectAddressGetsTheFormatMessage) {
  BenchRig rig;
  rig.window->click("#add-remote-project");
  rig.window->key("enter");
  EXPECT_EQ(rig.error(), std::string(kFormatMessage));
  EXPECT_TRUE(rig.bench().remote_dialogs().project_dialog());
}

TEST(RemoteOutcomes, OneDialogAtATimeAndTheFocusComesBack) {
  BenchRig rig;
  auto& w = *rig.window;
  // Lets the opening finish, so that the focus noted next is the canvas's settled one.
  rig.pump();
  const auto before = w.window().focused();
  ASSERT_TRUE(before) << "the canvas has the keyboard";
  // Opened from code, as a key would: a click would give the sidebar's
  // button the keyboard first (and the modal layer covers the sidebar).
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.remote_dialogs().show_remote_dialog(false, w.window(), cx); });
  ASSERT_TRUE(rig.bench().remote_dialogs().project_dialog());
  // The second call replaces the first dialog. The focus noted before the first must be kept, or
  // escape would return the keyboard to a field that is gone.
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.remote_dialogs().show_remote_dialog(true, w.window(), cx); });
  EXPECT_FALSE(rig.bench().remote_dialogs().project_dialog());
  ASSERT_TRUE(rig.bench().remote_dialogs().attach_dialog());
  EXPECT_EQ(w.find(gui::Role::TextInput, "Address of the machine")->name, "Address of the machine");
  w.key("escape");
  // The focus is handed back through focus_later and the closed dialog is dropped in a posted
  // task, so the loop has to run before the focus is compared.
  rig.pump();
  EXPECT_FALSE(rig.bench().remote_dialogs().attach_dialog());
  EXPECT_EQ(w.window().focused(), before);
}

}  // namespace
}  // namespace korvale_desktop::workbench
