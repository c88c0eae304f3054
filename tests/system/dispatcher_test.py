"""entry.cgi as a web server runs it: good requests, broken ones, broken surroundings."""

import json
import os
import re
import socket
import sqlite3
import subprocess
import threading
import time
import unittest
import urllib.parse

from oculora_site import BUILD, Site

ENTRY = os.path.join(BUILD, "bin", "entry.cgi")
MODULE = os.path.join(BUILD, "lib", "VELM.Oculora.Stream.so")
PLUGINS = os.path.join(BUILD, "tests", "plugins")
RECORDS = "/var/packages/Oculora/var/records.db"
FORM = "application/x-www-form-urlencoded"
PASSWORD = "correct horse battery"


class Answer:
    """A CGI answer taken apart; the header must be well-formed."""

    def __init__(self, raw):
        self.raw = raw
        head, separator, self.body = raw.partition(b"\r\n\r\n")
        if not separator:
            raise AssertionError(f"no header in {raw!r}")
        self.headers = {}
        for line in head.decode().split("\r\n"):
            name, _, value = line.partition(": ")
            if not re.fullmatch(r"[A-Za-z-]+", name):
                raise AssertionError(f"broken header line {line!r}")
            self.headers.setdefault(name.lower(), []).append(value)

    @property
    def json(self):
        return json.loads(self.body)

    @property
    def code(self):
        return None if self.json["success"] else self.json["error"]["code"]


class Dispatcher(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.close)
        self.site.add_user("anna", PASSWORD, admin=True)
        with open(self.site.path("/var/packages/Oculora/etc/plugins.conf"), "a") as conf:
            conf.write(f"\nTest.Odd {PLUGINS}/misbehaving-plugin.so\n"
                       f"Test.None /does/not/exist.so\n"
                       f"Test.Tableless {PLUGINS}/tableless-plugin.so\n")

    def environment(self, query="", method="GET", **more):
        env = {name: os.environ[name] for name in ("PATH", "OCULORA_BUILD", "ASAN_OPTIONS") if name in os.environ}
        env.update(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD=method, QUERY_STRING=query, REMOTE_ADDR="10.9.8.7")
        env.update({name: value for name, value in more.items() if value is not None})
        return env

    def cgi(self, query="", method="GET", body=b"", pass_fds=(), **more):
        done = self.site.run([ENTRY], env=self.environment(query, method, **more), input=body, capture_output=True,
                             pass_fds=pass_fds)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        return Answer(done.stdout)

    def call(self, api, method, version=1, **more):
        return self.cgi(urllib.parse.urlencode({"api": api, "method": method, "version": version}), **more)

    def post(self, fields, query="", **more):
        body = urllib.parse.urlencode(fields).encode()
        more = {"CONTENT_LENGTH": str(len(body)), "CONTENT_TYPE": FORM, **more}
        return self.cgi(query, "POST", body, **more)

    def login(self, account="anna", passwd=PASSWORD, **more):
        return self.post({"api": "VELM.Oculora.Account", "method": "Login", "account": account, "passwd": passwd},
                         **more)

    def log_lines(self):
        return self.site.log().splitlines()

    def test_outside_a_web_server_it_says_what_it_is(self):
        done = self.site.run([ENTRY], env={"PATH": "/bin"}, capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("web server", done.stderr)

    def test_every_wrong_name_has_its_code_and_one_log_line(self):
        account = "VELM.Oculora.Account"
        for api, method, version, code in (
                (account, "Nothing", 1, 103), (account, "whoami", 1, 103), (account, "", 1, 103),
                (account, "Whoami", 2, 104), (account, "Whoami", -1, 104), ("VELM.Oculora.Unknown", "Whoami", 1, 102),
                (account + "X", "Whoami", 1, 102), (account + ".Deeper", "Whoami", 1, 102), ("", "Whoami", 1, 101),
                ("../../etc/passwd", "x", 1, 102), ("%s%n\r\nINJECTED", "x", 1, 102), ("A" * 60000, "x", 1, 102),
                ("Test.Odd", "Null", 1, 103), ("Test.None", "x", 1, 106), ("Test.Tableless", "x", 1, 106)):
            with self.subTest(api=api[:40], method=method, version=version):
                before = len(self.log_lines())
                answer = self.call(api, method, version)
                self.assertEqual(answer.code, code)
                self.assertEqual(answer.headers["content-type"], ["application/json; charset=utf-8"])
                self.assertEqual(answer.headers["cache-control"], ["no-store"])
                self.assertEqual(len(self.log_lines()), before + 1)
        self.assertFalse([line for line in self.log_lines() if line.startswith("INJECTED")])
        self.assertIn("/does/not/exist.so", self.site.log())
        self.assertNotIn("/does/not/exist.so", self.call("Test.None", "x").body.decode())

    def test_missing_plugin_configuration(self):
        os.unlink(self.site.path("/var/packages/Oculora/etc/plugins.conf"))
        self.assertEqual(self.call("VELM.Oculora.Account", "Whoami").code, 106)

    def test_plugins_that_fail_are_answered_for(self):
        for method in ("Throw", "ThrowNumber", "Silent"):
            with self.subTest(method):
                before = len(self.log_lines())
                self.assertEqual(self.call("Test.Odd", method).code, 117)
                self.assertEqual(len(self.log_lines()), before + 1)
        self.assertFalse([line for line in self.log_lines() if line.startswith("INJECTED")])
        self.assertEqual(self.call("Test.Odd", "Throw", 2).code, 117)
        self.assertEqual(self.call("Test.Odd", "Raw").raw, b"Content-Type: text/plain\r\n\r\nraw")

    def test_plugins_find_a_clean_process(self):
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        answer = self.call("Test.Odd", "Surroundings", pass_fds=(read_end, write_end))
        data = answer.json["data"]
        self.assertEqual(sorted(data["descriptors"]), [0, 1, 2])
        self.assertEqual((data["directory"], data["umask"]), ("/tmp/ndcam", 0o077))
        self.assertEqual(answer.headers["x-good"], ["yes"])
        self.assertFalse({"x-bad", "x-injected"} & set(answer.headers))

    def test_working_directory_that_somebody_planted(self):
        self.call("Test.Odd", "Surroundings")
        planted = self.site.path("/tmp/ndcam")
        os.rmdir(planted)
        os.symlink("/etc", planted)
        self.assertEqual(self.call("Test.Odd", "Surroundings").code, 117)

    def test_broken_queries_are_answered(self):
        prefix = "api=Test.Odd&method=Surroundings&"
        for query, code in (("%", 101), ("&&&", 101), (prefix + "echo=%", None), (prefix + "echo=%4", None),
                            (prefix + "x=1&" * 250, 101), (prefix + "echo=" + "x" * 100000, None),
                            ("api=%00" + prefix, 102), (prefix + "method=Throw", None)):
            with self.subTest(query[:60]):
                self.assertEqual(self.cgi(query).code, code)
        self.assertEqual(self.cgi(prefix + "echo=%41%zz%").json["data"]["echo"], "A%zz%")
        self.assertEqual(self.cgi(prefix, HTTP_COOKIE="oculora_sid=%; =;;;%4; x").code, None)

    def test_bodies_that_are_not_what_they_say(self):
        form = b"api=Test.Odd&method=Surroundings&echo=body"
        size = str(len(form))
        for name, body, length, kind, code in (
                ("good", form, size, FORM, None),
                ("type in capitals, with a character set", form, size, FORM.upper() + "; charset=utf-8", None),
                ("no type", form, size, None, None),
                ("longer than said", form + b"&echo=cut", size, FORM, None),
                ("no length", form, None, FORM, 101), ("empty length", form, "", FORM, 101),
                ("no number", form, "x", FORM, 101), ("negative", form, "-5", FORM, 101), ("hex", form, "0x10", FORM, 101),
                ("shorter than said", form, str(len(form) + 10), FORM, 101), ("JSON", b"{}", "2", "application/json", 101),
                ("too large", form, str(1048577), FORM, 413), ("beyond numbers", form, "9" * 30, FORM, 413)):
            with self.subTest(name):
                before = len(self.log_lines())
                answer = self.cgi("", "POST", body, CONTENT_LENGTH=length, CONTENT_TYPE=kind)
                self.assertEqual(answer.code, code, answer.raw)
                self.assertEqual(len(self.log_lines()) - before, 0 if code is None else 1)
        largest = form.ljust(1048576, b"x")
        self.assertIsNone(self.cgi("", "POST", largest, CONTENT_LENGTH=str(len(largest)), CONTENT_TYPE=FORM).code)

    def test_body_that_never_comes_does_not_hold_the_process(self):
        front, back = socket.socketpair()
        with front, back:
            start = time.monotonic()
            process = self.site.popen([ENTRY], stdin=back, stdout=subprocess.PIPE,
                                      env=self.environment("", "POST", CONTENT_LENGTH="100", CONTENT_TYPE=FORM))
            front.sendall(b"api=")
            out, _ = process.communicate(timeout=60)
        self.assertEqual(Answer(out).code, 101)
        self.assertLess(time.monotonic() - start, 40)

    def test_other_methods(self):
        query = "api=Test.Odd&method=Throw"
        head = self.cgi(query, "HEAD")
        self.assertEqual(head.body, b"")
        self.assertEqual(head.headers["content-type"], ["application/json; charset=utf-8"])
        self.assertNotIn("threw", self.site.log(), "a HEAD request ran the method")
        for method in ("PUT", "DELETE", "OPTIONS", "get", ""):
            self.assertEqual(self.cgi(query, method).code, 101, method)

    def test_logging_in_and_out(self):
        answer = self.login()
        data = answer.json["data"]
        self.assertEqual((data["user"], data["admin"]), ("anna", True))
        cookie, = answer.headers["set-cookie"]
        self.assertEqual(cookie.split("; ")[0], "oculora_sid=" + data["sid"])
        self.assertTrue({"HttpOnly", "SameSite=Lax", "Path=/"} <= set(cookie.split("; ")))
        self.assertNotIn("Secure", cookie)
        self.assertIn("Secure", self.login(HTTPS="on").headers["set-cookie"][0])

        by_cookie = {"HTTP_COOKIE": "a=b; oculora_sid=" + data["sid"]}
        self.assertEqual(self.call("VELM.Oculora.Account", "Whoami", **by_cookie).json["data"]["user"], "anna")
        self.assertEqual(self.call("VELM.Oculora.Account", "Whoami").code, 105)
        by_parameter = "api=VELM.Oculora.Account&method=Whoami&_sid=" + data["sid"]
        self.assertIsNone(self.cgi(by_parameter).code)

        gone = self.call("VELM.Oculora.Account", "Logout", **by_cookie)
        self.assertIn("Max-Age=0", gone.headers["set-cookie"][0])
        self.assertEqual(self.cgi(by_parameter).code, 105)
        self.assertIsNone(self.call("VELM.Oculora.Account", "Logout", **by_cookie).code)
        self.assertIsNone(self.call("VELM.Oculora.Account", "Logout").code)

    def test_wrong_passwords(self):
        wrong = self.login(passwd="wrong")
        unknown = self.login(account="nobody\r\nINJECTED \"x", passwd="wrong")
        self.assertEqual(wrong.code, 410)
        self.assertEqual(wrong.raw, unknown.raw, "the answers tell whether the name exists")
        log = self.site.log()
        self.assertIn('"anna" from 10.9.8.7', log)
        self.assertFalse([line for line in log.splitlines() if line.startswith("INJECTED")])
        self.assertNotIn("wrong\"", log)
        for fields in ({"account": "anna"}, {"passwd": "x"}, {"account": "anna", "passwd": "x" * 5000}):
            self.assertEqual(self.post({"api": "VELM.Oculora.Account", "method": "Login", **fields}).code, 101)
        in_address = f"account=anna&passwd={PASSWORD}&api=VELM.Oculora.Account&method=Login"
        self.assertEqual(self.cgi(in_address).code, 101)
        self.assertEqual(self.post({}, in_address).code, 101)

    def test_guessing_is_slowed_down_even_side_by_side(self):
        codes = []

        def guess():
            codes.append(self.login(passwd="wrong").code)
        threads = [threading.Thread(target=guess) for _ in range(14)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(sorted(codes), [410] * 10 + [411] * 4)
        self.assertEqual(self.login().code, 411, "the right password would tell that it is right")
        self.assertIsNone(self.login(REMOTE_ADDR="10.0.0.1").code)

    def test_records_that_cannot_be_read(self):
        sid = self.login().json["data"]["sid"]
        path = self.site.path(RECORDS)
        with open(path, "rb") as file:
            good = file.read()
        for name, content, says in (("missing", None, "do not exist"), ("garbage", b"x" * 8192, "damaged"),
                                    ("cut short", good[:5000], "damaged"), ("empty", b"", "oculora init")):
            with self.subTest(name):
                os.unlink(path)
                if content is not None:
                    with open(path, "wb") as file:
                        file.write(content)
                before = len(self.log_lines())
                self.assertEqual(self.cgi("api=VELM.Oculora.Account&method=Whoami&_sid=" + sid).code, 107)
                self.assertEqual(len(self.log_lines()), before + 1)
                self.assertIn(says, self.log_lines()[-1])
                self.assertEqual(self.login().code, 107)
                if content is None:
                    self.assertFalse(os.path.exists(path), "a request made the records")
                    open(path, "wb").close()

    def test_records_that_are_being_written_are_waited_for(self):
        sid = self.login().json["data"]["sid"]
        query = "api=VELM.Oculora.Account&method=Whoami&_sid=" + sid
        with sqlite3.connect(self.site.path(RECORDS), isolation_level=None, check_same_thread=False) as writer:
            writer.execute("BEGIN EXCLUSIVE")
            release = threading.Timer(0.5, lambda: writer.execute("COMMIT"))
            release.start()
            self.assertIsNone(self.cgi(query).code)
            release.join()
            writer.execute("BEGIN EXCLUSIVE")
            self.assertEqual(self.cgi(query).code, 107)
            writer.execute("ROLLBACK")

    def test_cameras_are_listed_without_their_sources(self):
        self.assertEqual(self.call("VELM.Oculora.Camera", "List").code, 105)
        self.site.add_camera("Door", "mjpeg", "http://user:secret@10.0.0.9/mjpg")
        self.site.oculora("camera", "disable", str(self.site.add_camera("Gate", "h264", "test:")))
        self.site.add_user("guest", PASSWORD, allow="none")
        sid = self.login().json["data"]["sid"]
        answer = self.cgi("api=VELM.Oculora.Camera&method=List&_sid=" + sid)
        door, gate = answer.json["data"]["cameras"]
        self.assertEqual((door["name"], door["type"], door["remote"], door["enabled"], door["state"]),
                         ("Door", "mjpeg", False, True, "off"))
        self.assertEqual((gate["type"], gate["enabled"], gate["state"]), ("h264", False, "disabled"))
        self.assertTrue(door["reason"])
        self.assertNotIn("secret", answer.body.decode())
        guest = self.login(account="guest").json["data"]["sid"]
        self.assertEqual(self.cgi("api=VELM.Oculora.Camera&method=List&_sid=" + guest).json["data"]["cameras"], [])


class Closure(unittest.TestCase):
    """What a process loads is what a request costs."""

    FORBIDDEN = re.compile(r"lib(av\w*|swscale|swresample|curl\S*|ssl|crypto|gnutls|nettle|sodium|jpeg|turbojpeg)\.so")

    def test_requests_load_no_large_library(self):
        for file in (ENTRY, os.path.join(BUILD, "lib", "liboculora-host.so"),
                     os.path.join(BUILD, "lib", "oculora-account.so"), MODULE):
            with self.subTest(os.path.basename(file)):
                if file == MODULE and not os.path.exists(file):
                    self.skipTest("the module is not built")
                loaded = subprocess.run(["ldd", file], capture_output=True, text=True, check=True).stdout
                self.assertIn("liboculora-host" if file != Closure.host() else "libjsoncpp", loaded)
                self.assertNotIn("not found", loaded)
                self.assertEqual([], self.FORBIDDEN.findall(loaded), loaded)

    @staticmethod
    def host():
        return os.path.join(BUILD, "lib", "liboculora-host.so")


if __name__ == "__main__":
    unittest.main()
