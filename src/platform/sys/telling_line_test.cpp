/*
 * Checks the choice of line with a table of sample outputs, and the cut to length separately with
 * a line that has two-byte characters around the limit.
 */
#include "platform/sys/telling_line.h"

#include <gtest/gtest.h>

#include <string>

namespace sys {
namespace {

TEST(TellingLine, WhatAProgramSaysItFailedOf) {
  const std::string root = "Running as root without --no-sandbox is not supported. See https://crbug.com/638180.";
  struct Case {
    const char* what;
    std::string output;
    // nullopt means that nothing was said; an empty string is never the expected answer.
    std::optional<std::string> said;
  };
  // Several samples put a misleading line next to the right one: the fatal line is followed by a
  // later error, and the opener's last word by blank lines. In the control character sample only
  // the escape byte becomes a blank, so "[31m" stays as text, while the blank left by the carriage
  // return is trimmed off the end.
  const Case cases[] = {
      {"a browser started as root, through its launcher script",
       "/usr/bin/chromium: 9: [: 25270337536: unexpected operator\n"
       "[3617:3617:0103/032305.978292:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] " +
           root + "\n",
       root},
      {"an older log head, the file's line in brackets",
       "[0103/032305.978292:ERROR:zygote_host_impl_linux.cc(100)] " + root + "\n", root},
      {"a fatal line wins over errors around it",
       "[1:1:0103/1.1:ERROR:bus.cc(407)] Failed to connect to the bus\n"
       "[1:1:0103/1.2:FATAL:ozone_platform_x11.cc(240)] Missing X server or $DISPLAY\n"
       "[1:1:0103/1.3:ERROR:env.cc(255)] The platform failed to initialize.  Exiting.\n",
       "Missing X server or $DISPLAY"},
      {"the last of several errors",
       "[1:1:0103/1.1:ERROR:bus.cc(407)] Failed to connect to the bus\n"
       "[1:1:0103/1.3:ERROR:env.cc(255)] The platform failed to initialize.  Exiting.\n",
       "The platform failed to initialize.  Exiting."},
      {"an opener's own last word",
       "/usr/bin/xdg-open: 882: www-browser: not found\n"
       "xdg-open: no method available for opening 'https://example.com'\n\n  \n",
       "xdg-open: no method available for opening 'https://example.com'"},
      {"info lines only: the last", "[1:1:0103/1.1:INFO:a.cc(1)] one\n[1:1:0103/1.1:WARNING:a.cc(2)] two", "two"},
      {"a bracket that is no log head", "[warn] something broke\n", "[warn] something broke"},
      {"control characters and a carriage return", "bad\x1b[31m red\r\n", "bad [31m red"},
      {"bytes that are not UTF-8", "caf\xe9 closed\n", "caf\ufffd closed"},
      {"nothing said", " \n\t\n", std::nullopt},
      {"an empty head's message", "[1:1:0103/1.1:ERROR:a.cc(1)]\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(telling_line(c.output), c.said) << c.what;
}

TEST(TellingLine, ALongLineIsCutAtACharacter) {
  // Ten one-byte letters and three two-byte characters make 16 bytes. A limit of 11 falls inside
  // the first "é" and drops it, 12 falls right after it and keeps it, and 16 takes the whole line,
  // so no ellipsis is added.
  const std::string line = std::string(10, 'a') + "\u00e9\u00e9\u00e9";
  EXPECT_EQ(telling_line(line, 11), std::string(10, 'a') + "\u2026");
  EXPECT_EQ(telling_line(line, 12), std::string(10, 'a') + "\u00e9\u2026");
  EXPECT_EQ(telling_line(line, 16), line);
}

}  // namespace
}  // namespace sys
