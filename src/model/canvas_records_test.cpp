// The records a canvas document holds beside its nodes: remote and host
// bindings, connections and groups, the camera and the saved views.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/connections.h"
#include "model/machines.h"
#include "model/testing/test_util.h"
#include "model/views.h"

namespace model::workspace {
namespace {

using testing::expect_round_trip;
using testing::read_error;

// Checks the exact JSON forms of machine bindings, connections, groups and views, then the
// functions that change saved views and cameras. A case pairs a JSON text with the whole message
// its refusal must give, and the loops hand it to read_error for the record type under test.
// Reading is looser than use: a slot or port that other code would refuse still reads if it fits
// its integer type. Each test builds its own values, so their order does not matter.
struct Case {
  std::string text;
  std::string error;
};

TEST(RemoteBinding, NewBindingsFromTheRemoteAddress) {
  // The part before "@" becomes the user, then split_port takes 2222 off "build-7:2222". The host
  // that remains serves as both server id and alias.
  const RemoteBinding full = RemoteBinding::for_address("alice@build-7:2222", "w1", "/srv/web");
  EXPECT_EQ(json::write(full),
            R"({"server_id":"build-7","ssh":{"host_alias":"build-7","user":"alice","port":2222},)"
            R"("remote_workspace_id":"w1","remote_project_root":"/srv/web","server_path":null,)"
            R"("last_known_protocol_version":null,"last_known_schema_version":null,"last_known_capabilities":[]})");
  const RemoteBinding bare = RemoteBinding::for_address("build-7", "w1", "/srv");
  EXPECT_EQ(bare.ssh, (SshConnectionReference{"build-7", std::nullopt, std::nullopt}));
  EXPECT_EQ(bare.server_id, "build-7");
  // A "wsl:" address is kept whole as server id and alias; for_address returns before it looks for
  // a user or a port.
  const RemoteBinding wsl = RemoteBinding::for_address("wsl:Ubuntu", "w1", "/home/me");
  EXPECT_EQ(wsl.ssh, (SshConnectionReference{"wsl:Ubuntu", std::nullopt, std::nullopt}));
  // A colon that is not followed by a port stays part of the host.
  EXPECT_EQ(RemoteBinding::for_address("me@host:", "w", "/").ssh.host_alias, "host:");
  // 99999 does not fit 16 bits, so no port is split off and the digits stay in the host.
  EXPECT_EQ(RemoteBinding::for_address("host:99999", "w", "/").ssh.port, std::nullopt);
}

TEST(MachineRecords, ReadAsTheyStand) {
  // Optional fields may be missing when read but are written as null, so a text that is to round
  // trip must spell them out.
  auto ssh = json::read<SshConnectionReference>(R"({"host_alias":"lab"})");
  ASSERT_TRUE(ssh);
  EXPECT_EQ(json::write(*ssh), R"({"host_alias":"lab","user":null,"port":null})");
  // Port 0 reads; only validation refuses it.
  expect_round_trip<SshConnectionReference>(R"({"host_alias":"lab","user":"me","port":0})");
  expect_round_trip<HostBinding>(
      R"({"key":"lab","ssh":{"host_alias":"lab","user":null,"port":22},"project_root":"/srv","server_path":"/opt/k"})");
  // A missing capability list reads as empty, while an explicit null is refused further down.
  auto remote = json::read<RemoteBinding>(
      R"({"server_id":"s","ssh":{"host_alias":"s"},"remote_workspace_id":"w","remote_project_root":"/"})");
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->last_known_capabilities.empty());
  // These records also read from arrays in field order, and optional fields at the end may be left
  // off: here server_path, and the user and port of the inner array.
  auto array = json::read<HostBinding>(R"(["lab",["lab"],"/srv"])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(array->ssh.host_alias, "lab");

  const Case ssh_refused[] = {
      {R"({"host_alias":"h","port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"host_alias":"h","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"user":"me"})", "missing field `host_alias`"},
      {"null", "invalid type: null, expected struct SshConnectionReference"},
  };
  for (const Case& c : ssh_refused) EXPECT_EQ(read_error<SshConnectionReference>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<RemoteBinding>(R"({"server_id":"s","ssh":{"host_alias":"s"},"remote_workspace_id":"w",)"
                                      R"("remote_project_root":"/","last_known_capabilities":null})"),
            "invalid type: null, expected a sequence");
  // Several required fields are missing here; the message names the first in field order.
  EXPECT_EQ(read_error<RemoteBinding>(R"({"ssh":{"host_alias":"s"}})"), "missing field `server_id`");
  EXPECT_EQ(read_error<HostBinding>(R"({"key":"k","ssh":{"host_alias":"s"}})"), "missing field `project_root`");
  EXPECT_EQ(read_error<HostBinding>("3"), "invalid type: integer `3`, expected struct HostBinding");
}

TEST(ConnectionsAndGroups, FormsTheyAccept) {
  expect_round_trip<StoredConnection>(R"({"id":3,"source":1,"target":2,"kind":"peer"})");
  // A group without members reads, since the rule of two or more is left to validation.
  expect_round_trip<StoredGroup>(R"({"id":1,"title":"","members":[]})");
  // Connections demand all four elements in array form, so "[4,1,2]" is refused below. Whichever
  // form was read, an object is written.
  auto array = json::read<StoredConnection>(R"([4,1,2,"context"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(json::write(*array), R"({"id":4,"source":1,"target":2,"kind":"context"})");
  // The unknown field "x" is skipped and does not come back when the record is written.
  auto object_kind = json::read<StoredConnection>(R"({"id":1,"source":1,"target":2,"kind":{"portal":null},"x":1})");
  ASSERT_TRUE(object_kind);
  EXPECT_EQ(json::write(*object_kind), R"({"id":1,"source":1,"target":2,"kind":"portal"})");

  // A negative id is an invalid value, but a fraction is an invalid type. Kinds are matched with
  // their case, so "Peer" is unknown.
  const Case refused[] = {
      {R"({"id":1,"source":1,"target":2})", "missing field `kind`"},
      {R"({"id":1,"source":1,"target":2,"kind":"Peer"})",
       "unknown variant `Peer`, expected one of `peer`, `context`, `portal`"},
      {R"({"id":1,"source":1,"target":2,"kind":"link"})",
       "unknown variant `link`, expected one of `peer`, `context`, `portal`"},
      {R"({"id":1,"source":-1,"target":2,"kind":"peer"})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5,"source":1,"target":2,"kind":"peer"})", "invalid type: floating point `1.5`, expected u64"},
      {"[4,1,2]", "invalid length 3, expected struct StoredConnection with 4 elements"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<StoredConnection>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<StoredGroup>(R"({"id":1,"title":"t","members":[5,null]})"), "invalid type: null, expected u64");
  EXPECT_EQ(read_error<StoredGroup>(R"({"id":1,"title":"t","members":["5"]})"),
            "invalid type: string \"5\", expected u64");
  // 7.0 is whole, but its spelling makes it a floating point number, and that is enough to refuse
  // it.
  EXPECT_EQ(read_error<StoredGroup>(R"({"id":1,"title":"t","members":[7.0]})"),
            "invalid type: floating point `7.0`, expected u64");
}

TEST(SavedViews, ReadAsTheyStand) {
  // Slot 12 reads although save_view takes only 1 to 9. Whole numbers given for floats come back
  // as 0.0 and 2.0.
  auto views = json::read<SavedViews>(R"({"version":1,"views":[{"slot":12,"origin_x":0,"origin_y":0,"zoom":2}]})");
  ASSERT_TRUE(views) << views.error().text();
  EXPECT_EQ(json::write(*views),
            R"({"version":1,"views":[{"slot":12,"name":null,"origin_x":0.0,"origin_y":0.0,"zoom":2.0}]})");
  // 4000000000 is above the signed 32-bit limit of 2147483647, so this shows that the version is
  // unsigned. The list of views may be missing, though not null.
  auto no_views = json::read<SavedViews>(R"({"version":4000000000})");
  ASSERT_TRUE(no_views);
  EXPECT_EQ(no_views->version, 4000000000u);
  // 1e39 is beyond the largest float, about 3.4e38, and reads as infinity instead of failing. Code
  // that uses a stored camera must expect this, as applied_camera does.
  auto far = json::read<StoredViewport>(R"({"origin_x":1e39,"origin_y":0,"zoom":1})");
  ASSERT_TRUE(far);
  EXPECT_TRUE(std::isinf(far->origin_x));
  EXPECT_TRUE(json::read<StoredSavedView>(R"([3,null,1,2,3])"));

  const Case refused[] = {
      {R"({"views":[]})", "missing field `version`"},
      {R"({"version":1,"views":null})", "invalid type: null, expected a sequence"},
      {R"({"version":1,"views":[{"slot":256,"origin_x":0,"origin_y":0,"zoom":1}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"version":1,"views":[{"slot":-1,"origin_x":0,"origin_y":0,"zoom":1}]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"version":1,"views":[{"slot":1,"origin_x":0,"origin_y":0}]})", "missing field `zoom`"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
      {"[1,[],3]", "invalid length 3, expected struct SavedViews with 2 elements"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<SavedViews>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<StoredViewport>(R"({"origin_x":0,"origin_y":"0","zoom":1})"),
            "invalid type: string \"0\", expected f32");
  EXPECT_EQ(read_error<StoredViewport>(R"([0,0])"), "invalid length 2, expected struct StoredViewport with 3 elements");
}

TEST(SavedViews, SavingAndDeleting) {
  SavedViews views;
  // Slot 5 appears twice, as a document read as it stands may have it. Saving to slot 5 removes
  // both and appends the new view, leaving slots 2 and 5 in that order.
  views.views = {{5, "a", 0, 0, 1}, {2, std::nullopt, 0, 0, 1}, {5, "b", 0, 0, 1}};
  const StoredViewport camera{10, 20, 1.5f};
  ASSERT_TRUE(save_view(views, 5, "  new  ", camera));
  ASSERT_EQ(views.views.size(), 2u);
  EXPECT_EQ(views.views[0].slot, 2);
  EXPECT_EQ(views.views[1], (StoredSavedView{5, "new", 10, 20, 1.5f}));

  // The copy proves that refused saves change nothing: slots just outside each end of the range,
  // and a name one character too long for a valid slot.
  const SavedViews before = views;
  EXPECT_EQ(save_view(views, 10, std::nullopt, camera).error().kind(), Error::Kind::SlotOutOfRange);
  EXPECT_EQ(save_view(views, 0, std::nullopt, camera).error().text(), "views are kept in slots 1 to 9");
  const auto long_name = save_view(views, 3, std::string(65, 'n'), camera);
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().kind(), Error::Kind::ViewNameTooLong);
  EXPECT_EQ(long_name.error().text(), "Name must be 64 characters or fewer");
  EXPECT_EQ(views, before);

  // A name of blanks is trimmed to nothing and stored as no name.
  ASSERT_TRUE(save_view(views, 3, "   ", camera));
  EXPECT_FALSE(find_view(views, 3)->name);
  ASSERT_TRUE(save_view(views, 4, std::string(64, 'n'), camera));
  // 64 characters, however many bytes they take.
  std::string wide;
  // This letter takes two bytes in UTF-8, so the name has 128 bytes; a limit counted in bytes
  // would refuse it.
  for (int k = 0; k < 64; ++k) wide += "\u00e9";
  ASSERT_TRUE(save_view(views, 6, wide, camera));
  EXPECT_EQ(views.version, 1u);

  EXPECT_TRUE(delete_view(views, 3));
  // Deleting an empty slot reports false, so a caller can tell that nothing was removed.
  EXPECT_FALSE(delete_view(views, 3));
  EXPECT_EQ(find_view(views, 3), nullptr);
}

TEST(SavedViews, ApplyingAStoredCamera) {
  // Zoom is held between 0.25 and 3: 10 becomes 3 and 0.1 becomes 0.25.
  EXPECT_EQ(applied_camera(5, 6, 10), (StoredViewport{5, 6, 3}));
  EXPECT_EQ(applied_camera(5, 6, 0.1f), (StoredViewport{5, 6, 0.25f}));
  // One infinite coordinate sends both to 0, even though the 6 is finite. A NaN zoom becomes 1 and
  // leaves the origin alone.
  EXPECT_EQ(applied_camera(std::numeric_limits<float>::infinity(), 6, 1), (StoredViewport{0, 0, 1}));
  EXPECT_EQ(applied_camera(1, 2, std::numeric_limits<float>::quiet_NaN()), (StoredViewport{1, 2, 1}));

  StoredViewport stored{1, 2, 1};
  // The result tells whether the stored camera changed, so storing equal values gives false.
  EXPECT_FALSE(store_camera(stored, {1, 2, 1}));
  EXPECT_TRUE(store_camera(stored, {1, 2, 2}));
  EXPECT_EQ(stored.zoom, 2.0f);
}

}  // namespace
}  // namespace model::workspace
