"""Kill test: nothing typed is lost to a kill -9 at any moment.

The real program runs on a private Xvfb against the stand-in. A scripted writer types random
edits into the open note through the program's test driver (Chinese, emoji, line breaks,
backspaces, title changes) while autosaves run, and the program is killed with SIGKILL at a
random moment. The program is started again on the same state folder and signed in; the draft
it offers ("发现未保存的内容，是否恢复？", answered Yes) or, when none differs from the service,
the note as the service holds it must equal the editor's text and title as they stood at some
moment within the last 500 ms before the kill. Prints how many trials of how many recovered,
and where a trial's time went (program start, sign-in, recovery, typing).

Each run has its own X server, stand-in and home folder, so several runs with their own seeds
may share the machine: the test suite splits the trials into such shards.

    python3 tests/e2e/test_kill_recovery.py --program build/dev/src/gui/nivra --out DIR
"""

import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nivra_session as ns  # noqa: E402
from nivra_session import Failure, Session, wait_for  # noqa: E402

RECOVER_QUESTION = "发现未保存的内容，是否恢复？"
# Questions about the note changing elsewhere since the draft's base, and the answer that keeps
# the draft's text (the writer's own words) in the editor.
ELSEWHERE_ANSWERS = {
    "这份草稿写成之后，笔记在别处被修改过。": "恢复草稿（别处的修改将被覆盖）",
    "服务器上的内容已被修改": "用本机内容覆盖",
}
WINDOW_MS = 500
PIECES = ["写", "作", "不", "丢", "字", "测试", "中文", "😀", "🎉", "abc", " ", "x", "\n"]


class Writer:
    """The editor's text and title as the scripted writer's keys leave them, with the moment
    each version came to be."""

    def __init__(self, program, text, title, rng):
        self.program, self.text, self.title, self.rng = program, text, title, rng
        self.versions = [(time.monotonic(), text, title)]

    def act(self):
        roll = self.rng.random()
        started = time.monotonic()
        if roll < 0.70:
            piece = "".join(self.rng.choice(PIECES) for _ in range(self.rng.randint(1, 4)))
            self.program.command("edit-type " + json.dumps(piece), "edit-type")
            self.text += piece
        elif roll < 0.90:
            count = self.rng.randint(1, 3)
            self.program.command("edit-key backspace %d" % count, "edit-key")
            # Scintilla deletes one character (one code point here) per key.
            self.text = self.text[:max(0, len(self.text) - count)]
        else:
            title = "标题 %s%d" % (self.rng.choice(["甲", "乙", "😀", "x"]), self.rng.randint(0, 99))
            self.program.command("edit-title " + json.dumps(title), "edit-title")
            self.title = title
        # The version came to be at some moment between the command and its answer; the
        # earlier bound is kept, so a version counts as standing from the command on.
        self.versions.append((started, self.text, self.title))

    def stood_within(self, killed, text, title):
        """Whether the version stood at some moment of the last WINDOW_MS before the kill."""
        since = killed - WINDOW_MS / 1000.0
        for i, (began, v_text, v_title) in enumerate(self.versions):
            ended = self.versions[i + 1][0] if i + 1 < len(self.versions) else killed
            if ended >= since and began <= killed and (v_text, v_title) == (text, title):
                return True
        return False


class Phases:
    """Wall time spent in each phase of the trials, for the closing figures."""

    def __init__(self):
        self.seconds = {}
        self.current, self.since = None, None

    def enter(self, name):
        now = time.monotonic()
        if self.current is not None:
            self.seconds[self.current] = self.seconds.get(self.current, 0.0) + now - self.since
        self.current, self.since = name, now

    def summary(self, trials):
        self.enter(None)
        total = sum(self.seconds.values())
        parts = ", ".join("%s %.2f s" % (name, seconds / max(trials, 1))
                          for name, seconds in self.seconds.items())
        return "time per trial %.2f s: %s" % (total / max(trials, 1), parts)


class KillTest:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        os.makedirs(args.out, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="kill-", dir=args.out)
        self.home = os.path.join(self.work, "home")  # every run's state folder, drafts included
        os.makedirs(self.home)
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.input = ns.Input(self.x.display)
        self.stand_in = ns.StandIn()
        self.session = None
        self.question_shown = False
        self.elsewhere_questions = []  # (trial, question) of each one answered
        self.phases = Phases()
        self.trial = 0
        self.notebook = self.stand_in.notebooks()[0]["id"]
        self.note_id = self.stand_in.notes(self.notebook)[0]["id"]

    def start(self, label):
        self.phases.enter("program start")
        s = self.session = Session(self.args.program, self.x.display, self.screen, self.input,
                                   self.stand_in, self.work, self.args.out, label, home=self.home)
        s.wait_started()
        self.phases.enter("sign-in")
        s.sign_in()
        self.phases.enter("recovery")
        return s

    def open_from_grid(self, s):
        s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
        s.choose_notebook(self.notebook)
        s.open_note(self.notebook, self.note_id)

    def recovered(self, s):
        """After a sign-in: the draft offered, or the service's copy opened from the grid."""
        offered = [False]

        def settled():
            modal = s.program.state().get("modal")
            # The question names the note on a line of its own.
            if (modal or "").startswith(RECOVER_QUESTION):
                offered[0] = True
                return True
            # No offer comes once the draft is gone (removed as equal to the service's copy)
            # and the note grid is filled.
            return not self.draft_files() and s.page() == 1
        wait_for(settled, 60, "the recovery question, or no draft left to offer")
        if offered[0]:
            if not self.question_shown:
                s.screenshot("recovery-question")
                self.question_shown = True
            s.program.command("answer yes", "answer")
            s.wait_page(2)
        else:
            self.open_from_grid(s)
        self.phases.enter("reading back")
        # An editor with nothing in it gives no copy, and reads as empty.
        text = self.copy_past_questions(s, "editor")
        title = self.copy_past_questions(s, "title")
        return offered[0], text, title

    def answer_questions(self, s, settle):
        """Answers a question about changes made elsewhere the way that keeps the draft's
        text, for up to `settle` seconds; any other window holding the keys fails the trial,
        named, rather than as a copy that gave nothing."""
        deadline = time.monotonic() + settle
        while True:
            state = s.program.state()
            modal, window = state.get("modal") or "", state.get("modalWindow") or ""
            answer = next((a for q, a in ELSEWHERE_ANSWERS.items() if modal.startswith(q)), None)
            if answer is not None:
                print("trial %d: the program asked %r; answered %r"
                      % (self.trial, modal, answer), flush=True)
                self.elsewhere_questions.append((self.trial, modal))
                for line in self.log_lines("recovery: note")[-1:]:
                    print("    " + line, flush=True)
                s.program.command("answer " + answer, "answer")
                deadline = time.monotonic() + settle
            elif modal or window:
                raise Failure("a window holds the keys: %r %r" % (window, modal))
            elif time.monotonic() >= deadline:
                return
            time.sleep(0.05)

    def log_lines(self, containing):
        """The program's log lines holding `containing` (the log has no text of the writer's)."""
        log = os.path.join(self.home, ".local", "state", "nivra", "nivra.log")
        try:
            with open(log, encoding="utf-8", errors="replace") as lines:
                return [line.rstrip("\n") for line in lines if containing in line]
        except OSError:
            return []

    def copy_past_questions(self, s, control):
        asked = len(self.elsewhere_questions)
        self.answer_questions(s, 0.5)
        copied = s.copy_from(control)
        if copied is None:
            # A question that came during the copy took its keys: answered, the copy is made
            # again.
            self.answer_questions(s, 0)
            if len(self.elsewhere_questions) > asked:
                copied = s.copy_from(control)
        return copied or ""

    def draft_files(self):
        root = os.path.join(self.home, ".local", "state", "nivra", "drafts")
        found = []
        for folder, _, names in os.walk(root):
            found += [os.path.join(folder, n) for n in names if n.endswith(".json")]
        return found

    def keep_evidence(self, trial):
        """Copies the drafts folder and the service's copy of the note as the kill left them, so
        a failed trial can be read afterwards."""
        kept = os.path.join(self.work, "trial-%02d" % trial)
        root = os.path.join(self.home, ".local", "state", "nivra", "drafts")
        shutil.copytree(root, os.path.join(kept, "drafts"), dirs_exist_ok=True)
        log = os.path.join(self.home, ".local", "state", "nivra", "nivra.log")
        if os.path.exists(log):
            shutil.copy(log, os.path.join(kept, "nivra.log"))
        with open(os.path.join(kept, "service.json"), "w", encoding="utf-8") as out:
            json.dump(self.stand_in.note(self.note_id), out, ensure_ascii=False, indent=1)
        return kept

    def run(self):
        trials, passed, offers = self.args.trials, 0, 0
        s = self.start("k0")
        self.open_from_grid(s)
        note = self.stand_in.note(self.note_id)
        text, title = note["content"], note["title"]
        try:
            for trial in range(1, trials + 1):
                self.trial = trial
                s.program.command("edit-key end", "edit-key")
                self.phases.enter("typing")
                writer = Writer(s.program, text, title, self.rng)
                kill_at = time.monotonic() + self.rng.uniform(0.2, 2.5)
                while time.monotonic() < kill_at:
                    writer.act()
                killed = time.monotonic()
                self.phases.enter("kill")
                s.program.kill()
                for page in (s.nav, s.preview):
                    if page is not None:
                        page.close()
                kept = self.keep_evidence(trial)
                s = self.start("k%d" % trial)
                offered, text, title = self.recovered(s)
                offers += 1 if offered else 0
                if writer.stood_within(killed, text, title):
                    passed += 1
                    shutil.rmtree(kept, ignore_errors=True)
                else:
                    print("trial %d: recovered title %r, text ending %r: the editor did not hold "
                          "them within %d ms before the kill (it last held %r, %r)"
                          % (trial, title[:40], text[-40:], WINDOW_MS, writer.title,
                             writer.text[-40:]), flush=True)
                    s.screenshot("kill-trial-%02d" % trial)
                    # A question still open explains copies that gave nothing.
                    state = s.program.state()
                    print("    the program's modal window: %r %r"
                          % (state.get("modalWindow"), state.get("modal")), flush=True)
                    with open(os.path.join(kept, "writer.json"), "w", encoding="utf-8") as out:
                        json.dump({"killed": killed, "recovered": [title, text],
                                   "versions": writer.versions}, out, ensure_ascii=False)
                    print("    drafts and the service's copy at the kill: %s" % kept, flush=True)
        finally:
            if self.session is not None:
                self.session.stop()
            self.stand_in.stop()
            self.x.stop()
        print(self.phases.summary(trials), flush=True)
        print("kill test: %d of %d trials recovered the editor's text and title of the last "
              "%d ms (%d through the recovery question, %d questions about changes made "
              "elsewhere)" % (passed, trials, WINDOW_MS, offers, len(self.elsewhere_questions)),
              flush=True)
        return 0 if passed == trials else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the nivra executable")
    parser.add_argument("--out", required=True, help="folder for screenshots and work files")
    parser.add_argument("--trials", type=int, default=50)
    parser.add_argument("--seed", type=int, default=None, help="the writer's random seed")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    print("seed %d" % args.seed, flush=True)
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    return KillTest(args).run()


if __name__ == "__main__":
    sys.exit(main())
