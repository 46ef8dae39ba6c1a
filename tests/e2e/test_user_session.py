"""End-to-end test: a user's session with the real program against the stand-in service.

Runs on a private Xvfb with real pointer clicks and key presses (xdotool) in the window, and
checks what the window shows (screen pixels, the web pages' content, the clipboard after a
user's select-all and copy, the program's test driver) and what the stand-in holds (its admin
read-back). A screenshot of each step goes to the output folder.

    python3 tests/e2e/test_user_session.py --program build/dev/src/gui/nivra --out DIR

A step that fails stops the steps after it (they are listed as not run, with the reason),
except where the failure leaves the program usable (a check of what is drawn on the screen):
then the step is failed and the next steps still run. The last step runs in a session of its
own in any case. Exit status 0 only when every step passed.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nivra_session as ns  # noqa: E402
from clipboard_picture import PictureOnClipboard, first_pixel  # noqa: E402
from nivra_session import Failure, NOT_SIGNED_IN, Session, check, wait_for  # noqa: E402

# The preview's last block: in the last chunk of blocks, or, for a note rendered as one
# document, directly in the preview.
LAST_PREVIEW_BLOCK = "#preview > nivra-chunk:last-child > :last-child, #preview > :last-child:not(nivra-chunk)"


def solid_png(path, rgb, size=24):
    rows = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        body = kind + data
        crc = zlib.crc32(body) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + body + struct.pack(">I", crc)

    with open(path, "wb") as f:
        header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                + chunk(b"IEND", b""))


class Test:
    def __init__(self, args):
        self.args = args
        self.results = []
        self.soft_failures = []
        os.makedirs(args.out, exist_ok=True)
        for name in os.listdir(args.out):  # what an earlier run left
            path = os.path.join(args.out, name)
            if name.startswith("work-") and os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif name.endswith(".png"):
                os.remove(path)
        self.work = tempfile.mkdtemp(prefix="work-", dir=args.out)
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.input = ns.Input(self.x.display)
        self.stand_in = ns.StandIn()
        self.session = None
        self.user = next(u for u in self.stand_in.state()["users"] if u["username"] == ns.DEMO_USER)
        # The nickname as the writer sees it on the service: the page's JSON escapes decoded.
        self.nickname = self.user["nickname"]

    def new_session(self, label, home=None):
        return Session(self.args.program, self.x.display, self.screen, self.input, self.stand_in,
                       self.work, self.args.out, label, home)

    def expect(self, condition, timeout, what):
        """A check whose failure leaves the program's state usable: the step is failed, but the
        steps after it still run."""
        try:
            wait_for(condition, timeout, what)
        except Failure as problem:
            print("    FAILED CHECK: %s" % problem)
            self.soft_failures.append(str(problem))
            if self.session is not None and self.session.window is not None:
                self.session.screenshot("failed-check-%d" % len(self.soft_failures))

    def step(self, number, title, action):
        print("step %d: %s" % (number, title), flush=True)
        started = time.monotonic()
        self.soft_failures = []
        try:
            action()
        except Exception as problem:  # noqa: BLE001 - every failure is reported the same way
            detail = "".join(traceback.format_exception_only(type(problem), problem)).strip()
            print("    FAILED: %s" % detail)
            if not isinstance(problem, Failure):
                traceback.print_exc()
            if self.session is not None and self.session.window is not None:
                try:
                    self.session.screenshot("step%02d-failure" % number)
                except Exception:  # noqa: BLE001
                    pass
            self.results.append((number, "failed", detail))
            return False
        if self.soft_failures:
            print("    FAILED (%.1f s), the steps after it still run"
                  % (time.monotonic() - started))
            self.results.append((number, "failed", "; ".join(self.soft_failures)))
            return True
        print("    passed (%.1f s)" % (time.monotonic() - started))
        self.results.append((number, "passed", ""))
        return True

    def not_run(self, numbers, reason):
        for number in numbers:
            print("step %d: SKIPPED: %s" % (number, reason))
            self.results.append((number, "skipped", reason))

    # -- steps ----------------------------------------------------------------------------------

    def step1_start(self):
        s = self.session = self.new_session("s1")
        s.wait_started()
        w = s.window
        check((w.width, w.height) == (850, 700),
              "the window should be 850 x 700, it is %d x %d" % (w.width, w.height))
        state = s.program.state()
        check(state["title"] == "Nivra", "title %r" % state["title"])
        check(state["tabs"] == ["简书登录", "文档管理", "编辑文档"], "tab captions %r" % state["tabs"])
        check(state["page"] == 0, "the first page shown should be the sign-in page")
        wait_for(lambda: s.nav_name() == NOT_SIGNED_IN, 30, "the bar's name to read 等待登陆")
        wait_for(lambda: NOT_SIGNED_IN in (s.program.command("nav-text", "nav-text ") or ""), 30,
                 "the bar to show 等待登陆 as visible text")
        self.expect(lambda: s.shows_ink(s.nav, "nav", "#name"), 30,
                    "the name 等待登陆 to be drawn on the screen in the navigation bar")
        wke = s.sign_in_page()
        wait_for(lambda: wke.eval("!!document.getElementById('session_login')"), 60,
                 "the stand-in's sign-in form in the sign-in view")
        wke.close()
        # The form is on the screen (drawn a moment after it is in the page): the sign-in view
        # is not blank.
        wait_for(lambda: w.shot("wke").count(ns.dark) > 100, 30, "the sign-in form on the screen")
        s.screenshot("01-start")

    def step2_sign_in(self):
        s = self.session
        mark = s.status_mark()
        delay = s.sign_in()
        print("    page 1 shown %.2f s after the form was submitted" % delay)
        check(delay >= 1.4, "page 1 came %.2f s after sign-in, before the 1.5 s wait" % delay)
        wait_for(lambda: s.nav_name() == self.nickname, 30, "the bar to show the user's nickname")
        self.expect(lambda: s.shows_ink(s.nav, "nav", "#name"), 30,
                    "the nickname to be drawn on the screen")
        # The stand-in's avatar is a square of one colour derived from the user's slug.
        avatar_colour = tuple(hashlib.sha256(self.user["slug"].encode()).digest()[:3])
        self.expect(lambda: s.colour_share(s.nav, "nav", "#avatar", avatar_colour) > 0.6, 30,
                    "the avatar to be drawn on the screen")
        avatar = s.nav.eval("document.getElementById('avatar').getAttribute('src') || ''")
        check(avatar == "%s/avatars/%s.png" % (self.stand_in.base, self.user["slug"]),
              "the bar should be given the user's avatar, it has %r" % avatar)
        s.wait_status("登录成功！", mark)
        # The grids: headings "My文集" and the all-notebooks row, then one row per notebook; the
        # note grid shows only its heading "文档列表".
        notebooks = self.stand_in.notebooks()
        s.wait_rows("notebooks", 2 + len(notebooks), "the notebook grid")
        s.wait_rows("notes", 1, "the note grid")
        s.screenshot("02-signed-in")
        # From here on page 0 stays hidden until the sign-out: the sign-in view must not load the
        # service's home page unseen meanwhile (checked when page 0 is shown again).
        self.after_takeover = self.stand_in.last_index()

    def step3_choose_notebook(self):
        s, w = self.session, self.session.window
        notebooks = self.stand_in.notebooks()
        check(len(notebooks) >= 3, "the seeded account should have three notebooks")
        first = notebooks[0]["id"]
        s.choose_notebook(first)
        selected = s.notebook_row(first)
        check(w.row_colour("notebooks", selected) == ns.HIGHLIGHT,
              "the chosen notebook's row should be highlighted, it is %r"
              % (w.row_colour("notebooks", selected),))
        # Hover follows the pointer; the chosen row keeps its colour.
        for row in (selected + 1, selected + 2):
            self.input.move(*w.row_centre("notebooks", row))
            wait_for(lambda: w.row_colour("notebooks", row) == ns.HIGHLIGHT, 10,
                     "row %d to take the hover colour" % row)
            check(w.row_colour("notebooks", selected) == ns.HIGHLIGHT,
                  "the chosen row lost its colour under hover")
        wait_for(lambda: w.row_colour("notebooks", selected + 1) == ns.WHITE, 10,
                 "the row left by the pointer to turn white")
        s.screenshot("03-notebook-hover")
        # Moving over the note grid takes the hover colour off the notebook grid.
        self.input.move(*w.row_centre("notes", 1))
        wait_for(lambda: w.row_colour("notebooks", selected + 2) == ns.WHITE, 10,
                 "the notebook hover colour to go when the pointer moves to the notes")
        wait_for(lambda: w.row_colour("notes", 1) == ns.HIGHLIGHT, 10,
                 "note row 1 to take the hover colour")
        check(w.row_colour("notebooks", selected) == ns.HIGHLIGHT,
              "the chosen notebook lost its colour")
        s.screenshot("03-notes-listed")

    def step4_open_note(self):
        s = self.session
        notebooks = self.stand_in.notebooks()
        # A note with Chinese text and an emoji.
        diary = notebooks[0]["id"]
        note = next(n for n in self.stand_in.notes(diary) if "😀" in n["content"])
        s.open_note(diary, note["id"])
        wait_for(lambda: "第一天" in s.preview_text(), 30, "the preview to show the note")
        rendered = s.preview_page().eval("""(() => { const p = document.getElementById('preview');
            return {h1: [...p.querySelectorAll('h1')].map(e => e.textContent),
                    strong: [...p.querySelectorAll('strong')].map(e => e.textContent),
                    items: [...p.querySelectorAll('li')].map(e => e.textContent.trim()),
                    text: p.innerText}; })()""")
        check(rendered["h1"] == ["第一天"], "the preview's heading: %r" % rendered["h1"])
        check(rendered["strong"] == ["Nivra"], "the preview's bold text: %r" % rendered["strong"])
        check(rendered["items"] == ["简单", "快速"], "the preview's list: %r" % rendered["items"])
        check("😀" in rendered["text"], "the emoji is missing from the preview")
        self.expect(lambda: s.shows_ink(s.preview_page(), "preview", "#preview h1"), 10,
                    "the preview's heading to be drawn on the screen")
        held = s.editor_holds()
        check(held == note["content"], "the editor should hold the note's text intact; it holds %r"
              % held)
        title = s.copy_from("title")
        check(title == note["title"],
              "the title box should hold %r, it holds %r" % (note["title"], title))
        s.screenshot("04-note-open")

        # A note with a fenced code block: the preview shows it as one block.
        s.click_tab(1)
        s.wait_page(1)
        tech = notebooks[1]["id"]
        s.choose_notebook(tech)
        code_note = next(n for n in self.stand_in.notes(tech) if "```" in n["content"])
        s.open_note(tech, code_note["id"])
        expected_code = code_note["content"].split("```cpp\n", 1)[1].split("```", 1)[0].rstrip("\n")
        wait_for(lambda: s.preview_page().eval(
            "document.querySelectorAll('#preview pre code').length") == 1, 30,
            "the preview to show one code block")
        code = s.preview_page().eval("document.querySelector('#preview pre code').textContent")
        check(code.rstrip("\n") == expected_code,
              "the code block should hold the note's code lines, it holds %r" % code)
        self.expect(lambda: s.shows_ink(s.preview_page(), "preview", "#preview pre"), 10,
                    "the preview's code block to be drawn on the screen")
        check(s.editor_holds() == code_note["content"],
              "the editor should hold the code note's text")
        s.screenshot("04-code-note")
        self.code_note = code_note

    def step4_search(self):
        """Ctrl+Shift+F from the editor page shows page 1 with the focus in the search box; a
        2-character Chinese query lists the note whose text holds it (read into the local store
        when step 4 opened it); Enter opens it with the first match selected."""
        s = self.session
        diary = self.stand_in.notebooks()[0]["id"]
        note = next(n for n in self.stand_in.notes(diary) if "简单" in n["content"])
        self.input.press("ctrl+shift+f")
        s.wait_page(1)
        wait_for(lambda: self.find_state()["focus"] == "搜索框", 10, "the search box's focus")
        s.program.command("type " + _js("简单"), "type ")
        wait_for(lambda: len(self.find_state()["searchResults"]) == 1, 10,
                 "one result (seen %r)" % self.find_state()["searchResults"])
        shown = self.find_state()["searchResults"][0]
        check(shown.startswith(note["title"]) and "简单" in shown,
              "the result should name the note and show the match: %r" % shown)
        s.screenshot("04-search")
        self.input.press("Return")
        s.wait_page(2)
        # The selection first: copying the editor's text (editor_holds) moves it.
        start = len(note["content"].split("简单", 1)[0].encode("utf-8"))
        wait_for(lambda: self.find_state()["selection"] == [start, start + len("简单".encode())],
                 30, "the match selected (seen %r)" % self.find_state()["selection"])
        check(self.find_state()["findText"] == "简单",
              "the find bar should start with the query: %r" % self.find_state()["findText"])
        s.screenshot("04-search-opened")
        held = s.editor_holds()
        check(held == note["content"], "the editor should hold the found note: %r" % held)
        # Step 5 types into the code note: open it again.
        tech = self.stand_in.notebooks()[1]["id"]
        s.click_tab(1)
        s.wait_page(1)
        s.choose_notebook(tech)
        s.open_note(tech, self.code_note["id"])
        wait_for(lambda: s.editor_holds() == self.code_note["content"], 30,
                 "the code note in the editor again")

    def step5_type(self):
        s = self.session
        note = self.code_note  # as listed before it was opened
        before = note["content"]
        mark = s.status_mark()
        typed = "Typed in the e2e test: the preview follows and the autosave fires"
        s.window.click("editor")
        self.input.press("ctrl+End", "Return")
        self.input.type(typed)
        expected = before + "\n" + typed
        wait_for(lambda: typed in s.preview_text(), 30, "the preview to show the typed line")
        self.expect(lambda: s.shows_ink(s.preview_page(), "preview", LAST_PREVIEW_BLOCK), 10,
                    "the typed line to be drawn in the preview on the screen")
        # The text grew by more than 50 bytes: an autosave of the new text. (Opening the note
        # may have saved it once already, unchanged.)
        def autosave():
            return [body for _, body in self.stand_in.puts(note["id"]) if body["content"] != before]
        first = wait_for(autosave, 30, "an autosave of the typed text to reach the stand-in")[0]
        check(first["content"].startswith(before + "\n") and expected.startswith(first["content"])
              and len(first["content"]) > len(before) + 40,
              "the autosave should carry the new text, it carried %r" % first["content"])
        s.wait_status("自动保存", mark)
        # The save button saves the whole text and says so.
        mark = s.status_mark()
        s.window.click("save")
        s.wait_status("保存成功！", mark)
        wait_for(lambda: self.stand_in.note(note["id"])["content"] == expected, 30,
                 "the stand-in to hold the saved text")
        # Every save carried the counter one above the one the stand-in held, so it took each.
        counters = [body["autosave_control"] for _, body in self.stand_in.puts(note["id"])]
        first_counter = note["autosave_control"] + 1
        check(counters == list(range(first_counter, first_counter + len(counters))),
              "each save should carry the counter one above the last: %r after %d"
              % (counters, note["autosave_control"]))
        check(self.stand_in.note(note["id"])["autosave_control"] == counters[-1],
              "the stand-in refused a save")
        check(s.editor_holds() == expected, "the editor should hold the typed text")
        s.screenshot("05-typed-and-saved")
        # One more key: the editor page's tab marks the note unsaved (the window title stays);
        # Ctrl+S saves it as the save button does, and the mark goes.
        def editor_tab():
            return s.program.state()["tabs"][2]
        check(editor_tab() == "编辑文档", "no unsaved mark after the save: %r" % editor_tab())
        self.input.type("!")
        expected += "!"
        wait_for(lambda: editor_tab() == "编辑文档 ●", 10, "the unsaved mark on the editor tab")
        check(s.program.state()["title"] == "Nivra", "the window title should stay Nivra")
        s.screenshot("05b-unsaved-mark")
        mark = s.status_mark()
        self.input.press("ctrl+s")
        s.wait_status("保存成功！", mark)
        wait_for(lambda: self.stand_in.note(note["id"])["content"] == expected, 30,
                 "the stand-in to hold the text saved by Ctrl+S")
        wait_for(lambda: editor_tab() == "编辑文档", 10, "the unsaved mark to go once saved")
        check(s.editor_holds() == expected, "Ctrl+S should leave the text as it was")
        s.editor_text = expected

        # A table typed below shows as a table, and the bar's word count grows by its words.
        def word_count():
            shown = s.nav.eval("document.getElementById('count').textContent")
            return int(shown.split()[-1]) if shown else None
        count = wait_for(word_count, 10, "the navigation bar to show the word count")
        rows = ["| Name | Qty |", "|---|---|", "| apple | 2 |"]
        self.input.press("ctrl+End", "Return", "Return")
        for i, row in enumerate(rows):
            if i > 0:
                self.input.press("Return")
            self.input.type(row)
        with_table = expected + "\n\n" + "\n".join(rows)
        table = """(() => ({head: [...document.querySelectorAll('#preview table th')].map(e => e.textContent),
                        cells: [...document.querySelectorAll('#preview table td')].map(e => e.textContent)}))()"""
        wait_for(lambda: s.preview_page().eval(table) == {"head": ["Name", "Qty"], "cells": ["apple", "2"]},
                 30, "the preview to show the typed table")
        wait_for(lambda: word_count() == count + 4, 10,
                 "the word count to grow by the table's four words from %d" % count)
        self.expect(lambda: s.shows_ink(s.preview_page(), "preview", "#preview table"), 10,
                    "the table to be drawn in the preview on the screen")
        s.screenshot("05-table-and-word-count")
        mark = s.status_mark()
        s.window.click("save")
        s.wait_status("保存成功！", mark)
        wait_for(lambda: self.stand_in.note(note["id"])["content"] == with_table, 30,
                 "the stand-in to hold the text with the table")
        check(s.editor_holds() == with_table, "the editor should hold the typed table")
        s.editor_text = with_table

    # -- step 6

    def input_box(self, title, name):
        """Answers an input box: OK with `name`, or Cancel when name is None."""
        s = self.session
        s.dialog(title)
        if name is None:
            self.input.press("Escape")
        else:
            self.input.press("ctrl+a")
            self.input.type(name)
            self.input.press("Return")
        s.dialog_gone(title)

    def menu(self, grid, row_index, item):
        """Right-click on a grid row and choose menu item 0 or 1 with the keyboard."""
        s = self.session
        point = s.window.row_centre(grid, row_index)
        self.input.click(*point, button=3)
        # The popup menu is a window of its own at the pointer; it takes the keyboard itself.
        def menu_open():
            return [w for w, (left, top, _, _) in s.other_windows()
                    if abs(left - point[0]) < 40 and abs(top - point[1]) < 40]
        wait_for(menu_open, 10, "the popup menu at the pointer")
        self.input.press(*(["Down"] * (item + 1) if item >= 0 else ["Up"]), "Return")

    def step6_commands(self):
        s, st = self.session, self.stand_in
        s.click_tab(1)
        s.wait_page(1)

        def count_notebooks():
            return len(st.notebooks())

        def posts(target, mark):
            return [r for r in st.requests() if r["index"] > mark and r["method"] == "POST"
                    and r["target"] == target]

        # New notebook by the button, OK.
        mark, status = st.last_index(), s.status_mark()
        n0 = count_notebooks()
        s.window.click("new-notebook")
        s.dialog("新建文集")
        s.screenshot("06-input-box")
        self.input.press("ctrl+a")
        self.input.type("e2e notebook")
        self.input.press("Return")
        s.dialog_gone("新建文集")
        s.wait_status("文集新建成功！", status)
        names = [nb["name"] for nb in st.notebooks()]
        check(names[-1] == "e2e notebook" and len(names) == n0 + 1,
              "the stand-in should hold the new notebook: %r" % names)
        s.wait_rows("notebooks", 2 + n0 + 1, "the notebook grid after a new notebook")
        made = st.notebooks()[-1]["id"]

        # New notebook by the button, Cancel: nothing is created.
        mark = st.last_index()
        s.window.click("new-notebook")
        self.input_box("新建文集", None)
        check(not posts("/author/notebooks", mark), "Cancel still sent a new notebook")
        check(count_notebooks() == n0 + 1, "Cancel changed the notebooks")

        # New notebook from the notebook menu, OK.
        status = s.status_mark()
        self.menu("notebooks", s.notebook_row(made), 0)
        self.input_box("新建文集", "e2e menu notebook")
        s.wait_status("文集新建成功！", status)
        check([nb["name"] for nb in st.notebooks()][-1] == "e2e menu notebook",
              "the menu's new notebook is missing")
        s.wait_rows("notebooks", 2 + n0 + 2, "the notebook grid after the menu's new notebook")
        from_menu = st.notebooks()[-1]["id"]

        # New note by the button in the chosen notebook, OK; from the note menu, Cancel.
        s.choose_notebook(made)
        status = s.status_mark()
        s.window.click("new-note")
        self.input_box("新建文档", "e2e note")
        s.wait_status("文档新建成功！", status)
        check([n["title"] for n in st.notes(made)] == ["e2e note"], "the new note is missing")
        # The new note opens in the editor, empty, under its title.
        s.wait_page(2)
        s.editor_text = ""
        check(s.copy_from("title") == "e2e note", "the new note is not the open one")
        s.screenshot("05b-new-note-opened")
        s.click_tab(1)
        s.wait_page(1)
        s.wait_rows("notes", 2, "the note grid after a new note")
        mark = st.last_index()
        self.menu("notes", 1, 0)
        self.input_box("新建文档", None)
        check(not posts("/author/notes", mark), "Cancel still sent a new note")
        # And from the note menu, OK.
        status = s.status_mark()
        self.menu("notes", 1, 0)
        self.input_box("新建文档", "e2e menu note")
        s.wait_status("文档新建成功！", status)
        s.wait_page(2)
        s.click_tab(1)
        s.wait_page(1)
        s.wait_rows("notes", 3, "the note grid after the menu's new note")
        titles = sorted(n["title"] for n in st.notes(made))
        check(titles == ["e2e menu note", "e2e note"], "the notes held: %r" % titles)

        # Delete a note from the menu: No keeps it, Yes deletes it.
        victim_row = 1
        victim = st.notes(made)[victim_row - 1]
        self.menu("notes", victim_row, 1)
        s.message_box("是否删除此文档？")
        s.screenshot("06-confirm-delete-note")
        s.answer("Escape")
        s.no_message_box()
        check(len(st.notes(made)) == 2, "No still deleted the note")
        status = s.status_mark()
        self.menu("notes", victim_row, 1)
        s.message_box("是否删除此文档？")
        s.answer("Return")
        s.wait_status("删除成功！", status)
        check(st.note(victim["id"])["deleted"], "Yes did not delete the note")
        s.wait_rows("notes", 2, "the note grid after deleting a note")

        # Delete the open note with the editor page's button.
        left = st.notes(made)[0]
        s.open_note(made, left["id"])
        status = s.status_mark()
        s.window.click("delete")
        s.message_box("是否删除此文档？")
        s.answer("Return")
        s.wait_status("删除成功！", status)
        s.wait_page(1)
        check(st.note(left["id"])["deleted"], "the editor's delete button did not delete the note")
        s.wait_rows("notes", 1, "the note grid after deleting the open note")

        # Delete a notebook from the menu: No keeps it, Yes deletes it.
        self.menu("notebooks", s.notebook_row(from_menu), 1)
        s.message_box("是否删除此文集？")
        s.answer("Escape")
        s.no_message_box()
        check(any(nb["id"] == from_menu for nb in st.notebooks()), "No still deleted the notebook")
        status = s.status_mark()
        self.menu("notebooks", s.notebook_row(from_menu), 1)
        s.message_box("是否删除此文集？")
        s.answer("Return")
        s.wait_status("删除成功！", status)
        check(all(nb["id"] != from_menu for nb in st.notebooks()),
              "Yes did not delete the notebook")
        s.wait_rows("notebooks", 2 + len(st.notebooks()),
                    "the notebook grid after deleting a notebook")
        s.screenshot("06-after-commands")

    # -- steps 7 to 9

    def reopen_diary(self):
        s = self.session
        if s.page() != 1:
            s.click_tab(1)
            s.wait_page(1)
        diary = self.stand_in.notebooks()[0]["id"]
        s.choose_notebook(diary)
        note = self.stand_in.notes(diary)[0]
        s.open_note(diary, note["id"])
        return note

    def step7_image(self):
        s, st = self.session, self.stand_in
        self.diary_note = self.reopen_diary()
        colour = (203, 31, 97)
        picture = os.path.join(self.work, "e2e-picture.png")
        solid_png(picture, colour)
        with open(picture, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        images_before = set(st.state()["images"])
        s.window.click("editor")
        self.input.press("ctrl+End", "Return")
        s.window.click("image")
        s.dialog("请选择上传的图片")
        s.screenshot("07-file-dialog")
        self.input.type(picture)
        # The file name box may first complete the path; Return again accepts.
        for _ in range(3):
            self.input.press("Return")
            try:
                s.dialog_gone("请选择上传的图片", timeout=5)
                break
            except Failure:
                continue
        s.dialog_gone("请选择上传的图片")
        new = wait_for(lambda: set(st.state()["images"]) - images_before, 30,
                       "the stand-in's storage to receive the picture")
        key = next(iter(new))
        check(st.state()["images"][key]["sha256"] == digest,
              "the stored picture differs from the file")
        address = st.upload.rstrip("/") + "/" + key
        link = "![e2e-picture.png](%s)" % address
        wait_for(lambda: s.preview_page().eval(
            "[...document.querySelectorAll('#preview img')].some(i => i.getAttribute('src') === %s)"
            % json.dumps(address)), 30, "the preview to be given the picture's address")
        self.expect(lambda: s.preview_page().eval(
            "[...document.querySelectorAll('#preview img')].some(i => i.getAttribute('src') === %s"
            " && i.complete && i.naturalWidth === 24)" % json.dumps(address)),
            30, "the preview to load the uploaded picture")
        held = s.editor_holds()
        check(held.endswith("\n" + link), "the editor should end with the image link, it ends %r"
              % held[-120:])
        s.editor_text = held
        # The picture is on the screen in the preview.
        self.expect(lambda: s.window.shot("preview").count(ns.near(colour, 8)) >= 200, 10,
                    "the picture's colour in the preview on the screen")
        s.screenshot("07-image-inserted")

    def step14_paste_picture(self):
        """A screenshot on the clipboard (image data, no file), pasted with Ctrl+V: uploaded to
        the stand-in's storage, and its link in the editor where the placeholder stood."""
        s, st = self.session, self.stand_in
        colour, size = (23, 151, 77), 40
        path = os.path.join(self.work, "e2e-screenshot.png")
        solid_png(path, colour, size)
        with open(path, "rb") as f:
            png = f.read()
        images_before = set(st.state()["images"])
        owner = PictureOnClipboard(self.x.display, png)
        owner.start()
        try:
            s.window.click("editor")
            self.input.press("ctrl+End", "Return", "ctrl+v")
            s.screenshot("14-pasted")
            new = wait_for(lambda: set(st.state()["images"]) - images_before, 30,
                           "the stand-in's storage to receive the pasted picture")
        finally:
            owner.stop()
        check(owner.image_png in owner.asked, "the program never asked the clipboard for the picture")
        key = next(iter(new))
        address = st.upload.rstrip("/") + "/" + key
        with urllib.request.urlopen(address, timeout=10) as answer:
            stored = answer.read()
        # Compared by what it shows (that a PNG goes up byte for byte is the Qt test's to say).
        check(first_pixel(stored) == (colour, (size, size)),
              "the stored picture is not the pasted one: %r" % (first_pixel(stored),))
        wait_for(lambda: s.preview_page().eval(
            "[...document.querySelectorAll('#preview img')].some(i => i.getAttribute('src') === %s)"
            % json.dumps(address)), 30, "the preview to be given the pasted picture's address")
        # The caret stayed after the picture: what the writer types next follows its link.
        self.input.press("x")
        link = re.compile(r"\n!\[paste-\d+-\d+\.png\]\(%s\)x$" % re.escape(address))
        held = wait_for(lambda: (lambda text: text if text and link.search(text) else None)(
            s.editor_holds()), 30, "the pasted picture's link, then the key typed after it")
        check("\u4e0a\u4f20\u4e2d" not in held, "a placeholder is left in the editor")
        s.editor_text = held
        self.expect(lambda: s.window.shot("preview").count(ns.near(colour, 8)) >= 400, 20,
                    "the pasted picture's colour in the preview on the screen")
        s.screenshot("14-picture-pasted")

    def step8_download(self):
        s = self.session
        folder = os.path.join(self.work, "downloads")
        os.makedirs(folder, exist_ok=True)
        status = s.status_mark()
        s.window.click("download")
        s.dialog("选择保存路径")
        s.screenshot("08-folder-dialog")
        self.input.type(folder)
        for _ in range(3):
            self.input.press("Return")
            try:
                s.dialog_gone("选择保存路径", timeout=5)
                break
            except Failure:
                continue
        s.dialog_gone("选择保存路径")
        s.wait_status("下载成功！", status)
        path = os.path.join(folder, self.diary_note["title"] + ".md")
        wait_for(lambda: os.path.exists(path), 10, "the file " + path)
        with open(path, "rb") as f:
            data = f.read()
        check(data.decode("gb18030") == s.editor_text,
              "the downloaded file should hold the editor's text")
        check(sorted(os.listdir(folder)) == [self.diary_note["title"] + ".md"],
              "the folder holds other files: %r" % os.listdir(folder))
        s.screenshot("08-downloaded")

    def step13_backup(self):
        """The backup of every notebook from page 1: the folder question, the progress window,
        the files; a second run copies nothing again."""
        s, st = self.session, self.stand_in
        st.call("POST", "/__admin/generate", {"user": ns.DEMO_USER, "notebooks": 2, "notes": 6,
                                              "images": 3, "min_size": 200, "max_size": 6000,
                                              "seed": 13})
        folder = os.path.join(self.work, "backup")
        os.makedirs(folder, exist_ok=True)  # the folder chooser takes existing folders only
        if s.page() != 1:
            s.click_tab(1)
            s.wait_page(1)

        def run_backup(shot, progress_shot=None):
            status = s.status_mark()
            s.window.click("backup")
            s.dialog("选择备份文件夹")
            self.input.type(folder)
            for _ in range(3):
                self.input.press("Return")
                try:
                    s.dialog_gone("选择备份文件夹", timeout=5)
                    break
                except Failure:
                    continue
            s.dialog_gone("选择备份文件夹")
            if progress_shot:
                wait_for(lambda: self.input.windows("^备份全部文档$"), 30, "the progress window")
                wait_for(lambda: any(r["target"].endswith("/content") for r in st.requests()[-20:]),
                         30, "the backup to read the first note")
                s.screenshot(progress_shot)
            s.wait_status("备份完成！", status, timeout=120)
            s.screenshot(shot)
            # The window with the summary closes with Escape.
            s.dialog("备份全部文档")
            self.input.press("Escape")
            s.dialog_gone("备份全部文档")

        # Slow answers, so that the progress shows while the notes are copied.
        st.add_fault(path_prefix="/author/notes/", delay_ms=500)
        run_backup("13-backup-summary", "13-backup-progress")
        st.clear_faults()
        state = st.state()
        mine = {nb["id"]: nb for nb in state["notebooks"] if nb["user_id"] == self.user["id"]
                and not nb["deleted"]}
        notes = [n for n in state["notes"] if n["notebook_id"] in mine and not n["deleted"]]
        with open(os.path.join(folder, "index.json"), encoding="utf-8") as f:
            account = json.load(f)
        check(sorted(int(nb["id"]) for nb in account["notebooks"]) == sorted(mine),
              "index.json should list every notebook: %r" % account)
        files, images = 0, 0
        for record in account["notebooks"]:
            with open(os.path.join(folder, record["folder"], "index.json"), encoding="utf-8") as f:
                index = json.load(f)
            for entry in index["notes"]:
                note = next(n for n in notes if str(n["id"]) == entry["id"])
                with open(os.path.join(folder, record["folder"], entry["file"]), "rb") as f:
                    text = f.read().decode("utf-8")
                if "generated" not in note:
                    check(text == note["content"], "the copy of %r differs" % note["title"])
                files += 1
                for image in entry["images"]:
                    path = os.path.join(folder, record["folder"], "images", image["file"])
                    with open(path, "rb") as f, urllib.request.urlopen(image["address"]) as served:
                        check(f.read() == served.read(), "the image %s differs" % path)
                    images += 1
        check(files == len(notes), "%d notes copied of %d" % (files, len(notes)))
        # The generated ones and the picture step 7 put into a note.
        check(images >= 3, "%d images copied, at least 3 expected" % images)
        leaked = [r["target"] for r in st.requests() if r["server"] == "storage"
                  and any(name.lower() == "cookie" for name, _ in r["headers"])]
        check(not leaked, "the image host was sent the cookie: %r" % leaked)

        # Again: nothing changed, so no note is read.
        before = max([r["index"] for r in st.requests()] or [0])
        run_backup("13-backup-again")
        reads = [r["target"] for r in st.requests()
                 if r["index"] > before and r["target"].endswith("/content")]
        check(not reads, "the second backup read notes again: %r" % reads)
        # Back to the editor, where the steps after this one go on.
        s.click_tab(2)
        s.wait_page(2)

    def step9_link(self):
        s = self.session
        target = "http://example.invalid/e2e-target"
        s.window.click("editor")
        self.input.press("ctrl+End", "Return", "Return")
        self.input.type("[e2e link](%s)" % target)
        page = s.preview_page()
        selector = "#preview a[href='%s']" % target
        wait_for(lambda: page.rect(selector), 30, "the link in the preview")
        page.eval("document.querySelector(%s).scrollIntoView({block: 'center'})" % _js(selector))
        location = page.eval("location.href")
        before = s.preview_text()
        s.click_in_web(page, "preview", selector)
        wait_for(lambda: target in s.program.opened_in_browser(), 30,
                 "the desktop's browser to be asked to open the link")
        check(page.eval("location.href") == location, "the preview followed the link")
        check(s.preview_text() == before, "the preview lost its content")
        s.screenshot("09-link-clicked")
        # Save, so that nothing is left unsaved when the user signs out.
        status = s.status_mark()
        s.window.click("save")
        s.wait_status("保存成功！", status)
        s.editor_text = s.editor_holds()
        wait_for(lambda: self.stand_in.note(self.diary_note["id"])["content"] == s.editor_text, 30,
                 "the stand-in to hold the saved text")

    def step13_local_file(self):
        """A markdown file on disk: opened with the button, edited, saved with Ctrl+S; the file
        keeps its encoding (GB18030) and CR LF line ends."""
        s = self.session
        path = os.path.join(self.work, "local note.md")
        with open(path, "wb") as f:
            f.write("# 本地文件\r\n第一行\r\n".encode("gb18030"))
        self.open_local_file(path)
        wait_for(lambda: "本地文件" in s.preview_text(), 30, "the preview to show the file")
        check(s.editor_holds() == "# 本地文件\n第一行\n",
              "the editor should hold the file's text with line feeds")
        typed = "typed in the e2e test"
        self.input.type(typed)
        wait_for(lambda: typed in s.preview_text(), 30, "the preview to show the typed text")
        status = s.status_mark()
        self.input.press("ctrl+s")
        s.wait_status("保存成功！", status)
        expected = ("# 本地文件\r\n第一行\r\n" + typed).encode("gb18030")
        wait_for(lambda: open(path, "rb").read() == expected, 30,
                 "the file to hold the edited text in GB18030 with CR LF line ends")
        check(sorted(os.listdir(self.work)).count("local note.md") == 1,
              "the save left other files beside the file")
        check(not any(name.startswith(".local note.md.") for name in os.listdir(self.work)),
              "a temporary file of the save was left behind")
        s.screenshot("13-local-file-saved")
        # The watcher sees the program's own save: no question about a change by another program.
        s.no_message_box()

    def popup_choose(self, skip, item):
        """Chooses item `item` of the program's next popup menu, a window not in `skip`, with the
        keyboard (the menu takes it itself; -1 is its last item); returns the menu's window."""
        s = self.session
        def menu():
            found = [w for w, _ in s.other_windows() if w not in skip]
            return found[0] if found else None
        window = wait_for(menu, 10, "the popup menu")
        self.input.press(*(["Down"] * (item + 1) if item >= 0 else ["Up"]), "Return")
        wait_for(lambda: window not in {w for w, _ in s.other_windows()}, 10,
                 "the popup menu to close")
        return window

    def step13_set_aside_draft(self):
        """A file's draft an earlier run set aside (declined) is listed under 以前的草稿... in the
        button's menu and opens again in the editor, joined with the file; its set-aside copy
        goes once the journal holds the text, and only Ctrl+S writes the file."""
        s = self.session
        path = os.path.join(self.work, "set aside.md")
        with open(path, "wb") as f:
            f.write("第一行\n".encode())
        key = 14695981039346656037  # the program's document key: FNV-1a of the path
        for byte in path.encode():
            key = ((key ^ byte) * 1099511628211) & (2 ** 64 - 1)
        key = "file-%016x" % key
        folder = os.path.join(s.program.home, ".local", "state", "nivra", "drafts", "files")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        when = int(time.time()) - 60
        draft = {"format": 1, "note_id": key, "notebook_id": "", "title": "set aside.md",
                 "content": "第一行\n找回的一行\n", "base_autosave_control": "", "saved_at": when,
                 "base_text": "第一行\n", "base_title": "set aside.md", "file_path": path}
        set_aside = os.path.join(folder, "%s.json.declined-%d" % (key, when))
        with open(set_aside, "w", encoding="utf-8") as f:
            json.dump(draft, f, ensure_ascii=False)
        if s.page() != 1:
            s.click_tab(1)
            s.wait_page(1)
        # The menu: 打开本地文件..., the recent files, 发布到简书 (a file is open and the writer
        # signed in), 以前的草稿... last; then the list, this draft alone.
        before = {w for w, _ in s.other_windows()}
        s.window.click("local-file")
        first = self.popup_choose(before, -1)
        self.popup_choose(before | {first}, 0)
        s.wait_page(2)
        wait_for(lambda: s.editor_holds() == "第一行\n找回的一行\n", 30,
                 "the editor to hold the set-aside draft")
        wait_for(lambda: "找回的一行" in s.preview_text(), 30, "the preview to show the draft")
        check(open(path, "rb").read() == "第一行\n".encode(), "opening the draft wrote the file")
        wait_for(lambda: not os.path.exists(set_aside), 30,
                 "the set-aside copy to go once the journal holds the text")
        check(os.path.exists(os.path.join(folder, key + ".json")),
              "the journal should hold the draft in the file's own draft")
        s.screenshot("13-set-aside-draft-opened")
        status = s.status_mark()
        self.input.press("ctrl+s")
        s.wait_status("保存成功！", status)
        wait_for(lambda: open(path, "rb").read() == "第一行\n找回的一行\n".encode(), 30,
                 "the file to hold the recovered text after Ctrl+S")
        # The step before's file open again for the steps after: the recent files are now this
        # one, then that one; nothing is set aside any more.
        s.click_tab(1)
        s.wait_page(1)
        before = {w for w, _ in s.other_windows()}
        s.window.click("local-file")
        self.popup_choose(before, 2)
        s.wait_page(2)
        wait_for(lambda: "typed in the e2e test" in s.editor_holds(), 30,
                 "the step before's file in the editor again")

    def open_local_file(self, path):
        """Opens the file with the local-file button and its dialog; ends on the editor page."""
        s = self.session
        if s.page() != 1:
            s.click_tab(1)
            s.wait_page(1)
        s.window.click("local-file")
        try:
            s.dialog("编辑一个本地.md文件", timeout=5)
        except Failure:
            # With a file open the button offers a menu; its first item opens another file.
            self.input.press("Down", "Return")
            s.dialog("编辑一个本地.md文件")
        self.input.type(path)
        for _ in range(3):
            self.input.press("Return")
            try:
                s.dialog_gone("编辑一个本地.md文件", timeout=5)
                break
            except Failure:
                continue
        s.dialog_gone("编辑一个本地.md文件")
        s.wait_page(2)

    def find_state(self):
        return json.loads(self.session.program.command("find-state", "find-state "))

    def editor_digest(self):
        return self.session.program.command("editor-digest", "editor-digest ")

    def step14_find_replace_outline(self):
        """Find (Ctrl+F) and replace all (Ctrl+H, Ctrl+Alt+Enter) in a file, one Ctrl+Z to undo
        every replacement (the editor's bytes checked), then the outline (Ctrl+Shift+O) filtered
        and a heading chosen: its line goes to the top of the editor and the preview follows."""
        s = self.session
        filler = ["第 %d 行：旧名 与 travel 的\t一行 😀" % i if i % 10 == 0 else "第 %d 行" % i
                  for i in range(120)]
        lines = (["# 查找与替换", "", "旧名 在第一段。", "", "```", "# 代码里的不是标题", "旧名",
                  "```", ""] + filler[:60] + ["", "第二节", "======", ""] + filler[60:]
                 + ["", "## 最后 旧名", "结尾 旧名"])
        original = "\n".join(lines) + "\n"
        heading_line = lines.index("第二节")
        count = original.count("旧名")
        path = os.path.join(self.work, "find note.md")
        with open(path, "wb") as f:
            f.write(original.encode("utf-8"))
        self.open_local_file(path)
        wait_for(lambda: "查找与替换" in s.preview_text(), 30, "the preview to show the file")

        def digest_of(text):
            data = text.encode("utf-8")
            return "%s %d" % (hashlib.sha256(data).hexdigest(), len(data))

        wait_for(lambda: self.editor_digest() == digest_of(original), 30,
                 "the editor to hold the file's text")
        s.window.click("editor")
        self.input.press("ctrl+Home", "ctrl+f")
        wait_for(lambda: self.find_state()["focus"] == "查找内容", 10, "the find field's focus")
        s.program.command("type " + _js("旧名"), "type ")
        wait_for(lambda: self.find_state()["status"] == "第 1 个，共 %d 个" % count, 10,
                 "the first of %d matches (seen %r)" % (count, self.find_state()["status"]))
        self.input.press("Return")
        wait_for(lambda: self.find_state()["status"] == "第 2 个，共 %d 个" % count, 10,
                 "Enter to go to the second match")
        s.screenshot("14-find")

        self.input.press("ctrl+h")
        wait_for(lambda: self.find_state()["replacing"], 10, "the replacement field")
        self.input.press("Tab")
        wait_for(lambda: self.find_state()["focus"] == "替换内容", 10,
                 "Tab to move to the replacement field")
        s.program.command("type " + _js("新的名字"), "type ")
        self.input.press("ctrl+alt+Return")
        wait_for(lambda: self.find_state()["status"].startswith("已替换 %d 处" % count), 10,
                 "replace all to say how many it replaced (seen %r)" % self.find_state()["status"])
        replaced = original.replace("旧名", "新的名字")
        check(self.editor_digest() == digest_of(replaced),
              "after replace all the editor should hold the text with every match replaced and "
              "every other byte as it was")
        s.screenshot("14-replaced-all")

        self.input.press("Escape")
        wait_for(lambda: not self.find_state()["bar"] and
                 self.find_state()["focus"] == "代码文字", 10,
                 "Esc to close the bar and give the editor the focus")
        self.input.press("ctrl+z")
        wait_for(lambda: self.editor_digest() == digest_of(original), 10,
                 "one Ctrl+Z to undo every replacement, byte for byte")
        check(s.editor_holds() == original, "the editor's copied text should be the original")

        s.window.click("editor")
        self.input.press("ctrl+Home", "ctrl+shift+o")
        wait_for(lambda: self.find_state()["outline"] and
                 self.find_state()["focus"] == "大纲筛选", 10,
                 "the outline panel to show with the focus in its filter")
        check(self.find_state()["outlineItems"] == ["查找与替换", "第二节", "最后 旧名"],
              "the outline should list the headings outside code, indented by level (seen %r)"
              % self.find_state()["outlineItems"])
        wait_for(lambda: self.find_state()["outlineMarked"] == "查找与替换", 10,
                 "the heading the caret is under to be marked")
        s.program.command("type " + _js("第二"), "type ")
        wait_for(lambda: self.find_state()["outlineItems"] == ["第二节"], 10,
                 "typing to filter the outline")
        s.screenshot("14-outline")
        preview = s.preview_page()
        before = preview.eval("window.scrollY")
        self.input.press("Return")
        wait_for(lambda: self.find_state()["topLine"] == heading_line and
                 self.find_state()["focus"] == "代码文字", 10,
                 "the chosen heading's line to be the editor's top line, the editor focused")
        state = self.find_state()
        check(state["outline"] and len(state["outlineItems"]) == 3,
              "the panel should stay beside the editor with the whole outline (seen %r)"
              % state["outlineItems"])
        wait_for(lambda: self.find_state()["outlineMarked"] == "第二节", 10,
                 "the chosen heading to be marked")
        wait_for(lambda: preview.eval("window.scrollY") > before, 10,
                 "the preview to follow the editor to the heading")
        wait_for(lambda: preview.eval(
            "(() => { const h = [...document.querySelectorAll('h1')]"
            ".find(e => e.textContent.includes('第二节'));"
            " const r = h && h.getBoundingClientRect();"
            " return !!r && r.bottom > 0 && r.top < window.innerHeight; })()"), 10,
            "the preview to show the chosen heading")
        s.screenshot("14-outline-jumped")
        # The mark and the list follow typing: a heading typed at the end joins the outline
        # and is marked; undone, it leaves it again.
        self.input.press("ctrl+End")
        wait_for(lambda: self.find_state()["outlineMarked"] == "最后 旧名", 10,
                 "the mark to follow the caret to the last heading")
        s.program.command("type " + _js("# 新的一节"), "type ")
        wait_for(lambda: self.find_state()["outlineItems"][-1:] == ["新的一节"] and
                 self.find_state()["outlineMarked"] == "新的一节", 10,
                 "a typed heading to join the outline and be marked (seen %r)"
                 % self.find_state()["outlineItems"])
        s.screenshot("14-outline-typed")
        for _ in range(12):  # the input method's characters may be several undo steps
            if self.editor_digest() == digest_of(original):
                break
            self.input.press("ctrl+z")
        wait_for(lambda: self.editor_digest() == digest_of(original), 10,
                 "Ctrl+Z to take the typed heading away")
        wait_for(lambda: self.find_state()["outlineItems"] == ["查找与替换", "第二节", "最后 旧名"],
                 10, "the outline to drop the heading taken away")
        # Ctrl+Shift+O to the filter, and again to put the panel away (the steps after click
        # in the editor's column, where the panel stands).
        self.input.press("ctrl+shift+o")
        wait_for(lambda: self.find_state()["focus"] == "大纲筛选", 10, "Ctrl+Shift+O to the filter")
        self.input.press("ctrl+shift+o")
        wait_for(lambda: not self.find_state()["outline"] and
                 self.find_state()["focus"] == "代码文字", 10,
                 "Ctrl+Shift+O again to hide the outline and give the editor its focus")
        # With the focus in the preview, Ctrl+F finds in the rendered page.
        s.window.click("preview")
        self.input.press("ctrl+f")
        wait_for(lambda: self.find_state()["previewBar"], 10, "the preview's find bar")
        s.program.command("type " + _js("旧名"), "type ")
        wait_for(lambda: self.find_state()["previewStatus"].endswith("共 %d 个" % count), 10,
                 "the preview's find to count the rendered matches (seen %r)"
                 % self.find_state()["previewStatus"])
        s.screenshot("14-preview-find")
        self.input.press("Escape")
        wait_for(lambda: not self.find_state()["previewBar"], 10, "Esc to close it")
        # The file holds its text again; saved, so no question about changes comes later.
        s.window.click("editor")
        status = s.status_mark()
        self.input.press("ctrl+s")
        s.wait_status("保存成功！", status)
        check(open(path, "rb").read() == original.encode("utf-8"),
              "the saved file should hold its original bytes")

    def step14_dark_theme(self):
        """设置 (Ctrl+,) switches to 深色: the widgets, the grids, the editor and the preview turn
        dark at once and the choice is kept in settings.json; Ctrl+= and Ctrl+0 zoom the editor
        and are kept too; 浅色 then brings the light look back for the steps after."""
        s = self.session
        if s.page() != 2:
            s.click_tab(2)
            s.wait_page(2)
        settings_file = os.path.join(s.program.home, ".config", "nivra", "settings.json")

        def settings():
            try:
                with open(settings_file, encoding="utf-8") as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        def corner(control):
            # Low in the pane, right of any text: the paper the pane is painted on.
            left, top, width, height = s.window.control(control)
            return self.screen.grab(left + width - 20, top + height - 12, 1, 1).pixel(0, 0)

        def choose_theme(key):
            s.window.click("editor")
            self.input.press("ctrl+comma")
            dialog = s.dialog("设置")
            self.input.press(key)  # the theme box has the focus: End 深色, Home 跟随系统
            return dialog

        check(sum(corner("editor")) > 600, "the editor should start light: %r" % (corner("editor"),))
        dialog = choose_theme("End")
        shot = self.screen.grab(*self.input.geometry(dialog))
        shot.save_png(os.path.join(self.args.out, "s1-14-settings-window.png"))
        self.input.press("Return")
        s.dialog_gone("设置")
        wait_for(lambda: sum(corner("editor")) < 150, 10,
                 "the editor to turn dark (%r)" % (corner("editor"),))
        wait_for(lambda: sum(corner("preview")) < 150, 10,
                 "the preview to turn dark (%r)" % (corner("preview"),))
        check(settings().get("theme") == "dark", "settings.json: %r" % settings())
        check(os.stat(settings_file).st_mode & 0o777 == 0o600, "settings.json is not 0600")
        s.screenshot("14-dark-editor")
        s.click_tab(1)
        s.wait_page(1)
        check(sum(s.window.row_colour("notes", 5)) < 150, "the note grid's rows should be dark")
        s.screenshot("14-dark-documents")
        s.click_tab(2)
        s.wait_page(2)

        s.window.click("editor")
        self.input.press("ctrl+equal", "ctrl+equal")
        wait_for(lambda: settings().get("editorZoom") == 2, 10,
                 "Ctrl+= twice to be kept (%r)" % settings())
        self.input.press("ctrl+0")
        wait_for(lambda: settings().get("editorZoom") == 0, 10,
                 "Ctrl+0 to be kept (%r)" % settings())

        choose_theme("Home")
        self.input.press("Return")
        s.dialog_gone("设置")
        # No desktop portal under the test's X server: following the desktop is the light look.
        wait_for(lambda: sum(corner("editor")) > 600, 10, "the editor to turn light again")
        wait_for(lambda: sum(corner("preview")) > 600, 10, "the preview to turn light again")
        check(settings().get("theme") == "system", "settings.json: %r" % settings())

    def step14_focus_mode(self):
        """设置 turns on typewriter scrolling and dimming; F11 shows the editor alone, full screen,
        its text in a centred column; Esc brings the window back as it was."""
        s = self.session
        if s.page() != 2:
            s.click_tab(2)
            s.wait_page(2)
        settings_file = os.path.join(s.program.home, ".config", "nivra", "settings.json")

        def settings():
            try:
                with open(settings_file, encoding="utf-8") as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        s.window.click("editor")
        self.input.press("ctrl+comma")
        s.dialog("设置")
        # From the theme box: font, size, preview size, then the two focus mode boxes.
        self.input.press("Tab", "Tab", "Tab", "Tab", "space", "Tab", "space", "Return")
        s.dialog_gone("设置")
        wait_for(lambda: settings().get("typewriterScrolling") is True and
                 settings().get("dimOtherParagraphs") is True, 10,
                 "the focus mode options to be kept (%r)" % settings())

        s.window.click("editor")
        self.input.press("ctrl+End")
        self.input.press("F11")
        wait_for(lambda: s.program.state().get("focusMode") is True, 10, "focus mode to start")
        windows = wait_for(lambda: self.input.windows("^Nivra 专注模式$"), 10,
                           "the focus mode window")
        left, top, width, height = self.input.geometry(windows[0])
        check(width >= 1000 and height >= 700,
              "focus mode should fill the screen: %dx%d" % (width, height))
        self.input.focus(windows[0])

        def ink(pixel):
            return sum(pixel) < 450

        def shot():
            return self.screen.grab(left, top, width, height)

        image = wait_for(lambda: (lambda im: im if im.count(
            ink, 0, 0, width, height // 2) > 0 else None)(shot()), 10,
            "text in the focus mode window")
        image.save_png(os.path.join(self.args.out, "s1-14-focus-mode.png"))
        print("    screenshot: s1-14-focus-mode.png")
        # A centred column of 80 characters: the outer sixths of the screen stay paper.
        sixth = width // 6
        check(image.count(ink, 0, 0, sixth, height) == 0,
              "text in the left margin of focus mode")
        check(image.count(ink, width - sixth, 0, width, height) == 0,
              "text in the right margin of focus mode")
        check(image.count(ink, sixth, 0, width - sixth, height) > 0, "no text in the column")
        # Typewriter scrolling brought the caret's line (the text's last) up to mid height: the
        # lower part of the screen is past the end of the text.
        check(image.count(ink, 0, height * 3 // 4, width, height) == 0,
              "text below the middle: the last line was not brought up to it")

        self.input.press("Escape")
        wait_for(lambda: s.program.state().get("focusMode") is False, 10, "focus mode to end")
        s.dialog_gone("Nivra 专注模式")
        s.window.refresh()
        wait_for(lambda: s.program.state().get("visible") is True, 10, "the main window")
        s.screenshot("14-focus-mode-left")

    def step14_spelling(self):
        """A misspelt English word typed after Chinese text is underlined in red a moment later;
        the Chinese beside it is not. The line is taken out again for the steps after."""
        s = self.session
        if s.page() != 2:
            s.click_tab(2)
            s.wait_page(2)
        s.window.click("editor")
        s.program.command("edit-key end", "edit-key")
        line = "\n中文从不标记 misspeled"
        s.program.command("edit-type " + json.dumps(line), "edit-type")
        left, top, width, height = s.window.control("editor")

        def red(p):
            return p[0] > 150 and p[1] < 90 and p[2] < 90

        def underlined():
            image = self.screen.grab(left, top, width, height)
            return image if image.count(red) > 0 else None

        image = wait_for(underlined, 15, "the misspelt word to be underlined")
        image.save_png(os.path.join(self.args.out, "s1-14-spelling.png"))
        print("    screenshot: s1-14-spelling.png")
        reds = [(x, y) for y in range(image.height) for x in range(image.width)
                if red(image.pixel(x, y))]
        # The typed line is the text's last: its underline is the lowest.
        bottom = max(y for _, y in reds)
        first_red = min(x for x, y in reds if y > bottom - 5)
        # The typed line's glyphs: dark pixels just above the line, left of the first red one.
        band = (max(0, bottom - 25), bottom)
        chinese = image.count(lambda p: sum(p) < 200, 0, band[0], first_red, band[1])
        check(chinese > 20, "no Chinese text left of the underline (%d pixels)" % chinese)
        check(first_red > 60, "the underline starts under the Chinese text (x=%d)" % first_red)
        s.program.command("edit-key backspace %d" % len(line), "edit-key")

    def sign_in_view_asked_home(self, since):
        """Whether the sign-in view (known by its browser's user agent) asked the stand-in for
        the home page after the request `since`."""
        return any(r["index"] > since and r["target"] == "/" and
                   any(name.lower() == "user-agent" and "QIHU 360EE" in value
                       for name, value in r["headers"])
                   for r in self.stand_in.requests())

    def step10_sign_out(self):
        s = self.session
        check(not self.sign_in_view_asked_home(self.after_takeover),
              "the hidden sign-in view loaded the service's home page")
        mark = self.stand_in.last_index()
        s.click_tab(0)
        s.wait_page(0)
        wke = s.sign_in_page()
        wait_for(lambda: wke.eval("!!document.getElementById('sign-out-link')"), 30,
                 "the stand-in's home page with its sign-out link")
        check(self.sign_in_view_asked_home(mark),
              "shown again, the sign-in view should ask the service for its home page afresh")
        self.expect(lambda: s.window.shot("wke").count(ns.dark) > 100, 30,
                    "the home page to be drawn in the sign-in view")
        s.screenshot("10-sign-in-view-shown-again")
        status = s.status_mark()
        mark = self.stand_in.last_index()
        s.click_in_web(wke, "wke", "#sign-out-link")
        wke.close()
        wait_for(lambda: s.nav_name() == NOT_SIGNED_IN, 30, "the bar to show 等待登陆 again")
        s.wait_status("成功退出！", status)
        check(s.nav.eval("document.getElementById('avatar').hidden"), "the avatar is still shown")
        check(any(r["target"] == "/sign_out" and r["index"] > mark
                  for r in self.stand_in.requests()),
              "the stand-in saw no sign-out")
        s.screenshot("10-signed-out")
        # Nothing of the account stays in the window: the grids show their headings only.
        s.click_tab(1)
        s.wait_page(1, timeout=30)
        s.wait_rows("notebooks", 2, "the notebook grid after sign-out")
        s.wait_rows("notes", 1, "the note grid after sign-out")
        # The open document is the file of the local-file step, which belongs to no account: it
        # stays in the editor with its text (a note of the account would have left it).
        s.click_tab(2)
        s.wait_page(2, timeout=30)
        check("typed in the e2e test" in s.editor_holds(),
              "the local file's text should stay in the editor after sign-out")
        check("字数 0" not in (s.program.command("nav-text", "nav-text ") or ""),
              "the word count should still count the open file")
        s.screenshot("10-signed-out-lists-cleared")

    def step11_close(self):
        s = self.session
        s.close_and_answer([("是否退出Nivra？", "Escape")])
        s.no_message_box()
        check(s.program.process.poll() is None, "No ended the program")
        check(s.program.state()["visible"], "No hid the window")
        s.screenshot("11-close-refused")
        s.program.note_pids()
        s.close_and_answer([("是否退出Nivra？", "Return")])
        status = s.wait_exit()
        check(status == 0, "the program ended with status %d" % status)
        wait_for(lambda: not s.left_behind(), 30,
                 "the program's processes to end (left: %r)" % s.left_behind())
        self.check_diagnostics_log(s)

    def check_diagnostics_log(self, s):
        """The whole session's diagnostics log: a line per request to the service, and neither
        a session token nor the text of a note anywhere in it."""
        log = s.program.diagnostics_log()
        check(re.search(r"http PUT \S+ /author/notes/\d+ -> 200 in ", log) is not None,
              "the diagnostics log has no line for a save (%d bytes)" % len(log))
        tokens = set()
        for r in self.stand_in.requests():
            for name, value in r["headers"]:
                if name.lower() == "cookie":
                    tokens.update(m.group(1) for m in re.finditer(r"session_token=([^;\s]+)", value))
        check(tokens, "no request carried a session token")
        check(not any(t in log for t in tokens), "the diagnostics log holds a session token")
        longest_line = max(self.code_note["content"].splitlines(), key=len)
        for text in ("Typed in the e2e test", longest_line):
            check(text not in log, "the diagnostics log holds note text %r" % text[:30])
        check("?" not in log, "the diagnostics log holds a query string")

    # -- step 12

    def step12_faults(self):
        s = self.session = self.new_session("s2")
        st = self.stand_in
        s.wait_started()
        s.sign_in()
        wait_for(lambda: s.nav_name() == self.nickname, 30, "the nickname after sign-in")
        diary = st.notebooks()[0]["id"]
        s.wait_rows("notebooks", 2 + len(st.notebooks()), "the notebook grid")
        s.choose_notebook(diary)
        note = st.notes(diary)[0]
        s.open_note(diary, note["id"])
        s.window.click("editor")
        self.input.press("ctrl+End")

        # Slow: every answer of the authoring interface takes 3 s.
        st.add_fault(path_prefix="/author/", delay_ms=3000)
        typed = " slow service: the window keeps answering while this is saved"
        self.input.type(typed)
        status = s.status_mark()
        s.window.click("save")
        self.responsive(s, "12-slow")
        s.wait_status("保存成功！", status, timeout=60)
        # The character typed meanwhile is saved too.
        status = s.status_mark()
        s.window.click("save")
        s.wait_status("保存成功！", status, timeout=60)
        check(st.note(note["id"])["content"] == s.editor_holds(),
              "the stand-in should hold the editor's text after the slow saves")

        # Unreachable: the service is gone.
        st.clear_faults()
        before = s.editor_holds()
        self.stand_in.stop()
        status = s.status_mark()
        more = " unreachable service: the text stays"
        self.input.type(more)
        s.window.click("save")
        s.wait_status("保存失败！", status, timeout=60)
        self.responsive(s, "12-unreachable")
        held = s.editor_holds()
        check(held == before + more + "x", "the editor text changed: it ends %r" % held[-100:])
        s.screenshot("12-save-failed")
        # Closing with unsaved text tries to save it, and asks before giving it up.
        s.close_and_answer([("是否退出Nivra？", "Return"), ("保存失败，仍然退出？", "Return")])
        code = s.wait_exit()
        check(code == 0, "the program ended with status %d" % code)
        wait_for(lambda: not s.left_behind(), 30,
                 "the program's processes to end (left: %r)" % s.left_behind())

    # -- step 13

    def step13_remembered(self):
        """The sign-in is remembered between runs (the service's "remember me") until the
        writer signs out."""
        home = tempfile.mkdtemp(prefix="home-remembered-", dir=self.work)
        s = self.session = self.new_session("s3", home)
        s.wait_started()
        s.sign_in()
        wait_for(lambda: s.nav_name() == self.nickname, 30, "the nickname after sign-in")
        s.close_and_answer([("是否退出Nivra？", "Return")])
        check(s.wait_exit() == 0, "the first run did not end cleanly")
        s.stop()
        profile = os.path.join(home, ".local", "share", "nivra", "sign-in-profile")
        check(os.path.isdir(profile), "no sign-in profile under $XDG_DATA_HOME/nivra")
        for folder in (os.path.dirname(profile), profile):
            mode = os.stat(folder).st_mode & 0o777
            check(mode == 0o700, "%s has mode %o, not 700" % (folder, mode))

        # The next run takes the remembered session over without showing the form.
        mark = self.stand_in.last_index()
        s = self.session = self.new_session("s4", home)
        s.wait_started()
        s.wait_page(1, timeout=60)
        wait_for(lambda: s.nav_name() == self.nickname, 60, "the remembered writer's nickname")
        s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
        s.screenshot("13-remembered-sign-in")
        check(not any(r["target"] == "/sessions" and r["index"] > mark
                      for r in self.stand_in.requests()),
              "the sign-in form was sent again")
        s.click_tab(0)
        s.wait_page(0)
        wke = s.sign_in_page()
        wait_for(lambda: wke.eval("!!document.getElementById('sign-out-link')"), 30,
                 "the stand-in's home page with its sign-out link")
        s.click_in_web(wke, "wke", "#sign-out-link")
        wke.close()
        wait_for(lambda: s.nav_name() == NOT_SIGNED_IN, 30, "the bar to show 等待登陆")
        s.close_and_answer([("是否退出Nivra？", "Return")])
        check(s.wait_exit() == 0, "the second run did not end cleanly")
        s.stop()

        # Signed out: the next run shows the form again.
        s = self.session = self.new_session("s5", home)
        s.wait_started()
        wke = s.sign_in_page()
        wait_for(lambda: wke.eval("!!document.getElementById('session_login')"), 60,
                 "the sign-in form after the sign-out")
        wke.close()
        check(s.nav_name() == NOT_SIGNED_IN, "someone is signed in after the sign-out")
        s.screenshot("13-form-after-sign-out")
        s.close_and_answer([("是否退出Nivra？", "Return")])
        s.wait_exit()

    def responsive(self, s, name):
        """The window repaints and answers while a request is under way: a typed character
        shows up in the editor on the screen, and a click on the undo button takes it away."""
        region = s.window.control("editor")
        before = self.screen.grab(*region).data
        self.input.press("x")
        wait_for(lambda: self.screen.grab(*region).data != before, 10,
                 "the editor to repaint with the typed character")
        s.screenshot(name)
        after = self.screen.grab(*region).data
        status = s.status_mark()
        s.window.click("undo")
        s.wait_status("撤消", status, timeout=10)
        wait_for(lambda: self.screen.grab(*region).data != after, 10,
                 "the undo to repaint the editor")
        s.window.click("redo")
        s.wait_status("重复", status, timeout=10)

    # -- the run ----------------------------------------------------------------------------------

    def step14_export_pdf(self):
        """The open note exported to PDF with the toolbar's 导出 button: every font embedded, the
        note's Chinese text comes back out as text, and page 1 as a picture to look at."""
        s = self.session
        path = os.path.join(self.out_folder(), "14-export.pdf")
        if os.path.exists(path):
            os.remove(path)
        s.window.click("export")
        self.popup_choose(set(), 1)  # 导出为 HTML…, 导出为 PDF…, 打印…
        s.dialog("导出")
        s.screenshot("14-export-dialog")
        self.input.press("ctrl+a")
        self.input.type(path)
        for _ in range(3):
            self.input.press("Return")
            try:
                s.dialog_gone("导出", timeout=5)
                break
            except Failure:
                continue
        s.dialog_gone("导出")
        # The file is renamed into place whole: once it is there it is complete.
        wait_for(lambda: os.path.exists(path), 60, "the exported PDF")

        def poppler(*arguments):
            return subprocess.run(arguments, check=True, capture_output=True, text=True,
                                  timeout=60).stdout

        info = poppler("pdfinfo", path)
        check(re.search(r"Page size:.*\(A4\)", info) is not None,
              "the PDF is not on A4, the dialog's first choice:\n" + info)
        fonts = poppler("pdffonts", path).splitlines()[2:]
        check(fonts, "the PDF names no fonts")
        # Columns: name, type, encoding, emb, sub, uni, object, generation; the name holds no
        # spaces, the type may ("CID TrueType"). Skia writes the CJK font's glyphs (CFF
        # outlines) as Type 3 fonts: embedded, with their Unicode map, so the text stays text.
        not_embedded = [line for line in fonts if line.split()[-5] != "yes"]
        check(not not_embedded, "fonts not embedded:\n" + "\n".join(not_embedded))
        text = re.sub(r"\s+", "", poppler("pdftotext", "-enc", "UTF-8", path, "-"))
        chinese = max(re.findall(r"[\u4e00-\u9fff]+", s.editor_text), key=len)
        check(len(chinese) >= 2, "the note holds no Chinese text to look for")
        check(chinese in text, "the note's %r is not in the PDF's text: %r" % (chinese, text[:300]))
        picture = os.path.join(self.out_folder(), "14-export-page")
        poppler("pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", path, picture)
        print("    page 1 of the PDF: %s.png (fonts: %d, text found: %r)" % (picture, len(fonts),
                                                                             chinese))

    def out_folder(self):
        os.makedirs(self.args.out, exist_ok=True)
        return os.path.abspath(self.args.out)

    def run(self):
        print("screenshots and files of this run: %s" % os.path.abspath(self.args.out))
        steps = [
            (1, "start-up", self.step1_start),
            (2, "sign-in on the stand-in's form", self.step2_sign_in),
            (3, "choose a notebook; hover and selection colours", self.step3_choose_notebook),
            (4, "open a note", self.step4_open_note),
            (4, "search every note from page 1's box (Ctrl+Shift+F)", self.step4_search),
            (5, "type; autosave; save button", self.step5_type),
            (6, "notebook and note commands", self.step6_commands),
            (7, "insert an image", self.step7_image),
            (14, "paste a screenshot from the clipboard", self.step14_paste_picture),
            (14, "export the note to PDF with the 导出 button", self.step14_export_pdf),
            (8, "download", self.step8_download),
            (13, "backup of all notebooks", self.step13_backup),
            (9, "a link clicked in the preview", self.step9_link),
            (14, "find, replace all, undo; the outline", self.step14_find_replace_outline),
            (13, "a local markdown file: open with the button, edit, save", self.step13_local_file),
            (13, "a set-aside draft opened again from 以前的草稿...", self.step13_set_aside_draft),
            (14, "the dark theme from 设置; the zoom keys", self.step14_dark_theme),
            (14, "focus mode: F11, typewriter scrolling, dimming, Esc", self.step14_focus_mode),
            (14, "spelling: misspelt English underlined, Chinese never", self.step14_spelling),
            (10, "sign-out", self.step10_sign_out),
            (11, "close", self.step11_close),
        ]
        if self.args.faults_only or self.args.remembered_only:
            steps = []
        try:
            for i, (number, title, action) in enumerate(steps):
                if not self.step(number, title, action):
                    self.not_run([n for n, _, _ in steps[i + 1:]],
                                 "step %d did not pass; the steps after it need its state" % number)
                    break
            if self.session is not None:
                self.session.stop()
                self.session = None
            # Step 13 before step 12: step 12 ends with the stand-in stopped.
            if not self.args.faults_only:
                self.step(13, "remembered sign-in between runs, forgotten at sign-out",
                          self.step13_remembered)
            if self.session is not None:
                self.session.stop()
                self.session = None
            if not self.args.remembered_only:
                self.step(12, "faults: slow, then unreachable service", self.step12_faults)
        finally:
            if self.session is not None:
                self.session.stop()
            self.stand_in.stop()
            self.x.stop()
        print("\nsummary:")
        for number, outcome, detail in self.results:
            print("  step %2d: %s%s" % (number, outcome, (" - " + detail) if detail else ""))
        print("screenshots: %s" % os.path.abspath(self.args.out))
        return 1 if any(outcome != "passed" for _, outcome, _ in self.results) else 0


def _js(text):
    return json.dumps(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the nivra executable")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--faults-only", action="store_true",
                        help="run only step 12 (a session of its own)")
    parser.add_argument("--remembered-only", action="store_true",
                        help="run only step 13 (sessions of its own)")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    if not os.access(args.program, os.X_OK):
        print("the program %s is not built" % args.program)
        return 1
    return Test(args).run()


if __name__ == "__main__":
    sys.exit(main())
