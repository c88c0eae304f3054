"""entry.cgi as a web server runs it: good requests, broken ones, broken surroundings."""

import concurrent.futures
import email
import json
import os
import socket
import subprocess
import tempfile
import unittest
import urllib.parse

from oculora_site import BUILD, FORM, Site

ENTRY = os.path.join(BUILD, "bin", "entry.cgi")
PLUGINS = os.path.join(BUILD, "tests", "plugins")
RECORDS = "/var/packages/Oculora/var/records.db"
CONF = "/var/packages/Oculora/etc/plugins.conf"
ACCOUNT = "VELM.Oculora.Account"
PASSWORD = "correct horse battery"
RIGHT = {"account": "anna", "passwd": PASSWORD}
JSON = "application/json; charset=utf-8"


class Answer:
    """A CGI answer taken apart; the header must be well-formed. `code`: None for success."""

    def __init__(self, raw):
        self.raw = raw
        head, separator, self.body = raw.partition(b"\r\n\r\n")
        self.headers = email.message_from_bytes(head + separator)
        assert separator and self.headers.keys() and not self.headers.defects, f"broken header in {raw!r}"
        answer = json.loads(self.body) if self.body and self.headers["Content-Type"] == JSON else {}
        self.data, self.code = answer.get("data"), answer.get("error", {}).get("code")


class Dispatcher(unittest.TestCase):
    def setUp(self):
        self.site = self.enterContext(Site())
        self.site.add_user("anna", PASSWORD, admin=True)
        self.site.write(CONF, self.site.read(CONF) + f"\nTest.Odd {PLUGINS}/misbehaving-plugin.so\n"
                        "Test.None /does/not/exist.so\n")

    def tearDown(self):
        self.assertNotRegex(self.site.log(), "(?m)^INJECTED")

    def cgi(self, query="", method="GET", run=None, body=b"", **more):
        """The answer to a request; `run`: options of subprocess.run, `more`: the environment."""
        env = {name: os.environ[name] for name in ("PATH", "OCULORA_BUILD", "ASAN_OPTIONS") if name in os.environ}
        env.update(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD=method, QUERY_STRING=query, REMOTE_ADDR="10.9.8.7")
        env.update((name, value) for name, value in more.items() if value is not None)
        done = self.site.run([ENTRY], env=env, capture_output=True, **(run or {"input": body}))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        return Answer(done.stdout)

    def call(self, api, method, version=1, sid="", **more):
        return self.cgi(urllib.parse.urlencode({"api": api, "method": method, "version": version, "_sid": sid}), **more)

    def login(self, query="", REMOTE_ADDR="10.9.8.7", HTTPS=None, **fields):
        fields = urllib.parse.urlencode({"api": ACCOUNT, "method": "Login", **(fields or RIGHT)}).encode()
        return self.cgi(query, "POST", body=fields, CONTENT_LENGTH=str(len(fields)), CONTENT_TYPE=FORM,
                        REMOTE_ADDR=REMOTE_ADDR, HTTPS=HTTPS)

    def refused(self, code, ask, *args, **more):
        """The answer to a request that is answered with an error and one log line; None: with neither."""
        before = self.site.log().count("\n")
        answer = ask(*args, **more)
        lines = self.site.log().count("\n") - before
        self.assertEqual((answer.code, lines), (code, 0 if code is None else 1), answer.raw)
        self.assertEqual((answer.headers["Content-Type"], answer.headers["Cache-Control"]), (JSON, "no-store"))
        return answer

    def test_wrong_calls_and_failing_plugins_have_their_codes(self):
        for api, method, version, code in (
                (ACCOUNT, "whoami", 1, 103), (ACCOUNT, "Whoami", 2, 104), (ACCOUNT + "X", "Whoami", 1, 102),
                ("", "Whoami", 1, 101), ("../../etc/passwd", "x", 1, 102), ("%s%n\r\nINJECTED", "x", 1, 102),
                ("A" * 60000, "x", 1, 102), ("Test.Odd", "Null", 1, 103), ("Test.None", "x", 1, 106),
                ("Test.Odd", "Throw", 1, 117), ("Test.Odd", "ThrowNumber", 1, 117), ("Test.Odd", "Silent", 1, 117)):
            with self.subTest(api=api[:40], method=method, version=version):
                self.assertNotIn(b"/does/not/exist.so", self.refused(code, self.call, api, method, version).body)
        self.assertIn("/does/not/exist.so", self.site.log())
        os.unlink(self.site.path(CONF))
        self.assertEqual(self.call(ACCOUNT, "Whoami").code, 106)

    def test_plugins_find_a_clean_process(self):
        with tempfile.TemporaryFile() as inherited:
            answer = self.call("Test.Odd", "Surroundings", run={"pass_fds": [inherited.fileno()]})
        self.assertEqual(sorted(answer.data["descriptors"]), [0, 1, 2])
        self.assertEqual((answer.data["directory"], answer.data["umask"]), ("/tmp/ndcam", 0o077))
        self.assertEqual([name for name in answer.headers if name.startswith("X-")], ["X-Good"])
        os.rmdir(self.site.path("/tmp/ndcam"))
        os.symlink("/etc", self.site.path("/tmp/ndcam"))
        self.assertEqual(self.call("Test.Odd", "Surroundings").code, 117, "somebody planted the directory")

    def test_broken_queries_and_methods(self):
        prefix = "api=Test.Odd&method=Surroundings&"
        for query, code in (("%", 101), (prefix + "x=%4", None), (prefix + "x=1&" * 250, 101),
                            ("api=%00" + prefix, 102)):
            self.assertEqual(self.cgi(query).code, code, query[:60])
        for method in ("PUT", "OPTIONS", "get", ""):
            self.assertEqual(self.cgi("api=Test.Odd&method=Throw", method).code, 101, method)
        head = self.cgi("api=Test.Odd&method=Throw", "HEAD")
        self.assertEqual((head.body, head.headers["Content-Type"]), (b"", JSON))
        self.assertNotIn("threw", self.site.log(), "a HEAD request ran the method")

    def test_bodies_that_are_not_what_they_say(self):
        form = b"api=Test.Odd&method=Surroundings&x=body"
        size, largest = str(len(form)), form.ljust(1 << 20, b"x")
        for name, body, length, kind, code in (
                ("type in capitals, with a character set", form, size, FORM.upper() + "; charset=utf-8", None),
                ("no type", form, size, None, None), ("longer than said", form + b"&x=cut", size, FORM, None),
                ("no length", form, None, FORM, 101), ("negative", form, "-5", FORM, 101),
                ("shorter than said", form, str(len(form) + 10), FORM, 101),
                ("JSON", b"{}", "2", "application/json", 101),
                ("largest", largest, str(1 << 20), FORM, None), ("too large", form, str((1 << 20) + 1), FORM, 413),
                ("beyond numbers", form, "9" * 30, FORM, 413)):
            with self.subTest(name):
                self.refused(code, self.cgi, "", "POST", body=body, CONTENT_LENGTH=length, CONTENT_TYPE=kind)
        front, back = socket.socketpair()
        with front, back:  # one that never comes does not hold the process
            front.sendall(b"api=")
            run = {"stdin": back, "timeout": 40}
            self.refused(101, self.cgi, "", "POST", run, CONTENT_LENGTH="100", CONTENT_TYPE=FORM)

    def test_logging_in_and_out(self):
        answer = self.login()
        sid = answer.data["sid"]
        self.assertEqual(answer.data, {"user": "anna", "admin": True, "sid": sid})
        cookie = answer.headers["Set-Cookie"].split("; ")
        self.assertLessEqual({"oculora_sid=" + sid, "HttpOnly", "SameSite=Lax", "Path=/"}, set(cookie))
        self.assertNotIn("Secure", cookie)
        self.assertIn("Secure", self.login(HTTPS="on").headers["Set-Cookie"])
        by_cookie = {"HTTP_COOKIE": "a=b; oculora_sid=" + sid}
        self.assertEqual(self.call(ACCOUNT, "Whoami", **by_cookie).data["user"], "anna")
        self.assertEqual(self.call(ACCOUNT, "Whoami").code, 105)
        self.assertIsNone(self.call(ACCOUNT, "Whoami", sid=sid).code)
        self.assertIn("Max-Age=0", self.call(ACCOUNT, "Logout", **by_cookie).headers["Set-Cookie"])
        self.assertEqual(self.call(ACCOUNT, "Whoami", sid=sid).code, 105)
        self.assertIsNone(self.call(ACCOUNT, "Logout", **by_cookie).code, "twice does no harm")

    def test_wrong_passwords_tell_nothing_and_are_slowed_down_even_side_by_side(self):
        wrong = self.login(account="anna", passwd="wrong")
        unknown = self.login(account="nobody\r\nINJECTED \"x", passwd="wrong")
        self.assertEqual((wrong.code, wrong.raw), (410, unknown.raw))
        self.assertIn('"anna" from 10.9.8.7', self.site.log())
        self.assertEqual(self.login(account="anna", passwd="x" * 5000).code, 101)
        in_address = urllib.parse.urlencode({"api": ACCOUNT, "method": "Login", **RIGHT})
        self.assertEqual((self.cgi(in_address).code, self.login(in_address, other="x").code), (101, 101))

        def guess(_):
            return self.login(account="anna", passwd="wrong", REMOTE_ADDR="10.0.0.1").code

        with concurrent.futures.ThreadPoolExecutor(14) as pool:
            self.assertEqual(sorted(pool.map(guess, range(14))), [410] * 10 + [411] * 4)
        right = self.login(REMOTE_ADDR="10.0.0.1")
        self.assertEqual(right.code, 411, "the right password would tell that it is right")
        self.assertIsNone(self.login(REMOTE_ADDR="10.0.0.2").code)

    def test_records_that_cannot_be_read(self):
        sid = self.login().data["sid"]
        path = self.site.path(RECORDS)
        for spoil, says in ((lambda: os.truncate(path, 5000), "damaged"), (lambda: os.unlink(path), "do not exist")):
            spoil()
            self.refused(107, self.call, ACCOUNT, "Whoami", sid=sid)
            self.assertIn(says, self.site.log().splitlines()[-1])
            self.assertEqual(self.login().code, 107)
        self.assertFalse(os.path.exists(path), "a request made the records")

    def test_cameras_are_listed_without_their_sources(self):
        self.assertEqual(self.call("VELM.Oculora.Camera", "List").code, 105)
        self.site.add_camera("Door", "mjpeg", "http://user:secret@10.0.0.9/mjpg")
        self.site.oculora("camera", "disable", self.site.add_camera("Gate", "h264", "test:"))
        self.site.add_user("guest", PASSWORD, allow="none")
        answer = self.call("VELM.Oculora.Camera", "List", sid=self.login().data["sid"])
        told = [(camera["name"], camera["type"], camera["remote"], camera["enabled"], camera["state"])
                for camera in answer.data["cameras"]]
        self.assertEqual(told, [("Door", "mjpeg", False, True, "off"), ("Gate", "h264", False, False, "disabled")])
        self.assertNotIn(b"secret", answer.body)
        guest = self.login(account="guest", passwd=PASSWORD).data["sid"]
        self.assertEqual(self.call("VELM.Oculora.Camera", "List", sid=guest).data["cameras"], [])


class Libraries(unittest.TestCase):
    FORBIDDEN = r"lib(?:av\w*|swscale|swresample|curl\S*|ssl|crypto|gnutls|nettle|sodium|jpeg|turbojpeg)\.so"
    MODULE = "lib/VELM.Oculora.Stream.so"

    def test_requests_load_no_large_library(self):  # what is loaded is what a request costs
        for file in ("bin/entry.cgi", "lib/liboculora-host.so", "lib/oculora-account.so",
                     "lib/oculora-events.so", "lib/oculora-servers.so", self.MODULE):
            loaded = subprocess.check_output(["ldd", file], cwd=BUILD, text=True)
            self.assertIn("libjsoncpp", loaded)
            self.assertNotRegex(loaded, self.FORBIDDEN + "|not found", file)

    def test_the_module_exports_its_interface_and_nothing_else(self):
        nm = ["nm", "-D", "--defined-only", "--format=just-symbols", self.MODULE]
        symbols = subprocess.check_output(nm, cwd=BUILD, text=True).split()
        self.assertEqual(set(symbols), {"GetAPITable", "gTable", "VideoStream", "EventStream"})
        dynamic = subprocess.check_output(["readelf", "-d", self.MODULE], cwd=BUILD, text=True)
        self.assertIn("soname: [VELM.Oculora.Stream.so]", dynamic)


if __name__ == "__main__":
    unittest.main()
