// Files dropped on a window as a file manager drops them: the drag-and-drop
// protocol of X (version 5) spoken by a source window of the test's own,
// which offers the paths as "text/uri-list" and hands them over when the
// window asks. Include it after x_input.h.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "x_input.h"

namespace e2e {

// Drops `paths` (absolute) on `target` with the pointer at (x, y) on the
// screen, which the caller has moved there; true once the target said it
// finished with them (it took them, or refused).
inline bool drop_files(const std::string& display, ::Window target, int x, int y,
                       const std::vector<std::string>& paths) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
             uri_list = atom("text/uri-list");
  std::string uris;
  for (const std::string& p : paths) uris += "file://" + p + "\r\n";

  const ::Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, source, CurrentTime);
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  // Waits for the next client message of `type` to the source, answering
  // the target's requests for the paths on the way.
  auto await = [&](Atom type, XEvent& got) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == type) {
          got = e;
          return true;
        }
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XEvent answer{};
          answer.xselection.type = SelectionNotify;
          answer.xselection.display = d;
          answer.xselection.requestor = r.requestor;
          answer.xselection.selection = r.selection;
          answer.xselection.target = r.target;
          answer.xselection.time = r.time;
          answer.xselection.property = 0;
          if (r.target == uri_list) {
            XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            answer.xselection.property = r.property;
          }
          XSendEvent(d, r.requestor, False, NoEventMask, &answer);
          XFlush(d);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  bool done = false;
  XEvent got{};
  send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
  send(position, 0, (static_cast<long>(x) << 16) | (y & 0xffff), CurrentTime, static_cast<long>(copy));
  if (await(status, got)) {
    if ((got.xclient.data.l[1] & 1) != 0) {
      send(drop, 0, CurrentTime, 0, 0);
      done = await(finished, got);
    } else {
      send(leave, 0, 0, 0, 0);
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return done;
}

}  // namespace e2e
