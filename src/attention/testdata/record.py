#!/usr/bin/env python3
"""Records what the real agent programs write to a terminal, for the
attention rules' table tests, and the transcript files they write meanwhile,
for the usage readers' tests.

Each program runs inside tmux (which answers the terminal queries the
programs send, as a real terminal does) in a pane of a stated size, talking
to the stand-in model service (tests/model_standin) on 127.0.0.1, from a
fresh home. At each situation of the run (a first-run question, a
permission prompt, working, done) it writes two files here:
  <program>-<version>-<situation>-<cols>x<rows>.out
      the raw bytes the program wrote from its start up to that moment;
  <program>-<version>-<situation>-<cols>x<rows>.screen
      what an independent tmux shows after reading the same bytes:
      "cursor: <col>,<row>", then the rows with trailing blanks removed
      (src/term/testdata/record.py's form).
After each run the program's transcript or session files go to
src/usage/testdata/<program>-<version>/, with the home folder's absolute path
(also in the dash-joined form Claude Code names its project folders by)
replaced by /home/ada.

The tests read only these files. Recording again needs tmux, the agent
programs (scripts/setup) and the stand-in (the build's bin/model-standin):

    python3 src/attention/testdata/record.py               # every program
    python3 src/attention/testdata/record.py claude codex  # some of them
                                                    # (claude-hooks: Claude Code's hook payloads;
                                                    # claude-auto: its auto mode's own questions;
                                                    # claude-layer: its question in a layer;
                                                    # claude-blink: its question under a blinking bullet;
                                                    # ask-twice: a script asking one question over two lists)
    python3 src/attention/testdata/record.py --standin build/release/bin/model-standin
    python3 src/attention/testdata/record.py --size 59x22 codex  # one size only

Every program is recorded at 120x40 and 80x24, at 59x22 (the grid of a new
agent node on the canvas), at 50x10 and at 41x9 and 40x9 (the smallest a
node can be, with the bundled font and a wider one). A prompt names the
command the stand-in model runs on a line "run: <command>"; a line "usage
limit" has it answer with the API's usage-limit error. The "-trouble"
recordings show each program turned away by its service at 59x22 and, where
the program draws it there, 40x9: at its usage limit, and unable to reach an
address where nothing listens. "gemini-kept"
records Gemini CLI keeping a pasted task in its composer, the Enter right
after the paste taken for a new line in it (the submit watch's case);
"codex-draft" Codex at its composer with words typed and not sent.
"""
import argparse
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
USAGE_TESTDATA = os.path.join(ROOT, "src", "usage", "testdata")
BIN = os.path.join(ROOT, "build", "agent-programs", "node_modules", ".bin")
# A fixed place, so the screens show the same folder every time; not under
# /tmp, where Codex refuses to make its helper links.
SCRATCH = "/var/tmp/korvale-agent-record"
HOME = os.path.join(SCRATCH, "home")
PROJECT = os.path.join(HOME, "project")
PLACEHOLDER_HOME = "/home/ada"
# Every answer of the stand-in waits this long, so a working screen can be
# caught before it.
ANSWER_DELAY_MS = 2500
# The run whose transcripts src/usage/testdata keeps.
TRANSCRIPT_SIZE = (120, 40)
TMUX = ["tmux", "-L", "korvale-agent-record-%d" % os.getpid(), "-f", "/dev/null"]

sys.path.insert(0, os.path.join(ROOT, "src", "term", "testdata"))
from record import plain  # noqa: E402  (the same screen form as the terminal's fixtures)


def tmux(*args, capture=False):
    result = subprocess.run(TMUX + list(args), check=True, capture_output=True, text=True, timeout=20)
    return result.stdout if capture else None


def live_screen():
    return "\n".join(plain(tmux("capture-pane", "-p", "-t", "agent", capture=True).split("\n")))


def replayed_screen(raw_path, cols, rows):
    """What a fresh tmux shows after reading the bytes in raw_path."""
    done = raw_path + ".done"
    command = "stty raw -echo; cat '%s'; touch '%s'; sleep 30" % (raw_path, done)
    tmux("new-session", "-d", "-s", "replay", "-x", str(cols), "-y", str(rows), command)
    try:
        for _ in range(200):
            if os.path.exists(done):
                break
            time.sleep(0.05)
        time.sleep(0.3)
        lines = tmux("capture-pane", "-p", "-e", "-t", "replay", capture=True).split("\n")
        cursor = tmux("display-message", "-p", "-t", "replay", "#{cursor_x},#{cursor_y}", capture=True).strip()
    finally:
        tmux("kill-session", "-t", "replay")
        if os.path.exists(done):
            os.remove(done)
    return "cursor: %s\n%s\n" % (cursor, "\n".join(plain(lines[:rows])))


class Run:
    """One program in a tmux pane, its output piped to a file."""

    def __init__(self, argv, env, cols, rows, name, cwd=PROJECT):
        self.cols, self.rows, self.name = cols, rows, name
        self.mark = 0
        self.raw = os.path.join(SCRATCH, "%s-%dx%d.raw" % (name, cols, rows))
        if os.path.exists(self.raw):
            os.remove(self.raw)
        # The pane starts held on a read, so the pipe is in place before the
        # program writes its first byte.
        go = os.path.join(SCRATCH, "go")
        if os.path.exists(go):
            os.remove(go)
        words = " ".join("%s=%s" % (k, shq(v)) for k, v in sorted(env.items()))
        program = " ".join(shq(a) for a in argv)
        command = "while [ ! -e %s ]; do sleep 0.05; done; exec env -i %s %s" % (go, words, program)
        tmux("new-session", "-d", "-s", "agent", "-x", str(cols), "-y", str(rows), "-c", cwd, command)
        tmux("pipe-pane", "-o", "-t", "agent", "cat >> %s" % shq(self.raw))
        open(go, "w").close()

    def wait_for(self, *texts, limit=60.0, required=True):
        """Waits until the screen shows one of `texts`, or, on a screen too
        small to show it, until the program has written it since the last
        wait. (Some programs draw only what fits: a prompt whose question or
        footer is cut is waited for by the part a small screen shows.)"""
        text = texts[0]
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                screen = live_screen()
            except subprocess.CalledProcessError:
                with open(self.raw, "rb") as f:
                    raise RuntimeError("%s ended before %r showed; it wrote:\n%s" % (self.name, text, f.read()[-3000:]))
            # The other texts only as written since: they may stand on the
            # screen before as well.
            written = self.written_since_mark()
            if text in screen or any(t in written for t in texts):
                time.sleep(0.6)  # let it finish drawing
                self.settle()
                self.mark = os.path.getsize(self.raw)
                return
            time.sleep(0.1)
        if not required:
            return
        raise RuntimeError("%s: %r did not show; the screen:\n%s" % (self.name, text, live_screen()))

    def written_since_mark(self):
        """The text the program wrote since the last wait, without its
        escape sequences (a word split by a cursor move reads as two)."""
        try:
            with open(self.raw, "rb") as f:
                f.seek(self.mark)
                data = f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""
        data = re.sub("\x1b\\[[0-9;:?<>=]*[ -/]*[@-~]", " ", data)
        data = re.sub("\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)", "", data)
        data = re.sub("\x1b.", "", data)
        return re.sub("[ \t\r\n]+", " ", data)

    def settle(self, quiet=1.5, limit=15.0):
        """Waits until the screen has not changed for `quiet` seconds."""
        deadline = time.monotonic() + limit
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            try:
                now = live_screen()
            except subprocess.CalledProcessError:
                return
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.1)

    def keys(self, *keys):
        tmux("send-keys", "-t", "agent", *keys)

    def type(self, text):
        tmux("send-keys", "-t", "agent", "-l", text)
        # Programs take fast typing for a paste, and an Enter right after a
        # paste for a new line in it.
        time.sleep(1.0)

    def snap(self, program, version, situation):
        base = "%s-%s-%s-%dx%d" % (program, version, situation, self.cols, self.rows)
        out = os.path.join(HERE, base + ".out")
        time.sleep(0.2)
        with open(self.raw, "rb") as f:
            data = f.read()
        with open(out, "wb") as f:
            f.write(data)
        with open(os.path.join(HERE, base + ".screen"), "w") as f:
            f.write(replayed_screen(out, self.cols, self.rows))
        print("%s: %d bytes" % (base, len(data)))

    def end(self):
        # The program may have ended already, and its pane with it.
        subprocess.run(TMUX + ["kill-session", "-t", "agent"], check=False, capture_output=True)
        time.sleep(0.5)


def shq(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


GIT = ["git", "-c", "user.name=Ada Example", "-c", "user.email=ada@example.com", "-c", "init.defaultBranch=main"]


def fresh_home():
    if os.path.exists(SCRATCH):
        shutil.rmtree(SCRATCH)
    os.makedirs(PROJECT)
    with open(os.path.join(PROJECT, "README.md"), "w") as f:
        f.write("A small project for the agents to work in.\n")
    subprocess.run(GIT + ["init", "-q"], cwd=PROJECT, check=True)
    subprocess.run(GIT + ["add", "."], cwd=PROJECT, check=True)
    subprocess.run(GIT + ["commit", "-q", "-m", "Start"], cwd=PROJECT, check=True)


def base_env():
    return {
        "PATH": BIN + ":/usr/local/bin:/usr/bin:/bin",
        "HOME": HOME,
        "TERM": "xterm-256color",
        "COLORTERM": "truecolor",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "SHELL": "/bin/bash",
        "USER": "ada",
        # No updates, telemetry or browsers (tests/agents/agent_programs.cpp
        # lists the same switches for the tests).
        "DISABLE_AUTOUPDATER": "1",
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        "DISABLE_TELEMETRY": "1",
        "DISABLE_ERROR_REPORTING": "1",
        "BROWSER": "/bin/true",
        "NO_UPDATE_NOTIFIER": "1",
        "COPILOT_AUTO_UPDATE": "false",
    }


def copy_transcripts(program_dir, sources):
    """Copies the files found under each of `sources` (folders in the home)
    into src/usage/testdata/<program_dir>/, home paths replaced."""
    target = os.path.join(USAGE_TESTDATA, program_dir)
    if os.path.exists(target):
        shutil.rmtree(target)
    dashed = HOME.replace("/", "-")
    for source in sources:
        top = os.path.join(HOME, source)
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                # Locks say only that the program ran.
                if name.endswith((".lock", ".hold")):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, HOME).replace(dashed, PLACEHOLDER_HOME.replace("/", "-"))
                with open(path, "rb") as f:
                    data = f.read()
                data = data.replace(HOME.encode(), PLACEHOLDER_HOME.encode())
                data = data.replace(dashed.encode(), PLACEHOLDER_HOME.replace("/", "-").encode())
                out = os.path.join(target, relative)
                os.makedirs(os.path.dirname(out), exist_ok=True)
                with open(out, "wb") as f:
                    f.write(data)
                print("  %s" % os.path.relpath(out, ROOT))


# --- the programs ------------------------------------------------------------

def claude(base_url, version, sizes):
    exe = os.path.join(BIN, "claude")
    for cols, rows in sizes:
        # A new user with a token for another endpoint: the theme picker, the
        # security notes, the folder trust question, then a prompt that runs
        # a command after asking (manual mode), working, done.
        fresh_home()
        env = dict(base_env(), ANTHROPIC_BASE_URL=base_url, ANTHROPIC_AUTH_TOKEN="standin-token")
        run = Run([exe], env, cols, rows, "claude")
        run.wait_for("Dark mode", "enter to continue")
        run.snap("claude", version, "theme-picker")
        run.keys("Enter")
        run.wait_for("Press Enter to continue")
        run.snap("claude", version, "security-notes")
        run.keys("Enter")
        run.wait_for("Trust this folder?", "enter to confirm")
        run.snap("claude", version, "trust-folder")
        run.keys("Down")
        time.sleep(0.3)
        run.keys("Enter")
        # The smallest node cuts the footer that names the mode: the prompt
        # is up once the screen settles.
        run.wait_for("shift+tab", limit=20.0, required=False)
        run.snap("claude", version, "ready")
        run.keys("BTab")  # from auto mode, Claude Code's default, to manual
        # A small screen cuts the footer that names the mode.
        run.wait_for("manual mode", limit=5.0, required=False)
        run.type("Please make the file.\nrun: touch made-by-claude.txt")
        run.keys("Enter")
        time.sleep(1.0)
        run.snap("claude", version, "working")
        run.wait_for("Do you want to proceed?", "tab to amend")
        run.snap("claude", version, "permission")
        run.keys("Enter")
        run.wait_for("The command finished")
        run.snap("claude", version, "done")
        run.end()
        if (cols, rows) == TRANSCRIPT_SIZE:
            copy_transcripts("claude-" + version, [".claude/projects"])

        # A key in the environment and onboarding done: the folder trust
        # question, then "Do you want to use this API key?".
        fresh_home()
        with open(os.path.join(HOME, ".claude.json"), "w") as f:
            json.dump({"hasCompletedOnboarding": True}, f)
        env = dict(base_env(), ANTHROPIC_BASE_URL=base_url, ANTHROPIC_API_KEY="sk-ant-standin-0123456789abcdefghij")
        run = Run([exe], env, cols, rows, "claude")
        run.wait_for("Trust this folder?", "enter to confirm")
        run.keys("Down")
        time.sleep(0.3)
        run.keys("Enter")
        run.wait_for("Do you want to use this API key?", "enter to confirm")
        run.snap("claude", version, "api-key")
        run.end()

        # A key in the environment on a new home: the first run checks its
        # connection to the maker's own service, which no test machine
        # reaches, and stops there.
        fresh_home()
        run = Run([exe], env, cols, rows, "claude")
        run.wait_for("Unable to connect")
        run.snap("claude", version, "unable-to-connect")
        run.end()


def claude_key_env(base_url, project=PROJECT):
    """Claude Code on an API key, past its first-start questions (in
    `project` too): the home's ~/.claude.json written, the environment to
    run it in returned."""
    key = "sk-ant-standin-0123456789abcdefghij"
    with open(os.path.join(HOME, ".claude.json"), "w") as f:
        json.dump({"hasCompletedOnboarding": True, "theme": "dark",
                   "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
                   "projects": {project: {"hasTrustDialogAccepted": True}}}, f)
    return dict(base_env(), ANTHROPIC_BASE_URL=base_url, ANTHROPIC_API_KEY=key)


def claude_auto(base_url, version, sizes):
    """Claude Code in auto mode, its default, with a command its action check
    must see: the stand-in does not run that check, so Claude Code shows its
    notice, then asks "Do you want to proceed?" with "No" chosen."""
    exe = os.path.join(BIN, "claude")
    for cols, rows in sizes:
        fresh_home()
        run = Run([exe], claude_key_env(base_url), cols, rows, "claude")
        run.wait_for("auto mode on", limit=20.0, required=False)
        run.type("Please fetch the page.\nrun: curl -s http://127.0.0.1:9/ -o page.html")
        run.keys("Enter")
        run.wait_for("enter to stay in auto mode", "Auto mode can't check actions", "or sooner.")
        run.snap("claude", version, "auto-mode-notice")
        run.keys("Enter")
        run.wait_for("Do you want to proceed?", "tab to amend")
        run.snap("claude", version, "auto-mode-permission")
        run.keys("Down")
        time.sleep(0.3)
        run.keys("Enter")
        run.wait_for("The command finished")
        run.end()


def claude_hooks(base_url, version, sizes):
    """The payloads Claude Code hands its command hooks in one session that
    asks before running a command: claude-<version>-hooks.jsonl, one line per
    hook call (home paths replaced)."""
    exe = os.path.join(BIN, "claude")
    cols, rows = sizes[0]
    fresh_home()
    log = os.path.join(SCRATCH, "hooks.jsonl")
    events = ["SessionStart", "UserPromptSubmit", "PreToolUse", "PermissionRequest", "Notification", "PostToolUse",
              "Stop", "SubagentStop", "PreCompact", "SessionEnd"]
    hook = [{"matcher": "*", "hooks": [{"type": "command", "command": "(cat; echo) >> %s" % log}]}]
    os.makedirs(os.path.join(HOME, ".claude"))
    with open(os.path.join(HOME, ".claude", "settings.json"), "w") as f:
        json.dump({"hooks": {e: hook for e in events}}, f)
    run = Run([exe], claude_key_env(base_url), cols, rows, "claude")
    run.wait_for("shift+tab")
    run.keys("BTab")
    run.wait_for("manual mode")
    run.type("run: touch hooked.txt")
    run.keys("Enter")
    run.wait_for("Do you want to proceed?")
    # The Notification hook comes seconds after the prompt shows: wait for
    # it before answering.
    shown = time.monotonic()
    while time.monotonic() - shown < 30:
        with open(log) as f:
            if '"Notification"' in f.read():
                break
        time.sleep(0.1)
    print("the Notification hook came %.1f s after the permission prompt showed" % (time.monotonic() - shown))
    run.keys("Enter")
    run.wait_for("The command finished")
    run.keys("C-c")
    time.sleep(0.5)
    run.keys("C-c")
    time.sleep(2)
    run.end()
    with open(log) as f:
        lines = [line for line in f.read().split("\n") if line.strip()]
    dashed = HOME.replace("/", "-")
    text = "\n".join(lines) + "\n"
    text = text.replace(HOME, PLACEHOLDER_HOME).replace(dashed, PLACEHOLDER_HOME.replace("/", "-"))
    with open(os.path.join(HERE, "claude-%s-hooks.jsonl" % version), "w") as f:
        f.write(text)
    print("claude-%s-hooks.jsonl: %d hook calls" % (version, len(lines)))


def codex_config(base_url):
    return """model = "gpt-5.5"
model_provider = "standin"
check_for_update_on_startup = false

[analytics]
enabled = false

[features]
plugins = false

[model_providers.standin]
name = "Stand-in"
base_url = "%s/v1"
env_key = "STANDIN_API_KEY"
wire_api = "responses"
""" % base_url


def codex_home(config):
    """A fresh home with Codex's configuration; the environment to run it in."""
    fresh_home()
    os.makedirs(os.path.join(HOME, ".codex"))
    with open(os.path.join(HOME, ".codex", "config.toml"), "w") as f:
        f.write(config)
    return dict(base_env(), STANDIN_API_KEY="standin-key")


def codex(base_url, version, sizes):
    exe = os.path.join(BIN, "codex")
    for cols, rows in sizes:
        env = codex_home(codex_config(base_url))
        # Without --no-daemon Codex serves its terminal from a background
        # server that outlives it, and whose socket, left behind when its
        # home is gone, stops the next start with "app server did not become
        # ready".
        run = Run([exe, "--no-daemon"], env, cols, rows, "codex")
        run.wait_for("Trust this folder?")
        run.snap("codex", version, "trust-folder")
        run.keys("Enter")
        run.wait_for("Use existing model")
        run.snap("codex", version, "model-migration")
        run.keys("Down")
        time.sleep(0.3)
        run.keys("Enter")
        run.wait_for("Ask Codex to do anything")
        run.snap("codex", version, "ready")
        # Codex 0.177.3 knows only the approval policies "on-request" and
        # "never": it asks when the model wants a command run outside its
        # sandbox, which "run unsandboxed:" makes the stand-in do.
        run.type("run unsandboxed: touch made-by-codex.txt")
        run.keys("Enter")
        time.sleep(1.0)
        run.snap("codex", version, "working")
        run.wait_for("Would you like to run")
        run.snap("codex", version, "approval")
        run.keys("Enter")
        run.wait_for("The command finished")
        run.snap("codex", version, "done")
        run.end()
        if (cols, rows) == TRANSCRIPT_SIZE:
            copy_transcripts("codex-" + version, [".codex/sessions"])


def gemini_home():
    """A fresh home whose Gemini CLI signs in with a key and checks for no
    updates."""
    fresh_home()
    os.makedirs(os.path.join(HOME, ".gemini"))
    with open(os.path.join(HOME, ".gemini", "settings.json"), "w") as f:
        json.dump({"security": {"auth": {"selectedType": "gemini-api-key"}},
                   "general": {"disableAutoUpdate": True, "disableUpdateNag": True},
                   "privacy": {"usageStatisticsEnabled": False}}, f)


def copilot_env(base_url):
    """Copilot CLI on the stand-in, kept from GitHub."""
    return dict(base_env(), COPILOT_PROVIDER_BASE_URL=base_url + "/v1", COPILOT_PROVIDER_TYPE="openai",
                COPILOT_PROVIDER_WIRE_API="responses", COPILOT_PROVIDER_API_KEY="standin-key",
                COPILOT_MODEL="gpt-5.5", COPILOT_OFFLINE="true")


def gemini(base_url, version, sizes):
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        gemini_home()
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_API_KEY="standin-key")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("Do you trust the files in this folder?", "Trust folder (project)")
        run.snap("gemini", version, "trust-folder")
        run.keys("Enter")  # "Trust folder (project)": Gemini CLI restarts itself
        run.wait_for("Type your message")
        run.snap("gemini", version, "ready")
        run.type("run: touch made-by-gemini.txt")
        run.keys("Enter")
        time.sleep(1.0)
        run.snap("gemini", version, "working")
        run.wait_for("Allow execution")
        run.snap("gemini", version, "approval")
        run.keys("Enter")
        run.wait_for("The command finished")
        run.snap("gemini", version, "done")
        run.end()
        if (cols, rows) == TRANSCRIPT_SIZE:
            copy_transcripts("gemini-" + version, [".gemini/tmp"])


def gemini_restart(base_url, version, sizes):
    """Gemini CLI right after its trust question was answered, restarting
    itself: on a small screen its words come under the hint the question
    left below its box ("trust-restarting"), and last only a moment, so they
    are taken as soon as they show."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        gemini_home()
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_API_KEY="standin-key")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("Do you trust the files in this folder?", "Trust folder (project)")
        run.keys("Enter")
        deadline = time.monotonic() + 20
        while "restarting" not in live_screen():
            if time.monotonic() > deadline:
                raise RuntimeError("gemini did not say it restarts; the screen:\n%s" % live_screen())
            time.sleep(0.05)
        run.snap("gemini", version, "trust-restarting")
        run.end()


def gemini_api_key(base_url, version, sizes):
    """Gemini CLI with no key at all: its sign-in choice, then, with "Use
    Gemini API Key" chosen, the entry for the key."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        fresh_home()
        os.makedirs(os.path.join(HOME, ".gemini"))
        with open(os.path.join(HOME, ".gemini", "settings.json"), "w") as f:
            json.dump({"general": {"disableAutoUpdate": True, "disableUpdateNag": True},
                       "privacy": {"usageStatisticsEnabled": False}}, f)
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_CLI_TRUST_WORKSPACE="true")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("How would you like to authenticate", "tos-privacy", "Terms of Services")
        run.keys("Down")
        time.sleep(0.3)
        run.keys("Enter")
        run.wait_for("Paste your API key here")
        run.snap("gemini", version, "api-key-entry")
        run.end()


def gemini_api_key_filled(base_url, version, sizes):
    """Gemini CLI with a key in its environment (GEMINI_API_KEY) but no
    sign-in chosen: "Use Gemini API Key", which it marks first, taken, the
    entry for the key, the key already in its field."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        fresh_home()
        os.makedirs(os.path.join(HOME, ".gemini"))
        with open(os.path.join(HOME, ".gemini", "settings.json"), "w") as f:
            json.dump({"general": {"disableAutoUpdate": True, "disableUpdateNag": True},
                       "privacy": {"usageStatisticsEnabled": False}}, f)
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_CLI_TRUST_WORKSPACE="true",
                   GEMINI_API_KEY="standin-key-0123456789")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("How would you like to authenticate", "tos-privacy", "Terms of Services")
        run.keys("Enter")  # the key in the environment has "Use Gemini API Key" chosen
        run.wait_for("Ctrl+C to clear", "clear stored key")
        run.snap("gemini", version, "api-key-filled")
        run.end()


def gemini_signed_out(base_url, cols, rows):
    """Gemini CLI with no key at all, at its sign-in choice once its terms
    notice has drawn under it."""
    fresh_home()
    os.makedirs(os.path.join(HOME, ".gemini"))
    with open(os.path.join(HOME, ".gemini", "settings.json"), "w") as f:
        json.dump({"general": {"disableAutoUpdate": True, "disableUpdateNag": True},
                   "privacy": {"usageStatisticsEnabled": False}}, f)
    env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_CLI_TRUST_WORKSPACE="true")
    run = Run([os.path.join(BIN, "gemini")], env, cols, rows, "gemini")
    run.wait_for("How would you like to authenticate", "tos-privacy", "Terms of Services")
    run.settle(quiet=3.0)
    return run


def gemini_sign_in(base_url, version, sizes):
    """Gemini CLI with no key at all, at its sign-in choice (on a small
    screen the choice's question then stands above the top)."""
    for cols, rows in sizes:
        run = gemini_signed_out(base_url, cols, rows)
        run.snap("gemini", version, "sign-in")
        run.end()


def gemini_sign_in_failed(base_url, version, sizes):
    """Gemini CLI with no key at all, its sign-in choice answered with one
    that fails at once (Vertex AI, with nothing set for it): the choice
    stands, saying why."""
    for cols, rows in sizes:
        run = gemini_signed_out(base_url, cols, rows)
        for key in ("Down", "Down"):
            run.keys(key)
            time.sleep(0.3)
        run.keys("Enter")
        time.sleep(1.0)
        run.settle(quiet=3.0)
        run.snap("gemini", version, "sign-in-failed")
        run.end()


def copilot(base_url, version, sizes):
    exe = os.path.join(BIN, "copilot")
    for cols, rows in sizes:
        fresh_home()
        env = copilot_env(base_url)
        run = Run([exe], env, cols, rows, "copilot")
        run.wait_for("Do you trust the files in this folder?", "to navigate")
        run.snap("copilot", version, "trust-folder")
        run.keys("Down")  # "Yes, and remember this folder for future sessions"
        time.sleep(0.3)
        run.keys("Enter")
        run.wait_for("Manual Approval")
        run.snap("copilot", version, "ready")
        run.type("run: touch made-by-copilot.txt")
        run.keys("Enter")
        time.sleep(1.0)
        run.snap("copilot", version, "working")
        run.wait_for("Do you want to run this command?", "to navigate")
        run.snap("copilot", version, "approval")
        run.keys("Enter")
        # The smallest node shows only the composer: its answer is drawn
        # nowhere.
        run.wait_for("The command finished", limit=30.0 if rows > 9 else 10.0, required=rows > 9)
        run.snap("copilot", version, "done")
        run.end()
        if (cols, rows) == TRANSCRIPT_SIZE:
            copy_transcripts("copilot-" + version, [".copilot/session-state"])


def deny(run, options):
    """Answers the question on the screen with its last option, the one
    that declines, as the desktop's Deny picks it: the cursor moved down
    from the first option, then Enter."""
    for _ in range(options - 1):
        run.keys("Down")
        time.sleep(0.3)
    run.keys("Enter")


def claude_manual(base_url, cols, rows, project=PROJECT):
    """Claude Code on an API key, past its first-start questions, switched
    from its default auto mode to manual mode, at its prompt in `project`."""
    run = Run([os.path.join(BIN, "claude")], claude_key_env(base_url, project), cols, rows, "claude", cwd=project)
    run.wait_for("auto mode on", limit=20.0, required=False)
    run.keys("BTab")
    run.wait_for("manual mode", limit=5.0, required=False)
    return run


def claude_deny(base_url, version, sizes):
    """Claude Code in manual mode asking before a command, answered No: it
    stops its turn and waits at its prompt."""
    for cols, rows in sizes:
        fresh_home()
        run = claude_manual(base_url, cols, rows)
        run.type("run: touch denied-by-user.txt")
        run.keys("Enter")
        run.wait_for("Do you want to proceed?", "tab to amend")
        deny(run, 4)
        run.wait_for("Interrupted")
        run.snap("claude", version, "denied")
        run.end()


def claude_blink(base_url, version, sizes):
    """Claude Code in manual mode asking before a command while the bullet
    of its tool call above the question blinks: the question with the bullet
    drawn ("permission-blink-on") and not ("permission-blink-off")."""
    for cols, rows in sizes:
        fresh_home()
        run = claude_manual(base_url, cols, rows)
        run.type("run: touch blinking.txt")
        run.keys("Enter")
        run.wait_for("Do you want to proceed?", "tab to amend")
        for situation, drawn in (("permission-blink-on", True), ("permission-blink-off", False)):
            deadline = time.monotonic() + 20.0
            while time.monotonic() < deadline:
                # The bullet stands first on the tool call's line.
                bullets = [line for line in live_screen().split("\n") if "touch blinking.txt" in line or "Bash(" in line]
                if bullets and bullets[0].lstrip().startswith("\u25cf") == drawn:
                    break
                time.sleep(0.05)
            run.snap("claude", version, situation)
        run.end()


# A program of our own that asks "Do you want to proceed?" over one list,
# lets it time out, clears the screen and asks the same words over another:
# what a person reads as two questions.
ASK_TWICE = os.path.join(HERE, "ask-twice.sh")


def ask_twice(base_url, version, sizes):
    for cols, rows in sizes:
        fresh_home()
        run = Run(["/bin/sh", ASK_TWICE], base_env(), cols, rows, "asker")
        run.wait_for("migrate staging")
        run.snap("asker", version, "staging")
        run.wait_for("migrate production")
        run.snap("asker", version, "production")
        run.end()


# A layer's checkout, where Korvale makes it for a canvas in the home
# ("<state>/worktrees/<workspace>/<canvas>/checkouts/<layer>"): Claude Code
# names the folder in its question's second option, which its long path
# wraps over several lines. (A path much longer than this one it offers no
# such option for.)
LAYER_CHECKOUT = (".local/share/korvale/worktrees/5b0f3c1e-8d2a-4f6b-9c7e-1a2b3c4d5e6f/"
                  "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b/checkouts/fix-login")


def claude_layer(base_url, version, sizes):
    """Claude Code in manual mode in a layer's checkout (a git worktree of
    the project), asking before a command: "Do you want to proceed?", its
    second option naming the checkout's long path."""
    for cols, rows in sizes:
        fresh_home()
        checkout = os.path.join(HOME, LAYER_CHECKOUT)
        os.makedirs(os.path.dirname(checkout))
        subprocess.run(GIT + ["worktree", "add", "-q", "-b", "korvale/fix-login", checkout], cwd=PROJECT, check=True)
        run = claude_manual(base_url, cols, rows, checkout)
        run.type("run: touch made-in-layer.txt")
        run.keys("Enter")
        run.wait_for("Do you want to proceed?", "tab to amend")
        run.snap("claude", version, "layer-permission")
        run.end()


def codex_trusted_config(base_url):
    """Codex's configuration with the project trusted and the model notice
    seen: it starts at its composer."""
    return codex_config(base_url) + """
[projects."%s"]
trust_level = "trusted"

[notice.model_migrations]
"gpt-5.5" = "gpt-6-sol"

[tui]
screen_reader_detection_done = true
""" % PROJECT


def codex_more(base_url, version, sizes):
    """Codex asking before a command, answered No; then its usage-limit
    notice, which the stand-in gives for a prompt that reads "usage limit"."""
    exe = os.path.join(BIN, "codex")
    for cols, rows in sizes:
        env = codex_home(codex_trusted_config(base_url))
        run = Run([exe, "--no-daemon"], env, cols, rows, "codex")
        run.wait_for("Ask Codex to do anything")
        run.type("run unsandboxed: touch denied-by-user.txt")
        run.keys("Enter")
        run.wait_for("Would you like to run")
        deny(run, 3)
        run.wait_for("Ask Codex to do anything")
        run.snap("codex", version, "denied")
        run.type("usage limit")
        run.keys("Enter")
        run.wait_for("usage limit", limit=120.0)
        run.snap("codex", version, "usage-limit")
        run.end()


def codex_draft(base_url, version, sizes):
    """Codex at its composer with words typed into it and not sent yet (a
    draft): its prompt all the same."""
    exe = os.path.join(BIN, "codex")
    for cols, rows in sizes:
        env = codex_home(codex_trusted_config(base_url))
        run = Run([exe, "--no-daemon"], env, cols, rows, "codex")
        run.wait_for("Ask Codex to do anything")
        run.type("Look at the flaky test")
        run.wait_for("flaky test")
        run.snap("codex", version, "draft")
        run.end()


def gemini_deny(base_url, version, sizes):
    """Gemini CLI asking before a command, answered No."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        gemini_home()
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_API_KEY="standin-key",
                   GEMINI_CLI_TRUST_WORKSPACE="true")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("Type your message")
        run.type("run: touch denied-by-user.txt")
        run.keys("Enter")
        run.wait_for("Allow execution")
        deny(run, 3)
        run.wait_for("Type your message")
        run.snap("gemini", version, "denied")
        run.end()


# A task as the bridge types it in (six lines: Gemini CLI shows it as a
# placeholder), and a short one it shows as written.
KEPT_TASK = ("[korvale] Task t-1 from Desk:\n\nrun: touch kept-by-gemini.txt\n\nWhen finished, report back "
             "with: korvale result t-1 <summary>\nOnly `korvale result` completes this task.")
KEPT_SHORT = "Please look at the flaky test in ci.yml and fix what makes it flaky\nrun: touch kept-short.txt"


def paste_then_enter_at_once(run, text):
    """Pastes `text` (bracketed, as the program asked) and presses Enter in
    one go, as a loaded machine delivers a pasted task and its Enter: Gemini
    CLI takes the Enter for a new line in the paste and keeps the task in its
    composer."""
    tmux("set-buffer", "-b", "task", "--", text)
    tmux("paste-buffer", "-p", "-b", "task", "-t", "agent", ";", "send-keys", "-t", "agent", "Enter")


def gemini_kept(base_url, version, sizes):
    """Gemini CLI keeping a submitted task in its composer: a pasted task
    of six lines ("kept-paste", its placeholder and the empty line its
    Enter made) and a short one ("kept-text", as written, wrapped on small
    screens). One more Enter, as the submit watch sends it, starts the turn."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        for situation, text in (("kept-paste", KEPT_TASK), ("kept-text", KEPT_SHORT)):
            gemini_home()
            env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_API_KEY="standin-key",
                       GEMINI_CLI_TRUST_WORKSPACE="true")
            run = Run([exe], env, cols, rows, "gemini")
            run.wait_for("Type your message")
            paste_then_enter_at_once(run, text)
            run.wait_for("[Pasted Text: 6 lines]" if situation == "kept-paste" else "kept-short.txt", limit=20.0,
                         required=False)
            run.settle()
            if "Thinking" in live_screen() or "Allow execution" in live_screen():
                raise RuntimeError("gemini took the task at once; the screen:\n%s" % live_screen())
            run.snap("gemini", version, situation)
            run.keys("Enter")
            run.wait_for("Allow execution")
            run.end()


def copilot_deny(base_url, version, sizes):
    """Copilot CLI asking before a command, answered No: its last option is
    a field for what to do instead, which Enter does not take empty; Esc
    declines, as the option says."""
    exe = os.path.join(BIN, "copilot")
    for cols, rows in sizes:
        fresh_home()
        os.makedirs(os.path.join(HOME, ".copilot"))
        with open(os.path.join(HOME, ".copilot", "config.json"), "w") as f:
            json.dump({"trustedFolders": [PROJECT]}, f)
        env = copilot_env(base_url)
        run = Run([exe], env, cols, rows, "copilot")
        run.wait_for("Manual Approval")
        run.type("run: touch denied-by-user.txt")
        run.keys("Enter")
        run.wait_for("Do you want to run this command?", "to navigate")
        run.keys("Escape")
        run.wait_for("Operation cancelled by user", limit=20.0, required=False)
        run.snap("copilot", version, "denied")
        run.end()


# An address where nothing listens: the programs' calls are refused.
CLOSED_PORT_URL = "http://127.0.0.1:9"


def claude_trouble(base_url, version, sizes):
    """Claude Code when its service turns it away: over its usage limit
    (the stand-in's 429 for a prompt that reads "usage limit"), which it
    retries; unable to reach its endpoint (a closed port), which it retries
    too; and in auto mode its notice answered with Esc, which stops its turn
    ("auto-mode-denied")."""
    exe = os.path.join(BIN, "claude")
    for cols, rows in sizes:
        fresh_home()
        run = Run([exe], claude_key_env(base_url), cols, rows, "claude")
        run.wait_for("auto mode on", limit=20.0, required=False)
        run.type("usage limit")
        run.keys("Enter")
        run.wait_for("Rate limited", limit=60.0)
        run.snap("claude", version, "usage-limit")
        run.end()

        fresh_home()
        run = Run([exe], claude_key_env(CLOSED_PORT_URL), cols, rows, "claude")
        run.wait_for("auto mode on", limit=20.0, required=False)
        run.type("hello")
        run.keys("Enter")
        run.wait_for("attempt 3/", limit=60.0)
        run.snap("claude", version, "unreachable")
        run.end()

        fresh_home()
        run = Run([exe], claude_key_env(base_url), cols, rows, "claude")
        run.wait_for("auto mode on", limit=20.0, required=False)
        run.type("Please fetch the page.\nrun: curl -s http://127.0.0.1:9/ -o page.html")
        run.keys("Enter")
        run.wait_for("enter to stay in auto mode", "Auto mode can't check actions", "or sooner.")
        run.keys("Escape")
        run.wait_for("Interrupted", limit=20.0)
        run.snap("claude", version, "auto-mode-denied")
        run.end()


def codex_trouble(base_url, version, sizes):
    """Codex unable to reach its provider (a closed port): it reconnects."""
    exe = os.path.join(BIN, "codex")
    for cols, rows in sizes:
        env = codex_home(codex_trusted_config(CLOSED_PORT_URL))
        run = Run([exe, "--no-daemon"], env, cols, rows, "codex")
        run.wait_for("Ask Codex to do anything")
        run.type("hello")
        run.keys("Enter")
        run.wait_for("Reconnecting", limit=60.0)
        run.snap("codex", version, "unreachable")
        run.end()


def gemini_trouble(base_url, version, sizes):
    """Gemini CLI over its quota (the stand-in's 429): it waits and retries."""
    exe = os.path.join(BIN, "gemini")
    for cols, rows in sizes:
        gemini_home()
        env = dict(base_env(), GOOGLE_GEMINI_BASE_URL=base_url, GEMINI_API_KEY="standin-key",
                   GEMINI_CLI_TRUST_WORKSPACE="true")
        run = Run([exe], env, cols, rows, "gemini")
        run.wait_for("Type your message")
        run.type("usage limit")
        run.keys("Enter")
        run.wait_for("Rate limit reached", limit=60.0)
        run.snap("gemini", version, "usage-limit")
        run.end()


def copilot_trouble(base_url, version, sizes):
    """Copilot CLI over its usage limit (the stand-in's 429), which it gives
    up on after its retries; and unable to reach its provider (a closed
    port), while it retries."""
    exe = os.path.join(BIN, "copilot")
    for cols, rows in sizes:
        for situation, url, prompt, shows in (("usage-limit", base_url, "usage limit", "usage limit has been reached"),
                                              ("unreachable", CLOSED_PORT_URL, "hello", "Retrying")):
            fresh_home()
            os.makedirs(os.path.join(HOME, ".copilot"))
            with open(os.path.join(HOME, ".copilot", "config.json"), "w") as f:
                json.dump({"trustedFolders": [PROJECT]}, f)
            run = Run([exe], copilot_env(url), cols, rows, "copilot")
            run.wait_for("Manual Approval", "/ commands", limit=60.0)
            run.type(prompt)
            run.keys("Enter")
            run.wait_for(shows, limit=120.0)
            run.snap("copilot", version, situation)
            run.end()


# The sizes every program is recorded at: the classic ones, a new agent
# node's grid (480 x 456 units at the mono font's 7.8-unit cells), a small
# node's and the smallest node's (336 x 216, 41 x 9 with the bundled font
# and 40 x 9 with a wider one).
ALL_SIZES = [(120, 40), (80, 24), (59, 22), (50, 10), (41, 9), (40, 9)]
# A service that turns a program away, at a new node's size and the
# smallest.
TROUBLE_SIZES = [(59, 22), (40, 9)]

PROGRAMS = {
    "claude": (claude, "2.1.358", ALL_SIZES),
    "claude-auto": (claude_auto, "2.1.358", ALL_SIZES),
    "claude-deny": (claude_deny, "2.1.358", ALL_SIZES),
    "claude-layer": (claude_layer, "2.1.358", ALL_SIZES),
    "claude-blink": (claude_blink, "2.1.358", [(59, 22), (40, 9)]),
    "ask-twice": (ask_twice, "1", [(59, 22), (40, 9)]),
    "claude-hooks": (claude_hooks, "2.1.358", [(120, 40)]),
    "codex": (codex, "0.177.3", ALL_SIZES),
    "codex-more": (codex_more, "0.177.3", ALL_SIZES),
    "codex-draft": (codex_draft, "0.177.3", [(59, 22), (40, 9)]),
    "gemini": (gemini, "0.72.0", ALL_SIZES),
    "gemini-api-key": (gemini_api_key, "0.72.0", ALL_SIZES),
    "gemini-api-key-filled": (gemini_api_key_filled, "0.72.0", ALL_SIZES),
    "gemini-restart": (gemini_restart, "0.72.0", [(50, 10), (41, 9), (40, 9)]),
    # Recorded by hand at 120x40 and 80x24 (README.md).
    "gemini-sign-in": (gemini_sign_in, "0.72.0", [(59, 22), (50, 10), (41, 9), (40, 9)]),
    "gemini-sign-in-failed": (gemini_sign_in_failed, "0.72.0", [(59, 22), (40, 9)]),
    "gemini-deny": (gemini_deny, "0.72.0", ALL_SIZES),
    "gemini-kept": (gemini_kept, "0.72.0", ALL_SIZES),
    "copilot": (copilot, "1.0.102", ALL_SIZES),
    "copilot-deny": (copilot_deny, "1.0.102", ALL_SIZES),
    "claude-trouble": (claude_trouble, "2.1.358", TROUBLE_SIZES),
    "codex-trouble": (codex_trouble, "0.177.3", TROUBLE_SIZES),
    # The smallest node shows none of their work: their composer fills it.
    "gemini-trouble": (gemini_trouble, "0.72.0", [(59, 22)]),
    "copilot-trouble": (copilot_trouble, "1.0.102", [(59, 22)]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--standin", default=os.path.join(ROOT, "build", "debug", "bin", "model-standin"))
    parser.add_argument("--size", action="append", default=[], help="COLSxROWS; every size when none is given")
    parser.add_argument("programs", nargs="*", help=", ".join(PROGRAMS))
    args = parser.parse_args()
    unknown = [p for p in args.programs if p not in PROGRAMS]
    if unknown:
        parser.error("no such program: " + ", ".join(unknown))
    only = [tuple(int(n) for n in size.split("x")) for size in args.size]
    # One recording at a time: they share the scratch folder.
    lock = open(SCRATCH + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    log_path = "/var/tmp/korvale-agent-record-standin-%d.log" % os.getpid()
    with open(log_path, "w") as log:
        standin = subprocess.Popen([args.standin, "--delay-ms", str(ANSWER_DELAY_MS)], stdout=log)
    try:
        base_url = ""
        for _ in range(100):
            with open(log_path) as log:
                base_url = log.readline().strip()
            if base_url:
                break
            time.sleep(0.05)
        for name in args.programs or list(PROGRAMS):
            record, version, sizes = PROGRAMS[name]
            if only:
                sizes = [size for size in sizes if size in only]
            if sizes:
                record(base_url, version, sizes)
    finally:
        standin.terminate()
        standin.wait()
        subprocess.run(TMUX + ["kill-server"], check=False, capture_output=True)
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.remove(log_path)


if __name__ == "__main__":
    main()
