#!/usr/bin/env python3
"""Records what real programs write to a terminal of 80 x 24 cells, for the
screen model's tests (recorded_programs_test.cpp).

For each program it writes two files here:
  <name>.out     the raw bytes the program wrote, as a terminal reads them;
  <name>.screen  what an independent terminal (tmux) shows after reading the
                 same bytes: "cursor: <col>,<row>", then the screen's rows
                 with trailing blanks removed.

The tests read only these files, so nothing here is needed to run them.
Recording again needs vim, less, top (procps), git, bash, python3 and tmux:

    python3 src/term/testdata/record.py            # every program
    python3 src/term/testdata/record.py vim less   # some of them
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

COLS, ROWS = 80, 24
HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, keys, cwd, env, quiet=0.4, limit=20.0):
    """Runs argv in a new pseudo-terminal of COLS x ROWS. `keys` is a list
    of byte strings, each typed once the output has been quiet for `quiet`
    seconds. Returns everything the program wrote until it ended, or until
    its output stayed quiet a while after the last key (a full-screen
    program is recorded while it still shows its screen), or until `limit`
    seconds passed."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.chdir(cwd)
        os.execvpe(argv[0], argv, env)
    out = bytearray()
    pending = list(keys)
    start = last = time.monotonic()
    while time.monotonic() - start < limit:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
            last = time.monotonic()
        elif pending and time.monotonic() - last >= quiet:
            os.write(fd, pending.pop(0))
            last = time.monotonic()
        elif not pending and time.monotonic() - last >= 3 * quiet:
            break
    try:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    except OSError:
        pass
    os.close(fd)
    return bytes(out)


def tmux_screen(raw_path):
    """What tmux shows after reading the bytes in raw_path: cursor, then rows."""
    session = "record-%d" % os.getpid()
    done = raw_path + ".done"
    # Output processing off, so the bytes reach tmux exactly as recorded.
    command = "stty raw -echo; cat '%s'; touch '%s'; sleep 30" % (raw_path, done)
    subprocess.run(["tmux", "-f", "/dev/null", "new-session", "-d", "-s", session, "-x", str(COLS), "-y", str(ROWS),
                    command], check=True)
    try:
        for _ in range(200):
            if os.path.exists(done):
                break
            time.sleep(0.05)
        time.sleep(0.3)
        rows = subprocess.run(["tmux", "capture-pane", "-p", "-e", "-t", session], check=True, capture_output=True,
                              text=True).stdout.split("\n")
        cursor = subprocess.run(["tmux", "display-message", "-p", "-t", session, "#{cursor_x},#{cursor_y}"],
                                check=True, capture_output=True, text=True).stdout.strip()
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], check=False)
        if os.path.exists(done):
            os.remove(done)
    rows = plain(rows[:ROWS])
    return "cursor: %s\n%s\n" % (cursor, "\n".join(rows))


# Line drawing characters, which tmux marks with SO ... SI in its capture.
DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b\u2518\u2510\u250c\u2514"
                        "\u253c\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502\u2264\u2265"
                        "\u03c0\u2260\u00a3\u00b7"))


def plain(rows):
    """Captured rows without their colour sequences, line drawing resolved
    (a SO in one row holds on into the next ones), trailing blanks gone."""
    graphics = False
    result = []
    for row in rows:
        out = []
        for ch in re.sub("\x1b\\[[0-9;:]*m", "", row):
            if ch == "\x0e":
                graphics = True
            elif ch == "\x0f":
                graphics = False
            else:
                out.append(DEC_GRAPHICS.get(ch, ch) if graphics else ch)
        result.append("".join(out).rstrip())
    return result


def environment(home):
    env = {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "GIT_AUTHOR_NAME": "Ada Example",
        "GIT_AUTHOR_EMAIL": "ada@example.com",
        "GIT_COMMITTER_NAME": "Ada Example",
        "GIT_COMMITTER_EMAIL": "ada@example.com",
        "LESS": "FRX",
    }
    return env


SAMPLE_C = """#include <stdio.h>

/* A small program to look at in an editor. */
struct point {
\tint x;
\tint y;
};

static int distance(struct point a, struct point b) {
\tint dx = a.x - b.x, dy = a.y - b.y;
\treturn dx * dx + dy * dy;  // squared, no sqrt needed
}

int main(void) {
\tstruct point p = {3, 4}, q = {0, 0};
\tprintf("distance: %d\\n", distance(p, q));
\tconst char *wide = "\u4e2d\u6587 and \U0001F9EA";
\tputs(wide);
\treturn 0;
}
"""


def sample_text():
    lines = []
    for i in range(1, 160):
        if i % 17 == 0:
            lines.append("needle %d: " % i + "a long line that goes on past the edge of the screen " * 3)
        elif i % 11 == 0:
            lines.append("\tindented\twith\ttabs %d \u00e9\u00e8 \u4e2d\u6587" % i)
        else:
            lines.append("line %d of the sample text" % i)
    return "\n".join(lines) + "\n"


CURSES_DEMO = r'''
import curses

def main(screen):
    curses.start_color()
    curses.use_default_colors()
    curses.init_pair(1, curses.COLOR_RED, -1)
    curses.init_pair(2, curses.COLOR_BLACK, curses.COLOR_CYAN)
    curses.init_pair(3, curses.COLOR_YELLOW, curses.COLOR_BLUE)
    screen.box()
    screen.addstr(0, 2, " curses demo ", curses.color_pair(2) | curses.A_BOLD)
    screen.addstr(2, 2, "red text", curses.color_pair(1))
    screen.addstr(3, 2, "reverse", curses.A_REVERSE)
    screen.addstr(4, 2, "wide: \u4e2d\u6587 done")
    log = curses.newwin(10, 40, 6, 4)
    log.scrollok(True)
    log.bkgd(" ", curses.color_pair(3))
    for i in range(25):
        log.addstr("log line %d\n" % i)
        log.refresh()
    screen.hline(17, 1, curses.ACS_HLINE, 78)
    screen.addstr(18, 2, "press a key")
    screen.refresh()
    screen.getch()
    screen.addstr(18, 2, "pressed    ", curses.A_UNDERLINE)
    screen.refresh()
    screen.getch()

curses.wrapper(main)
'''


def record_all(names):
    scratch = tempfile.mkdtemp(prefix="term-record-")
    work = os.path.join(scratch, "work")  # a fixed name, as the prompt shows it
    os.makedirs(work)
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = environment(home)
        with open(os.path.join(work, "sample.c"), "w") as f:
            f.write(SAMPLE_C)
        with open(os.path.join(work, "sample.txt"), "w") as f:
            f.write(sample_text())
        with open(os.path.join(work, "curses_demo.py"), "w") as f:
            f.write(CURSES_DEMO)

        listing = os.path.join(work, "listing")
        os.makedirs(os.path.join(listing, "src", "deep"))
        os.makedirs(os.path.join(listing, "docs"))
        for name in ["README.md", "build.sh", "archive.tar.gz", "photo.png", "\u65e5\u672c\u8a9e.txt",
                     "\U0001F9EA test", "a name with spaces"]:
            open(os.path.join(listing, name), "w").close()
        os.chmod(os.path.join(listing, "build.sh"), 0o755)
        os.symlink("README.md", os.path.join(listing, "link"))
        os.symlink("missing", os.path.join(listing, "broken"))

        repo = os.path.join(work, "repo")
        os.makedirs(repo)

        def git(*args, day=1):
            e = dict(env, GIT_AUTHOR_DATE="2024-03-%02dT12:00:00Z" % day, GIT_COMMITTER_DATE="2024-03-%02dT12:00:00Z" % day)
            subprocess.run(["git", "-c", "init.defaultBranch=main", *args], cwd=repo, env=e, check=True,
                           capture_output=True)

        git("init")
        day = 1
        for i in range(4):
            day += 1
            with open(os.path.join(repo, "file%d" % i), "w") as f:
                f.write("%d\n" % i)
            git("add", ".", day=day)
            git("commit", "-m", "Add file %d" % i, day=day)
        git("checkout", "-b", "feature", day=day)
        for i in range(3):
            day += 1
            with open(os.path.join(repo, "feature%d" % i), "w") as f:
                f.write("%d\n" % i)
            git("add", ".", day=day)
            git("commit", "-m", "Feature step %d: \u00e9l\u00e8ve \u4e2d\u6587" % i, day=day)
        git("checkout", "main", day=day)
        for i in range(2):
            day += 1
            with open(os.path.join(repo, "main%d" % i), "w") as f:
                f.write("%d\n" % i)
            git("add", ".", day=day)
            git("commit", "-m", "Main work %d" % i, day=day)
        day += 1
        git("merge", "--no-ff", "feature", "-m", "Merge branch 'feature'", day=day)
        git("tag", "v1.0", day=day)

        prompt_env = dict(env)
        prompt_env["PS1"] = "\\[\\e]133;A\\a\\]agent@box:\\W\\$ \\[\\e]133;B\\a\\]"
        prompt_env["PROMPT_COMMAND"] = "printf '\\e]133;D;%s\\a' $?"

        programs = {
            "vim": (["vim", "--clean", "sample.c"], [b"jjjj", b"o", b"\tint added = 42; /* \xe4\xb8\xad */", b"\x1b",
                                                   b":set number\r", b"G"], work, env),
            "less": (["less", "sample.txt"], [b" ", b" ", b"/needle\r", b"n", b"q"], work, env),
            # Only a process of its own in the list.
            "top": (["bash", "-c", "sleep 10 & exec top -d 0.5 -p $!"], [], work, env),
            "ls": (["ls", "--color=auto", "-F"], [], listing, env),
            "git_log": (["git", "log", "--graph", "--oneline", "--decorate", "--all", "--color=always"], [b"q"], repo,
                        env),
            "curses": (["python3", os.path.join(work, "curses_demo.py")], [b"x"], work, env),
            "shell_prompt": (["bash", "--noprofile", "--norc", "-i"],
                             [b"echo hello\r", b"printf '\\e[32mgreen\\e[0m wide \xe4\xb8\xad\xe6\x96\x87\\n'\r",
                              b"for i in 1 2 3; do echo line $i; done\r", b"false\r", b"exit\r"], work, prompt_env),
        }
        limits = {"top": 2.2}  # it never goes quiet
        for name in names or programs:
            argv, keys, cwd, e = programs[name]
            raw = run(argv, keys, cwd, e, limit=limits.get(name, 20.0))
            raw_path = os.path.join(HERE, name + ".out")
            with open(raw_path, "wb") as f:
                f.write(raw)
            with open(os.path.join(HERE, name + ".screen"), "w") as f:
                f.write(tmux_screen(raw_path))
            print("%s: %d bytes" % (name, len(raw)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    record_all(sys.argv[1:])
