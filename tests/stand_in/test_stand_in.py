"""Checks of the stand-in service's own behaviour that the client tests do not reach: the
sign-in pages, the refusals of the authoring interface and the data file."""

import http.client
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in.py")


class StandIn:
    def __init__(self, *arguments):
        self.process = subprocess.Popen([sys.executable, SCRIPT, "--port", "0", *arguments],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.base = self.process.stdout.readline().decode().strip()
        self.upload = self.process.stdout.readline().decode().strip()
        self.port = int(self.base.rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()

    def call(self, method, target, body=b"", headers=None, port=None):
        connection = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=30)
        connection.request(method, target, body=body, headers=headers or {})
        response = connection.getresponse()
        answer = (response.status, response.getheaders(), response.read())
        connection.close()
        return answer


def set_cookies(headers):
    return [value for name, value in headers if name.lower() == "set-cookie"]


def form(login, password):
    return urllib.parse.urlencode({"session[login]": login, "session[password]": password}).encode()


class SignInPages(unittest.TestCase):
    def setUp(self):
        self.server = StandIn("--seed")
        self.addCleanup(self.server.stop)

    def sign_in(self, password):
        return self.server.call("POST", "/sessions", form("demo", password),
                                {"Content-Type": "application/x-www-form-urlencoded"})

    def test_form_posts_to_sessions_and_anonymous_visitors_get_a_cookie(self):
        status, headers, body = self.server.call("GET", "/sign_in")
        self.assertEqual(status, 200)
        page = body.decode("utf-8")
        self.assertIn('action="/sessions" method="post"', page)
        self.assertIn('name="session[login]"', page)
        self.assertIn('type="password" id="session_password" name="session[password]"', page)
        self.assertTrue(any(c.startswith("visitor_id=") for c in set_cookies(headers)))

    def test_wrong_password_shows_the_form_again_without_a_session(self):
        status, headers, body = self.sign_in("wrong")
        self.assertEqual(status, 200)
        self.assertIn('id="sign-in-error"', body.decode("utf-8"))
        self.assertFalse(any(c.startswith("session_token=") for c in set_cookies(headers)))

    def test_right_password_signs_in_until_sign_out(self):
        status, headers, _ = self.sign_in("nivra-demo")
        self.assertEqual(status, 302)
        self.assertEqual(dict(headers)["Location"], "/")
        cookies = set_cookies(headers)
        session = next(c for c in cookies if c.startswith("session_token="))
        self.assertIn("HttpOnly", session)
        ordinary = next(c for c in cookies if c.startswith("signed_in_user="))
        self.assertNotIn("HttpOnly", ordinary)
        jar = "; ".join(c.split(";")[0] for c in cookies)

        status, _, body = self.server.call("GET", "/", headers={"Cookie": jar})
        page = body.decode("utf-8")
        self.assertRegex(page, r'\{"id":1,"nickname":"[^\n]*","slug":"\w+","avatar":"[^"]+","unread_counts":')
        self.assertIn('\\"Nivra\\" \\\\', page)
        self.assertEqual(self.server.call("GET", "/sign_in", headers={"Cookie": jar})[0], 302)

        status, headers, _ = self.server.call("GET", "/sign_out", headers={"Cookie": jar})
        self.assertEqual(status, 302)
        self.assertTrue(all("=deleted;" in c for c in set_cookies(headers)))
        self.assertEqual(self.server.call("GET", "/author/notebooks", headers={"Cookie": jar})[0], 401)
        self.assertNotIn("current_user", self.server.call("GET", "/", headers={"Cookie": jar})[2].decode())

    def test_qq_callback_signs_in_once_per_code(self):
        _, _, body = self.server.call("GET", "/users/auth/qq_connect")
        link = body.decode("utf-8").split('href="', 1)[1].split('"', 1)[0]
        self.assertTrue(link.startswith("/users/auth/qq_connect/callback?code="))
        status, headers, _ = self.server.call("GET", link)
        self.assertEqual((status, dict(headers)["Location"]), (302, "/"))
        self.assertTrue(any(c.startswith("session_token=") for c in set_cookies(headers)))
        status, headers, _ = self.server.call("GET", link)
        self.assertEqual((status, dict(headers)["Location"]), (302, "/sign_in"))


class AuthoringInterface(unittest.TestCase):
    def setUp(self):
        self.server = StandIn("--seed")
        self.addCleanup(self.server.stop)
        _, _, body = self.server.call("POST", "/__admin/sessions", json.dumps({"user": "demo"}).encode())
        self.cookie = {"Cookie": json.loads(body)["cookie"]}

    def test_every_authoring_path_needs_the_session_cookie(self):
        paths = [("GET", "/author/notebooks"), ("POST", "/author/notebooks"),
                 ("POST", "/author/notebooks/101/soft_destroy"), ("GET", "/author/notebooks/101/notes"),
                 ("POST", "/author/notes"), ("PUT", "/author/notes/1001"),
                 ("GET", "/author/notes/1001/content"), ("POST", "/author/notes/1001/soft_destroy"),
                 ("GET", "/upload_images/token.json?filename=a.png")]
        for method, path in paths:
            with self.subTest(path=path):
                self.assertEqual(self.server.call(method, path, b"{}")[0], 401)
                self.assertEqual(self.server.call(method, path, b"{}", {"Cookie": "signed_in_user=a1b2c3d4e5f6"})[0], 401)

    def test_a_save_is_accepted_only_above_the_stored_counter(self):
        def save(counter):
            body = json.dumps({"id": "1001", "autosave_control": counter, "title": "t", "content": str(counter)})
            return self.server.call("PUT", "/author/notes/1001", body.encode(), self.cookie)

        for counter, expected in [(7, 409), (6, 409), (8, 200), (8, 409), (20, 200)]:
            with self.subTest(counter=counter):
                status, _, body = save(counter)
                self.assertEqual(status, expected)
                if status == 409:
                    self.assertIn("error", json.loads(body))
        _, _, body = self.server.call("GET", "/author/notes/1001/content", headers=self.cookie)
        self.assertEqual(json.loads(body), {"content": "20"})

    def test_other_users_notes_are_not_reachable(self):
        self.assertEqual(self.server.call("GET", "/author/notes/2001/content", headers=self.cookie)[0], 404)
        self.assertEqual(self.server.call("GET", "/author/notebooks/201/notes", headers=self.cookie)[0], 404)

    def test_storage_refuses_a_token_it_did_not_issue(self):
        _, _, body = self.server.call("GET", "/upload_images/token.json?filename=a.png", headers=self.cookie)
        grant = json.loads(body)
        boundary = "b0undary"

        def upload(token):
            parts = [("token", token), ("key", grant["key"])]
            data = b"".join(b'--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n'
                            % (boundary.encode(), n.encode(), v.encode()) for n, v in parts)
            data += (b'--%s\r\nContent-Disposition: form-data; name="file"; filename="a.png"\r\n\r\nPNG\r\n--%s--\r\n'
                     % (boundary.encode(), boundary.encode()))
            return self.server.call("POST", "/", data, {"Content-Type": "multipart/form-data; boundary=" + boundary},
                                    port=int(self.server.upload.rsplit(":", 1)[1]))

        self.assertEqual(upload("forged")[0], 401)
        status, _, body = upload(grant["token"])
        self.assertEqual(status, 200)
        url = json.loads(body)["url"]
        self.assertTrue(url.startswith(self.server.upload + "/"))


class DataFile(unittest.TestCase):
    def test_changes_survive_a_restart(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "data.json")
            server = StandIn("--seed", "--data", path)
            _, _, body = server.call("POST", "/__admin/sessions", json.dumps({"user": "demo"}).encode())
            cookie = {"Cookie": json.loads(body)["cookie"]}
            status, _, _ = server.call("POST", "/author/notebooks", '{"name":"新文集 😀"}'.encode(), cookie)
            server.stop()
            self.assertEqual(status, 200)

            server = StandIn("--data", path)
            self.addCleanup(server.stop)
            _, _, body = server.call("POST", "/__admin/sessions", json.dumps({"user": "demo"}).encode())
            _, _, body = server.call("GET", "/author/notebooks", headers={"Cookie": json.loads(body)["cookie"]})
            self.assertIn("新文集 😀", [nb["name"] for nb in json.loads(body)])


class GeneratedAccount(unittest.TestCase):
    def setUp(self):
        self.server = StandIn("--seed")
        self.addCleanup(self.server.stop)
        _, _, body = self.server.call("POST", "/__admin/sessions", json.dumps({"user": "demo"}).encode())
        self.cookie = {"Cookie": json.loads(body)["cookie"]}

    def test_sizes_images_and_saves_of_generated_notes(self):
        status, _, body = self.server.call("POST", "/__admin/generate", json.dumps(
            {"user": "demo", "notebooks": 3, "notes": 12, "images": 4, "min_size": 100,
             "max_size": 5000, "seed": 7}).encode())
        self.assertEqual((status, json.loads(body)), (200, {"notebooks": 3, "notes": 12, "images": 4}))
        _, _, body = self.server.call("GET", "/author/notebooks", headers=self.cookie)
        generated = [nb for nb in json.loads(body) if nb["name"].startswith("文集 ")]
        self.assertEqual(len(generated), 3)
        storage_port = int(self.server.upload.rsplit(":", 1)[1])
        links, sizes = [], []
        for nb in generated:
            _, _, body = self.server.call("GET", "/author/notebooks/%d/notes" % nb["id"], headers=self.cookie)
            notes = json.loads(body)
            self.assertEqual(len(notes), 4)
            for note in notes:
                _, _, body = self.server.call("GET", "/author/notes/%d/content" % note["id"], headers=self.cookie)
                content = json.loads(body)["content"]
                sizes.append(len(content.encode("utf-8")))
                links += [line[line.index("](") + 2:-1] for line in content.split("\n") if line.startswith("![")]
        self.assertTrue(all(100 <= size <= 5000 for size in sizes), sizes)
        self.assertEqual(len(links), 4)
        for link in links:
            self.assertTrue(link.startswith(self.server.upload + "/"), link)
            status, _, data = self.server.call("GET", link[len(self.server.upload):], port=storage_port)
            self.assertEqual((status, data[:4]), (200, b"\x89PNG"))

        # A save replaces the made text by the saved one.
        note = notes[0]
        status, _, _ = self.server.call("PUT", "/author/notes/%d" % note["id"], json.dumps(
            {"id": str(note["id"]), "autosave_control": note["autosave_control"] + 1,
             "title": note["title"], "content": "新的"}).encode(), self.cookie)
        self.assertEqual(status, 200)
        _, _, body = self.server.call("GET", "/author/notes/%d/content" % note["id"], headers=self.cookie)
        self.assertEqual(json.loads(body)["content"], "新的")

    def test_a_fault_answers_429_with_retry_after(self):
        self.server.call("POST", "/__admin/faults", json.dumps(
            {"path_prefix": "/author/notebooks", "status": 429, "retry_after": 3, "times": 1}).encode())
        status, headers, _ = self.server.call("GET", "/author/notebooks", headers=self.cookie)
        self.assertEqual((status, dict(headers).get("Retry-After")), (429, "3"))
        status, _, _ = self.server.call("GET", "/author/notebooks", headers=self.cookie)
        self.assertEqual(status, 200)


class HeavyHome(unittest.TestCase):
    """The heavy home mode: the home page pulls in megabytes of script that parses and runs,
    megabytes of pictures and a timer, signed in or not, and the signed-in page still carries
    the user's data; switched off, the page is light again."""

    def assets_of(self, server, page):
        scripts = re.findall(r'<script src="(/assets/heavy/[^"]+)"', page)
        images = re.findall(r'<img class="heavy-banner" src="(/assets/heavy/[^"]+)"', page)
        fetched = {}
        for path in scripts + images:
            status, headers, body = server.call("GET", path)
            self.assertEqual(status, 200, path)
            fetched[path] = (dict(headers)["Content-Type"], body)
        return scripts, images, fetched

    def check_heavy(self, server, page):
        scripts, images, fetched = self.assets_of(server, page)
        script_bytes = sum(len(fetched[p][1]) for p in scripts)
        image_bytes = sum(len(fetched[p][1]) for p in images)
        self.assertGreaterEqual(script_bytes, 2 * 1024 * 1024)
        self.assertGreaterEqual(image_bytes, 4 * 1024 * 1024)
        for path in scripts:
            self.assertTrue(fetched[path][0].startswith("application/javascript"), path)
        for path in images:
            content_type, data = fetched[path]
            self.assertEqual(content_type, "image/png")
            width, height = struct.unpack(">II", data[16:24])
            self.assertGreaterEqual(width * height, 256 * 256, path)
        self.assertIn("setInterval(", page)
        self.assertIn('id="heavy-feed"', page)
        return scripts, fetched

    def test_home_page_is_heavy_signed_in_or_not_and_light_when_switched_off(self):
        server = StandIn("--seed", "--heavy-home")
        self.addCleanup(server.stop)
        status, _, body = server.call("GET", "/")
        self.assertEqual(status, 200)
        self.check_heavy(server, body.decode("utf-8"))

        _, headers, _ = server.call("POST", "/sessions", form("demo", "nivra-demo"),
                                    {"Content-Type": "application/x-www-form-urlencoded"})
        jar = "; ".join(c.split(";")[0] for c in set_cookies(headers))
        _, _, body = server.call("GET", "/", headers={"Cookie": jar})
        page = body.decode("utf-8")
        scripts, fetched = self.check_heavy(server, page)
        data = re.search(r'<script type="application/json" data-name="page-data">(.*?)</script>', page)
        self.assertEqual(json.loads(data.group(1))["current_user"]["nickname"], '演示用户 "Nivra" \\ 写作')

        # The scripts are valid JavaScript and run: in node, with the window the page gives them.
        node = shutil.which("node")
        if node:
            source = "var window = {};\n" + "".join(fetched[p][1].decode("utf-8") for p in scripts) + (
                "\nconsole.log(JSON.stringify([window.__heavy.loaded,"
                " Object.keys(window.__heavy.modules).length, window.__heavy.ran]));\n")
            with tempfile.NamedTemporaryFile("w", suffix=".js", encoding="utf-8", delete=False) as f:
                f.write(source)
            self.addCleanup(os.unlink, f.name)
            out = subprocess.run([node, f.name], capture_output=True, timeout=60, check=True)
            loaded, modules, ran = json.loads(out.stdout)
            self.assertEqual(loaded, len(scripts))
            self.assertGreater(modules, 1000 * len(scripts))
            self.assertGreater(ran, 0)

        status, _, _ = server.call("PUT", "/__admin/heavy_home", json.dumps({"enabled": False}).encode())
        self.assertEqual(status, 200)
        _, _, body = server.call("GET", "/", headers={"Cookie": jar})
        self.assertNotIn("/assets/heavy/", body.decode("utf-8"))
        self.assertLess(len(body), 4096)

    def test_the_admin_call_switches_a_light_stand_in_to_heavy(self):
        server = StandIn("--seed")
        self.addCleanup(server.stop)
        _, _, body = server.call("GET", "/")
        self.assertNotIn("/assets/heavy/", body.decode("utf-8"))
        status, _, answer = server.call("PUT", "/__admin/heavy_home", json.dumps({"enabled": True}).encode())
        self.assertEqual((status, json.loads(answer)), (200, {"enabled": True}))
        _, _, body = server.call("GET", "/")
        self.check_heavy(server, body.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
