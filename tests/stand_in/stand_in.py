#!/usr/bin/env python3
"""A local stand-in of the writing service, for tests and demos.

It serves, on 127.0.0.1 only, the service's sign-in pages, its home page, its authoring
interface and its image-upload token, plus a separate object-storage endpoint on a second port.
It holds its data in memory (optionally loaded from and saved to a JSON file) and offers an
admin interface under /__admin/ through which tests set the data, switch faults on and read back
what it holds and the requests it received.

Run:  python3 tests/stand_in/stand_in.py --port 0 [--seed] [--data file.json]
The first line of standard output is the service's base address, the second the storage
endpoint; both are printed once the server listens.  See README.md beside this file.
"""

import argparse
import base64
import collections
import hashlib
import html
import http.server
import json
import os
import random
import re
import secrets
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

from heavy_home import HeavyHome

LOOPBACK = "127.0.0.1"
SESSION_COOKIE = "session_token"    # HttpOnly: what the authoring interface checks
USER_COOKIE = "signed_in_user"      # ordinary, readable by page scripts
VISITOR_COOKIE = "visitor_id"       # set for anonymous visitors before sign-in
DEMO_USER = "demo"
DEMO_PASSWORD = "nivra-demo"
REQUEST_LOG_SIZE = 500
LARGE_CHUNK = 64 * 1024

# ---------------------------------------------------------------------------------------------
# Data


def seed_data():
    """The demo account: Chinese text, an emoji, a fenced code block, quotes and backslashes."""
    return {
        "users": [
            {"id": 1, "username": DEMO_USER, "password": DEMO_PASSWORD,
             "nickname": '演示用户 "Nivra" \\ 写作', "slug": "a1b2c3d4e5f6"},
            {"id": 2, "username": "second", "password": "second-pass",
             "nickname": "第二位\\作者", "slug": "f6e5d4c3b2a1"},
        ],
        "notebooks": [
            {"id": 101, "user_id": 1, "name": "日记"},
            {"id": 102, "user_id": 1, "name": "技术笔记 \"Tech\""},
            {"id": 103, "user_id": 1, "name": "空文集"},
            {"id": 201, "user_id": 2, "name": "随笔"},
        ],
        "notes": [
            {"id": 1001, "notebook_id": 101, "title": "第一天", "autosave_control": 7,
             "content": "# 第一天\n\n今天开始用 **Nivra** 写作 😀。\n\n- 简单\n- 快速\n"},
            {"id": 1002, "notebook_id": 101, "title": "引号 \"与\" 反斜杠 \\",
             "autosave_control": 0,
             "content": "路径 C:\\Users\\demo 和 \"引号\"。\n\t缩进一行。\n"},
            {"id": 1003, "notebook_id": 102, "title": "C++ 示例", "autosave_control": 3,
             "content": "## 代码\n\n```cpp\n#include <iostream>\n\nint main() {\n"
                        "    std::cout << \"你好\\n\";\n}\n```\n\n![图](http://example.invalid/a.png)\n"},
            {"id": 2001, "notebook_id": 201, "title": "别人的文章", "autosave_control": 1,
             "content": "不属于演示用户。\n"},
        ],
        "images": {},
    }


def empty_data():
    return {"users": [], "notebooks": [], "notes": [], "images": {}}


class Store:
    """Everything the service holds. Every method is called with `lock` held."""

    def __init__(self, data, path=None):
        self.lock = threading.RLock()
        self.path = path
        self.sessions = {}       # session token -> user id
        self.qq_codes = {}       # one-time sign-in code -> user id
        self.upload_tokens = {}  # upload token -> {"key": ..., "user_id": ...}
        self.load(data)

    def load(self, data):
        data = data or {}
        self.users = [dict(u) for u in data.get("users", [])]
        self.notebooks = []
        for nb in data.get("notebooks", []):
            nb = dict(nb)
            nb.setdefault("deleted", False)
            self.notebooks.append(nb)
        self.notes = []
        for note in data.get("notes", []):
            note = dict(note)
            note.setdefault("title", "")
            note.setdefault("content", "")
            note.setdefault("autosave_control", 0)
            note.setdefault("deleted", False)
            self.notes.append(note)
        self.images = {}
        for key, entry in (data.get("images") or {}).items():
            self.images[key] = {"content_type": entry.get("content_type", "application/octet-stream"),
                                "bytes": base64.b64decode(entry.get("base64", ""))}

    def dump(self, with_secrets):
        users = []
        for u in self.users:
            u = dict(u)
            if not with_secrets:
                u.pop("password", None)
            users.append(u)
        images = {}
        for key, entry in self.images.items():
            images[key] = {"content_type": entry["content_type"], "size": len(entry["bytes"]),
                           "sha256": hashlib.sha256(entry["bytes"]).hexdigest()}
            if with_secrets:
                images[key]["base64"] = base64.b64encode(entry["bytes"]).decode("ascii")
        state = {"users": users, "notebooks": [dict(nb) for nb in self.notebooks],
                 "notes": [dict(n) for n in self.notes], "images": images}
        if not with_secrets:
            state["upload_tokens"] = {token: grant["key"] for token, grant in self.upload_tokens.items()}
        return state

    def save(self):
        if not self.path:
            return
        folder = os.path.dirname(os.path.abspath(self.path))
        fd, temporary = tempfile.mkstemp(prefix=".stand-in-", dir=folder)
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            json.dump(self.dump(with_secrets=True), out, ensure_ascii=False, indent=1)
        os.replace(temporary, self.path)

    def next_id(self, items, floor):
        return max([floor] + [int(item["id"]) for item in items]) + 1

    def user_by(self, field, value):
        for u in self.users:
            if u.get(field) == value:
                return u
        return None

    def notebook(self, user_id, notebook_id):
        for nb in self.notebooks:
            if str(nb["id"]) == notebook_id and nb["user_id"] == user_id and not nb["deleted"]:
                return nb
        return None

    def note(self, user_id, note_id):
        for note in self.notes:
            if str(note["id"]) == note_id and not note["deleted"]:
                nb = self.notebook(user_id, str(note["notebook_id"]))
                if nb is not None:
                    return note
        return None

    def new_session(self, user_id):
        token = secrets.token_hex(24)
        self.sessions[token] = user_id
        return token


def note_entry(note):
    """A note as the note list gives it."""
    return {"id": note["id"], "slug": "%012x" % (int(note["id"]) * 7919),
            "shared": False, "notebook_id": note["notebook_id"], "title": note["title"],
            "autosave_control": note["autosave_control"],
            "content_updated_at": note.get("content_updated_at", 0)}


def note_content(note, storage_base):
    """A note's text; a generated note's text is made on demand, so a large account costs no
    memory (see generate_account)."""
    spec = note.get("generated")
    if not spec:
        return note["content"]
    head = "# %s\n\n" % note["title"]
    for key in spec.get("images", []):
        head += "![图 %s](%s/%s)\n\n" % (key.rsplit("/", 1)[-1], storage_base, key)
    line = "第 %d 篇，第 %d 版：Nivra 备份的填充文字 filler text.\n" % (int(note["id"]), note["autosave_control"])
    size = max(int(spec["size"]), len(head.encode("utf-8")))
    filler_bytes = size - len(head.encode("utf-8"))
    unit = line.encode("utf-8")
    filler = (unit * (filler_bytes // len(unit) + 1))[:filler_bytes]
    # Cut back to a whole character; pad with ASCII so the size is exact.
    text = filler.decode("utf-8", "ignore")
    text += "." * (filler_bytes - len(text.encode("utf-8")))
    return head + text


def generate_account(store, user_id, notebooks, notes, images, min_size, max_size, seed):
    """Adds notebooks, notes with sizes spread evenly on a log scale between min_size and
    max_size bytes, and images on the storage host, each linked by one note. Note texts are
    not stored but made when asked for."""
    rng = random.Random(seed)
    first_notebook = store.next_id(store.notebooks, 100)
    first_note = store.next_id(store.notes, 1000)
    image_keys = []
    for i in range(images):
        key = "upload_images/%d-gen-%05d.png" % (user_id, i)
        store.images[key] = {"content_type": "image/png", "bytes": tiny_png("%d-%d" % (seed, i))}
        image_keys.append(key)
    for n in range(notebooks):
        store.notebooks.append({"id": first_notebook + n, "user_id": user_id,
                                "name": "文集 %03d" % (n + 1), "deleted": False})
    for i in range(notes):
        low, high = max(1, min_size), max(min_size, max_size)
        size = int(round(low * (high / low) ** rng.random()))
        store.notes.append({"id": first_note + i, "notebook_id": first_notebook + i % max(notebooks, 1),
                            "title": "笔记 %05d" % (i + 1), "content": "", "autosave_control": 1,
                            "deleted": False,
                            "generated": {"size": size,
                                          "images": image_keys[i::notes] if notes else []}})
    return {"notebooks": notebooks, "notes": notes, "images": images}


def notebook_entry(nb):
    return {"id": nb["id"], "name": nb["name"], "seq": nb.get("seq", 0)}


def tiny_png(seed_text):
    """A 16 x 16 PNG of one colour derived from the text."""
    digest = hashlib.sha256(seed_text.encode("utf-8")).digest()
    pixel = digest[:3]
    rows = b"".join(b"\x00" + pixel * 16 for _ in range(16))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def image_type(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data.startswith(b"\xff\xd8\xff"):
        return "image/jpeg"
    if data.startswith(b"GIF87a") or data.startswith(b"GIF89a"):
        return "image/gif"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    return "application/octet-stream"


def parse_multipart(body, boundary):
    """Parts of a multipart/form-data body: name -> (filename or None, headers, content)."""
    delimiter = b"--" + boundary
    if not body.startswith(delimiter):
        raise ValueError("the body does not begin with the boundary")
    parts = {}
    position = len(delimiter)
    while True:
        if body[position:position + 2] == b"--":
            return parts
        if body[position:position + 2] != b"\r\n":
            raise ValueError("a boundary line is not followed by a line end")
        position += 2
        end = body.find(b"\r\n" + delimiter, position)
        if end < 0:
            raise ValueError("a part is not closed")
        head, separator, content = body[position:end].partition(b"\r\n\r\n")
        if not separator:
            raise ValueError("a part has no header end")
        headers = {}
        for line in head.split(b"\r\n"):
            name, colon, value = line.partition(b":")
            if colon:
                headers[name.strip().lower().decode("latin-1")] = value.strip().decode("utf-8", "replace")
        disposition = headers.get("content-disposition", "")
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        if not name:
            raise ValueError("a part has no field name")
        parts[name.group(1)] = (filename.group(1) if filename else None, headers, content)
        position = end + 2 + len(delimiter)


def compact_json(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def parse_cookies(header):
    cookies = {}
    for item in (header or "").split(";"):
        name, equals, value = item.strip().partition("=")
        if equals and name:
            cookies.setdefault(name, value)
    return cookies


# ---------------------------------------------------------------------------------------------
# Faults and the request log


class Faults:
    """Rules that change the answer on chosen paths. Every method is called with the lock held."""

    def __init__(self):
        self.rules = []

    def add(self, rule):
        if not isinstance(rule, dict) or not (rule.get("path") or rule.get("path_prefix")):
            raise ValueError("a fault needs a path or a path_prefix")
        rule = dict(rule)
        rule.setdefault("server", "service")
        self.rules.append(rule)

    def match(self, server, method, path):
        for rule in self.rules:
            if rule["server"] != server:
                continue
            if rule.get("method") and rule["method"].upper() != method:
                continue
            if rule.get("path") is not None and rule["path"] != path:
                continue
            if rule.get("path_prefix") is not None and not path.startswith(rule["path_prefix"]):
                continue
            if "times" in rule:
                if rule["times"] <= 0:
                    continue
                rule["times"] -= 1
            return dict(rule)
        return None


class Response:
    def __init__(self, status=200, body=b"", content_type="application/json; charset=utf-8",
                 headers=None):
        self.status = status
        self.body = body
        self.headers = [("Content-Type", content_type)] if content_type else []
        self.headers += headers or []


def json_response(status, value, headers=None):
    return Response(status, compact_json(value), headers=headers)


def error_response(status, message):
    return json_response(status, {"error": message})


def redirect(location, headers=None):
    return Response(302, b"", content_type="text/html; charset=utf-8",
                    headers=[("Location", location)] + (headers or []))


# ---------------------------------------------------------------------------------------------
# The application


class App:
    def __init__(self, store):
        self.store = store
        self.faults = Faults()
        self.log = collections.deque(maxlen=REQUEST_LOG_SIZE)
        self.log_index = 0
        self.base = ""
        self.storage_base = ""
        self.stopping = threading.Event()
        self.heavy_home = HeavyHome()
        self.heavy = False  # the home page carries the real one's weight (heavy_home.py)

    # -- request log

    def record(self, server, request):
        with self.store.lock:
            self.log_index += 1
            self.log.append({"index": self.log_index, "server": server,
                             "method": request.method, "target": request.target,
                             "headers": request.headers, "body": request.body})
            return self.log_index

    # -- dispatch

    def handle(self, server, request):
        admin = server == "service" and request.path.startswith("/__admin/")
        if admin:
            return self.admin(request)
        index = self.record(server, request)
        with self.store.lock:
            fault = self.faults.match(server, request.method, request.path)
        response = self.faulty(server, request, fault) if fault else self.route(server, request)
        if response is not None and fault and fault.get("set_cookie"):
            response.headers.append(("Set-Cookie", fault["set_cookie"].replace("{n}", str(index))))
        return response

    def faulty(self, server, request, fault):
        """The answer as the fault rule changes it; None: close without an answer."""
        if fault.get("delay_ms"):
            # Interruptible, so that stopping the server never waits for a slow answer.
            self.stopping.wait(fault["delay_ms"] / 1000.0)
        if fault.get("close"):
            return None
        if fault.get("redirect"):
            return redirect(fault["redirect"])
        if "body" in fault or "body_base64" in fault or "large_bytes" in fault:
            if "large_bytes" in fault:
                body = LargeBody(int(fault["large_bytes"]))
            elif "body_base64" in fault:
                body = base64.b64decode(fault["body_base64"])
            else:
                body = fault["body"].encode("utf-8")
            response = Response(fault.get("status", 200), body,
                                content_type=fault.get("content_type", "application/json; charset=utf-8"))
        elif "status" in fault:
            response = error_response(fault["status"], "fault")
        else:
            response = None
        if response is not None and "retry_after" in fault:
            response.headers.append(("Retry-After", str(fault["retry_after"])))
        if response is None:
            response = self.route(server, request)
        if fault.get("truncate"):
            response.truncate = True
        if fault.get("drip_ms"):
            response.drip = fault["drip_ms"] / 1000.0
        return response

    def route(self, server, request):
        try:
            if server == "storage":
                return self.storage(request)
            return self.service(request)
        except BadRequest as problem:
            return error_response(problem.status, str(problem))

    # -- service pages and interface

    def service(self, request):
        method, path = request.method, request.path
        pages = {
            ("GET", "/"): self.home,
            ("GET", "/sign_in"): self.sign_in_page,
            ("POST", "/sessions"): self.sign_in,
            ("GET", "/sign_out"): self.sign_out,
            ("GET", "/users/auth/qq_connect"): self.qq_page,
            ("GET", "/users/auth/qq_connect/callback"): self.qq_callback,
        }
        if (method, path) in pages:
            return self.with_visitor_cookie(request, pages[(method, path)](request))
        asset = self.heavy_home.asset(path) if method in ("GET", "HEAD") else None
        if asset is not None:
            return Response(200, asset[1], content_type=asset[0],
                            headers=[("Cache-Control", "max-age=86400")])
        match = re.fullmatch(r"/avatars/(\w+)\.png", path)
        if method == "GET" and match:
            return Response(200, tiny_png(match.group(1)), content_type="image/png")

        authoring = [
            ("GET", r"/author/notebooks", self.list_notebooks),
            ("POST", r"/author/notebooks", self.create_notebook),
            ("POST", r"/author/notebooks/([^/]*)/soft_destroy", self.delete_notebook),
            ("GET", r"/author/notebooks/([^/]*)/notes", self.list_notes),
            ("POST", r"/author/notes", self.create_note),
            ("PUT", r"/author/notes/([^/]*)", self.save_note),
            ("GET", r"/author/notes/([^/]*)/content", self.note_content),
            ("POST", r"/author/notes/([^/]*)/soft_destroy", self.delete_note),
            ("GET", r"/upload_images/token\.json", self.upload_token),
        ]
        known_path = False
        for route_method, pattern, action in authoring:
            match = re.fullmatch(pattern, path)
            if not match:
                continue
            known_path = True
            if route_method != method:
                continue
            with self.store.lock:
                user = self.signed_in_user(request)
                if user is None:
                    return error_response(401, "sign in first")
                return action(request, user, *match.groups())
        if known_path:
            return error_response(405, "method not allowed")
        return Response(404, "<h1>404</h1>".encode("utf-8"), content_type="text/html; charset=utf-8")

    def signed_in_user(self, request):
        token = request.cookies.get(SESSION_COOKIE)
        with self.store.lock:
            user_id = self.store.sessions.get(token) if token else None
            return self.store.user_by("id", user_id) if user_id is not None else None

    def with_visitor_cookie(self, request, response):
        if VISITOR_COOKIE not in request.cookies:
            response.headers.append(("Set-Cookie", "%s=%s; path=/" % (VISITOR_COOKIE, secrets.token_hex(8))))
        return response

    def session_cookies(self, user, remember):
        with self.store.lock:
            token = self.store.new_session(user["id"])
        lifetime = "; Max-Age=2592000" if remember else ""
        return [("Set-Cookie", "%s=%s; path=/%s; HttpOnly" % (SESSION_COOKIE, token, lifetime)),
                ("Set-Cookie", "%s=%s; path=/%s" % (USER_COOKIE, user["slug"], lifetime))]

    def avatar(self, user):
        return user.get("avatar") or "%s/avatars/%s.png" % (self.base, user["slug"])

    def home(self, request):
        user = self.signed_in_user(request)
        if user is None:
            body = page("首页", '<p>尚未登录。<a id="sign-in-link" href="/sign_in">登录</a></p>'
                        + self.heavy_part())
            return Response(200, body, content_type="text/html; charset=utf-8")
        current = collections.OrderedDict()
        current["id"] = user["id"]
        current["nickname"] = user["nickname"]
        current["slug"] = user["slug"]
        current["avatar"] = self.avatar(user)
        current["unread_counts"] = {"total": 0, "chats": 0, "notifications": 0}
        current["following_count"] = 3
        current["followers_count"] = 5
        data = {"user_signed_in": True, "locale": "zh-CN", "current_user": current}
        embedded = compact_json(data).decode("utf-8").replace("</", "<\\/")
        body = page("首页",
                    '<p>你好，<span id="nickname">%s</span>。<img id="avatar" src="%s" alt="" width="16">'
                    ' <a id="sign-out-link" href="/sign_out">退出</a></p>\n'
                    '<script type="application/json" data-name="page-data">%s</script>'
                    % (html.escape(user["nickname"]), html.escape(self.avatar(user)), embedded)
                    + self.heavy_part())
        return Response(200, body, content_type="text/html; charset=utf-8")

    def heavy_part(self):
        return "\n" + self.heavy_home.fragment() if self.heavy else ""

    def sign_in_page(self, request, error=""):
        if error == "" and self.signed_in_user(request) is not None:
            return redirect("/")
        problem = '<p id="sign-in-error" style="color:#c00">%s</p>' % html.escape(error) if error else ""
        form = (problem +
                '<form id="new_session" action="/sessions" method="post" accept-charset="UTF-8">\n'
                '<p><label>用户名 <input type="text" id="session_login" name="session[login]"'
                ' autocomplete="username"></label></p>\n'
                '<p><label>密码 <input type="password" id="session_password" name="session[password]"'
                ' autocomplete="current-password"></label></p>\n'
                '<p><label><input type="checkbox" id="session_remember_me" name="session[remember_me]"'
                ' value="true" checked> 记住我</label></p>\n'
                '<p><button type="submit" id="sign-in-button">登录</button></p>\n'
                '</form>\n<p><a id="qq-sign-in" href="/users/auth/qq_connect">QQ 登录</a></p>')
        return Response(200, page("登录", form), content_type="text/html; charset=utf-8")

    def sign_in(self, request):
        fields = urllib.parse.parse_qs(request.body.decode("utf-8", "replace"), keep_blank_values=True)
        login = fields.get("session[login]", [""])[0]
        password = fields.get("session[password]", [""])[0]
        remember = fields.get("session[remember_me]", [""])[0] == "true"
        with self.store.lock:
            user = self.store.user_by("username", login)
        if user is None or not secrets.compare_digest(user.get("password", "").encode("utf-8"),
                                                      password.encode("utf-8")):
            return self.sign_in_page(request, error="用户名或密码错误")
        return redirect("/", self.session_cookies(user, remember))

    def sign_out(self, request):
        token = request.cookies.get(SESSION_COOKIE)
        with self.store.lock:
            self.store.sessions.pop(token, None)
        expired = "=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/"
        return redirect("/", [("Set-Cookie", SESSION_COOKIE + expired + "; HttpOnly"),
                              ("Set-Cookie", USER_COOKIE + expired)])

    def qq_page(self, request):
        items = []
        with self.store.lock:
            for user in self.store.users:
                code = secrets.token_hex(12)
                self.store.qq_codes[code] = user["id"]
                items.append('<li><a class="qq-authorise" href="/users/auth/qq_connect/callback?code=%s">'
                             '以 %s 授权</a></li>' % (code, html.escape(user["nickname"])))
        return Response(200, page("QQ 授权", "<ul>%s</ul>" % "".join(items)),
                        content_type="text/html; charset=utf-8")

    def qq_callback(self, request):
        code = request.query.get("code", [""])[0]
        with self.store.lock:
            user_id = self.store.qq_codes.pop(code, None)
            user = self.store.user_by("id", user_id) if user_id is not None else None
        if user is None:
            return redirect("/sign_in")
        return redirect("/", self.session_cookies(user, remember=True))

    def list_notebooks(self, request, user):
        return json_response(200, [notebook_entry(nb) for nb in self.store.notebooks
                                   if nb["user_id"] == user["id"] and not nb["deleted"]])

    def list_notes(self, request, user, notebook_id):
        nb = self.store.notebook(user["id"], notebook_id)
        if nb is None:
            return error_response(404, "no such notebook")
        return json_response(200, [note_entry(n) for n in self.store.notes
                                   if str(n["notebook_id"]) == str(nb["id"]) and not n["deleted"]])

    def note_content(self, request, user, note_id):
        note = self.store.note(user["id"], note_id)
        if note is None:
            return error_response(404, "no such note")
        return json_response(200, {"content": note_content(note, self.storage_base)})

    def save_note(self, request, user, note_id):
        note = self.store.note(user["id"], note_id)
        if note is None:
            return error_response(404, "no such note")
        body = json_body(request)
        counter = body.get("autosave_control")
        if not isinstance(counter, int) or isinstance(counter, bool):
            return error_response(422, "autosave_control must be a whole number")
        if "id" in body and str(body["id"]) != str(note["id"]):
            return error_response(422, "the id does not match the address")
        for member in ("title", "content"):
            if member in body and not isinstance(body[member], str):
                return error_response(422, member + " must be a string")
        if counter <= note["autosave_control"]:
            return error_response(409, "autosave_control %d is not above the stored %d"
                                  % (counter, note["autosave_control"]))
        note["autosave_control"] = counter
        note["title"] = body.get("title", note["title"])
        if "content" in body:
            note.pop("generated", None)
        note["content"] = body.get("content", note["content"])
        note["content_updated_at"] = int(time.time())
        self.store.save()
        return json_response(200, {"id": note["id"], "autosave_control": counter,
                                   "content_updated_at": note["content_updated_at"]})

    def create_notebook(self, request, user):
        body = json_body(request)
        name = body.get("name")
        if not isinstance(name, str):
            return error_response(422, "name must be a string")
        nb = {"id": self.store.next_id(self.store.notebooks, 100), "user_id": user["id"],
              "name": name, "deleted": False}
        self.store.notebooks.append(nb)
        self.store.save()
        return json_response(200, notebook_entry(nb))

    def delete_notebook(self, request, user, notebook_id):
        nb = self.store.notebook(user["id"], notebook_id)
        if nb is None:
            return error_response(404, "no such notebook")
        nb["deleted"] = True
        for note in self.store.notes:
            if str(note["notebook_id"]) == str(nb["id"]):
                note["deleted"] = True
        self.store.save()
        return json_response(200, {})

    def create_note(self, request, user):
        body = json_body(request)
        title = body.get("title")
        notebook_id = body.get("notebook_id")
        if not isinstance(title, str) or notebook_id is None:
            return error_response(422, "title and notebook_id are required")
        nb = self.store.notebook(user["id"], str(notebook_id))
        if nb is None:
            return error_response(404, "no such notebook")
        note = {"id": self.store.next_id(self.store.notes, 1000), "notebook_id": nb["id"],
                "title": title, "content": "", "autosave_control": 0, "deleted": False}
        if body.get("at_bottom") is True:
            self.store.notes.append(note)
        else:
            self.store.notes.insert(0, note)
        self.store.save()
        return json_response(200, note_entry(note))

    def delete_note(self, request, user, note_id):
        note = self.store.note(user["id"], note_id)
        if note is None:
            return error_response(404, "no such note")
        note["deleted"] = True
        self.store.save()
        return json_response(200, {})

    def upload_token(self, request, user):
        name = urllib.parse.unquote_to_bytes(request.query.get("filename", [""])[0])
        try:
            text = name.decode("utf-8")
        except UnicodeDecodeError:
            text = name.decode("gb18030", "replace")
        extension = re.search(r"\.([A-Za-z0-9]{1,5})$", text)
        key = "upload_images/%d-%s%s" % (user["id"], secrets.token_hex(8),
                                         "." + extension.group(1).lower() if extension else "")
        token = "stand-in:" + secrets.token_urlsafe(24)
        self.store.upload_tokens[token] = {"key": key, "user_id": user["id"]}
        return json_response(200, {"token": token, "key": key})

    # -- object storage

    def storage(self, request):
        if request.method == "POST" and request.path == "/":
            content_type = request.header("Content-Type") or ""
            boundary = re.search(r"boundary=\"?([^\";]+)\"?", content_type)
            if not content_type.startswith("multipart/form-data") or not boundary:
                return error_response(400, "a multipart form is expected")
            try:
                parts = parse_multipart(request.body, boundary.group(1).encode("latin-1"))
            except ValueError as problem:
                return error_response(400, "malformed form: %s" % problem)
            for field in ("token", "key", "file"):
                if field not in parts:
                    return error_response(400, "the field %s is missing" % field)
            token = parts["token"][2].decode("utf-8", "replace")
            key = parts["key"][2].decode("utf-8", "replace")
            data = parts["file"][2]
            with self.store.lock:
                grant = self.store.upload_tokens.get(token)
                if grant is None or grant["key"] != key:
                    return error_response(401, "invalid upload token")
                self.store.images[key] = {"content_type": image_type(data), "bytes": data}
                self.store.save()
            return json_response(200, {"key": key, "hash": hashlib.sha1(data).hexdigest(),
                                       "url": "%s/%s" % (self.storage_base, key)})
        if request.method == "GET":
            with self.store.lock:
                entry = self.store.images.get(request.path[1:])
            if entry is not None:
                return Response(200, entry["bytes"], content_type=entry["content_type"])
        return error_response(404, "not found")

    # -- admin interface, used only by tests

    def admin(self, request):
        method, path = request.method, request.path
        try:
            with self.store.lock:
                if (method, path) == ("GET", "/__admin/info"):
                    return json_response(200, {"base": self.base, "upload": self.storage_base})
                if (method, path) == ("GET", "/__admin/state"):
                    return json_response(200, self.store.dump(with_secrets=False))
                if (method, path) == ("PUT", "/__admin/state"):
                    self.store.load(json_body(request))
                    self.store.save()
                    return json_response(200, {})
                if (method, path) == ("POST", "/__admin/sessions"):
                    user = self.store.user_by("username", json_body(request).get("user"))
                    if user is None:
                        return error_response(404, "no such user")
                    cookies = self.session_cookies(user, remember=False)
                    text = "; ".join(value.split(";")[0] for _, value in cookies)
                    return json_response(200, {"cookie": text})
                if (method, path) == ("POST", "/__admin/generate"):
                    spec = json_body(request)
                    user = self.store.user_by("username", spec.get("user"))
                    if user is None:
                        return error_response(404, "no such user")
                    made = generate_account(self.store, user["id"], int(spec.get("notebooks", 0)),
                                            int(spec.get("notes", 0)), int(spec.get("images", 0)),
                                            int(spec.get("min_size", 100)),
                                            int(spec.get("max_size", 1024)), spec.get("seed", 1))
                    self.store.save()
                    return json_response(200, made)
                if (method, path) == ("PUT", "/__admin/heavy_home"):
                    self.heavy = bool(json_body(request).get("enabled"))
                    if self.heavy:
                        self.heavy_home.assets()
                    return json_response(200, {"enabled": self.heavy})
                if (method, path) == ("POST", "/__admin/faults"):
                    try:
                        self.faults.add(json_body(request))
                    except ValueError as problem:
                        return error_response(400, str(problem))
                    return json_response(200, {})
                if (method, path) == ("DELETE", "/__admin/faults"):
                    self.faults.rules = []
                    return json_response(200, {})
                if (method, path) == ("GET", "/__admin/requests"):
                    return json_response(200, [
                        {"index": e["index"], "server": e["server"], "method": e["method"],
                         "target": e["target"], "headers": e["headers"], "body_size": len(e["body"])}
                        for e in self.log])
                if (method, path) == ("DELETE", "/__admin/requests"):
                    self.log.clear()
                    return json_response(200, {})
                match = re.fullmatch(r"/__admin/requests/(\d+)/body", path)
                if method == "GET" and match:
                    for entry in self.log:
                        if entry["index"] == int(match.group(1)):
                            return Response(200, entry["body"], content_type="application/octet-stream")
                    return error_response(404, "no such request")
        except BadRequest as problem:
            return error_response(problem.status, str(problem))
        return error_response(404, "unknown admin call")


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def json_body(request):
    try:
        value = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as problem:
        raise BadRequest(400, "the body is not valid JSON: %s" % problem)
    if not isinstance(value, dict):
        raise BadRequest(400, "the body is not a JSON object")
    return value


def page(title, content):
    return ('<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="utf-8"><title>%s</title></head>\n'
            '<body>\n%s\n</body></html>\n' % (html.escape(title), content)).encode("utf-8")


class LargeBody:
    """A body of n filler bytes, written out in chunks."""

    def __init__(self, size):
        self.size = size

    def __len__(self):
        return self.size


# ---------------------------------------------------------------------------------------------
# HTTP plumbing


class Request:
    def __init__(self, handler, body):
        self.method = handler.command
        self.target = handler.path
        parts = urllib.parse.urlsplit(handler.path)
        self.path = parts.path
        self.query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        self.headers = [[name, value] for name, value in handler.headers.items()]
        self.body = body
        self.cookies = parse_cookies(handler.headers.get("Cookie"))

    def header(self, name):
        return next((v for n, v in self.headers if n.lower() == name.lower()), None)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1.0"

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("stand-in %s: %s\n" % (self.server.name, format % args))

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        request = Request(self, self.read_body())
        response = self.server.app.handle(self.server.name, request)
        if response is None:
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(response.body)))
        truncate = getattr(response, "truncate", False)
        if truncate:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            drip = getattr(response, "drip", 0)
            if drip and not isinstance(response.body, LargeBody):
                # One byte at a time: the answer keeps moving but takes long to finish.
                for i in range(len(response.body)):
                    self.wfile.write(response.body[i:i + 1])
                    self.wfile.flush()
                    if self.server.app.stopping.wait(drip):
                        break
            elif isinstance(response.body, LargeBody):
                left = len(response.body) // 2 if truncate else len(response.body)
                filler = b"x" * LARGE_CHUNK
                while left > 0:
                    self.wfile.write(filler[:min(left, LARGE_CHUNK)])
                    left -= LARGE_CHUNK
            else:
                self.wfile.write(response.body[:len(response.body) // 2] if truncate else response.body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if truncate:
            self.close_connection = True
            self.connection.shutdown(2)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, name, app, verbose):
        self.name = name
        self.app = app
        self.verbose = verbose
        super().__init__((LOOPBACK, port), Handler)

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0, help="service port (0: a free one)")
    parser.add_argument("--storage-port", type=int, default=0, help="storage port (0: a free one)")
    parser.add_argument("--data", help="JSON file to load the data from (if it exists) and save it to")
    parser.add_argument("--seed", action="store_true",
                        help="start with the demo account when there is no data file to load")
    parser.add_argument("--show-demo-account", action="store_true",
                        help="print the demo account's user name and password to standard error")
    parser.add_argument("--exit-on-stdin-close", action="store_true",
                        help="end when standard input closes (the parent process went away)")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    parser.add_argument("--heavy-home", action="store_true",
                        help="serve a home page as heavy as the real service's (scripts, pictures, a timer)")
    options = parser.parse_args()

    data = None
    if options.data and os.path.exists(options.data):
        with open(options.data, encoding="utf-8") as source:
            data = json.load(source)
    if data is None:
        data = seed_data() if options.seed else empty_data()
    store = Store(data, options.data)
    app = App(store)
    app.heavy = options.heavy_home
    if app.heavy:
        app.heavy_home.assets()  # made before listening, so no page load waits for them
    service = Server(options.port, "service", app, options.verbose)
    storage = Server(options.storage_port, "storage", app, options.verbose)
    app.base = "http://%s:%d" % (LOOPBACK, service.server_address[1])
    app.storage_base = "http://%s:%d" % (LOOPBACK, storage.server_address[1])
    with store.lock:
        store.save()

    for server in (service, storage):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(app.base)
    print(app.storage_base, flush=True)
    if options.show_demo_account:
        sys.stderr.write("demo account: user %s, password %s\n" % (DEMO_USER, DEMO_PASSWORD))

    if options.exit_on_stdin_close:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), app.stopping.set()), daemon=True).start()
    try:
        while not app.stopping.wait(3600):
            pass
    except KeyboardInterrupt:
        pass
    app.stopping.set()


if __name__ == "__main__":
    main()
