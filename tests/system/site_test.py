"""Private sites, serving a site, and the admin command, with real processes."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from oculora_site import BUILD, CHECKOUT, SITE_TOOL, Site, end, free_port, spawn, wait_until

OCULORA = os.path.join(BUILD, "bin", "oculora")


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


class Isolation(unittest.TestCase):
    """tools/site alone; nothing of the system itself runs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="oculora-site-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def inside(self, *argv, dir=None, **kw):
        return subprocess.run([SITE_TOOL, dir or self.dir, *argv], text=True, capture_output=True, timeout=30, **kw)

    def test_fixed_places_lie_in_the_directory(self):
        had_packages = os.path.exists("/var/packages")
        name = os.path.basename(self.dir) + "-file"
        done = self.inside("sh", "-c", f"echo one >/tmp/{name} && echo two >/var/packages/{name} && ls /var/log")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(os.path.exists(f"{self.dir}/tmp/{name}"))
        self.assertTrue(os.path.exists(f"{self.dir}/packages/{name}"))
        self.assertFalse(os.path.exists(f"/tmp/{name}"))
        self.assertFalse(os.path.exists(f"/var/packages/{name}"))
        self.assertEqual(os.path.exists("/var/packages"), had_packages)

    def test_shared_memory_is_shared_within_a_site_only(self):
        outside = subprocess.run(["ipcs", "-m"], text=True, capture_output=True).stdout
        holder = spawn([SITE_TOOL, self.dir, "sh", "-c", "ipcmk -M 4096 && exec cat"], stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE, text=True)
        self.addCleanup(end, holder)
        self.assertIn("id", holder.stdout.readline())
        joined = spawn([SITE_TOOL, self.dir, "sh", "-c", "echo in && exec cat"], stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE, text=True)
        self.addCleanup(end, joined)
        self.assertEqual(joined.stdout.readline(), "in\n")
        listing = ["tail", "-n", "+2", "/proc/sysvipc/shm"]
        self.assertEqual(len(self.inside(*listing).stdout.splitlines()), 1)
        self.assertEqual(self.inside(*listing, dir=self.dir + "/other").stdout, "")
        self.assertEqual(subprocess.run(["ipcs", "-m"], text=True, capture_output=True).stdout, outside)
        # The site lives on in whoever is left, and ends with the last.
        end(holder)
        self.assertEqual(len(self.inside(*listing).stdout.splitlines()), 1)
        end(joined)
        self.assertEqual(self.inside(*listing).stdout, "")

    def test_many_first_commands_make_one_site(self):
        crowd = [spawn([SITE_TOOL, self.dir, "sh", "-c", "readlink /proc/self/ns/ipc && exec cat"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for _ in range(6)]
        for process in crowd:
            self.addCleanup(end, process)
        self.assertEqual(len({process.stdout.readline() for process in crowd}), 1)

    def test_directories_below_tmp_stay_visible(self):
        checkout = os.path.join(self.dir, "checkout")
        os.makedirs(checkout + "/tools")
        shutil.copy(SITE_TOOL, checkout + "/tools")
        done = subprocess.run(["tools/site", "site", "sh", "-c", "pwd && ls tools && echo x >site/packages/mark"],
                              cwd=checkout, text=True, capture_output=True, timeout=30)
        self.assertEqual((done.stdout, done.stderr), (f"{os.path.realpath(checkout)}\nsite\n", ""))
        self.assertTrue(os.path.exists(checkout + "/site/packages/mark"))

    def test_status_and_signals_pass_through(self):
        self.assertEqual(self.inside("sh", "-c", "exit 7").returncode, 7)
        self.assertEqual(self.inside("/no/such/program").returncode, 127)
        sleeper = spawn([SITE_TOOL, self.dir, "sh", "-c", "echo up && exec sleep 60"], stdout=subprocess.PIPE,
                        text=True)
        sleeper.stdout.readline()
        self.assertEqual(end(sleeper, sig=signal.SIGINT), -signal.SIGINT)

    def test_wrong_use_is_told(self):
        before = os.path.exists("/tmp/packages")
        for argv, said in ((["--net", "a", "true"], "not available"), (["--frob"], "unknown option"),
                           (["/tmp", "true"], "cannot be a site"), (["/proc/none", "true"], "cannot make"),
                           ([self.dir], "Usage")):
            done = subprocess.run([SITE_TOOL, *argv], text=True, capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 125, argv)
            self.assertIn(said, done.stderr)
        self.assertEqual(os.path.exists("/tmp/packages"), before)


class Serving(unittest.TestCase):
    def test_from_start_to_clean_stop(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig), Site() as site:
                camera = site.add_camera("Clock", "mjpeg", "test:160x120", fps=5, stay_on=True)
                site.serve()
                headers, page = site.get("/")
                self.assertIn(b"<html", page)
                self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
                wait_until(lambda: self.camera(site, camera)["state"] == "streaming", what="the camera")
                self.assertEqual(site.oculora("doctor").returncode, 0)
                self.assertEqual(site.stop(sig), 0)
                # Nothing of the old site is left to join, so what is there would have been made anew.
                self.assertEqual(site.processes(), {})
                self.assertEqual(site.shared_memory(), [])

    def test_no_segment_is_left_while_the_site_lives_on(self):
        with Site() as site:
            site.add_camera("Clock", "mjpeg", "test:160x120", stay_on=True)
            keeper = site.popen(["cat"], stdin=subprocess.PIPE)
            site.serve()
            wait_until(site.shared_memory, what="a ring")
            for pid, line in site.processes().items():
                if "recorder" in line:
                    os.kill(pid, signal.SIGKILL)  # cannot clean up itself
            site.stop()
            self.assertEqual(list(site.processes()), [keeper.pid])
            self.assertEqual(site.shared_memory(), [])

    def camera(self, site, id):
        status = json.loads(site.oculora("status", "--json").stdout)
        return next(camera for camera in status["cameras"] if camera["id"] == id)

    def test_what_dies_is_started_again(self):
        with Site() as site:
            site.serve()
            for name in ("recorder.pid", "front.pid"):
                path = site.path(f"/var/packages/Oculora/var/{name}")
                with open(path) as file:
                    old = int(file.read())
                os.kill(old, signal.SIGKILL)

                def replaced():
                    try:
                        with open(path) as file:
                            return (new := int(file.read() or 0)) != old and new and alive(new)
                    except FileNotFoundError:
                        return False

                wait_until(replaced, what=f"a new process in {name}")
            # The port is held all along, so the request waits instead of being refused.
            self.assertEqual(site.get("/")[0].status, 200)
            self.assertRegex(site.serve_output(), r"the recorder ended \(signal 9\); starting it again")

    def test_a_viewer_does_not_hold_up_the_stop(self):
        with Site() as site:
            camera = site.add_camera("Clock", "mjpeg", "test:160x120", fps=5)
            site.add_user("anna", "long password", admin=True)
            site.serve()
            sid = site.login("anna", "long password")
            path = site.api_path("VELM.Oculora.Stream.VideoStreaming", "Stream",
                                 {"cameraId": camera, "format": "mjpeg"}, sid)
            with socket.create_connection(("127.0.0.1", site.port), 10) as viewer:
                viewer.sendall(f"GET {path} HTTP/1.0\r\n\r\n".encode())
                self.assertTrue(viewer.recv(100))
                wait_until(lambda: any("entry.cgi" in line for line in site.processes().values()), what="its process")
                self.assertEqual(site.stop(), 0)
                self.assertEqual(site.processes(), {})

    def test_remuxes_end_with_the_site_and_leave_nothing(self):
        with Site() as site:
            keeper = site.popen(["cat"], stdin=subprocess.PIPE)

            def remux(camera):
                return site.path(f"/tmp/webapivdostm.pid.{camera}"), site.path(f"/tmp/ndcam/{camera}")

            # Left by a power cut: a dead remux, and one whose pid file has gone. A live one is none of ours.
            for camera, pid in ((77, 0x3ffffff), (78, None), (79, keeper.pid)):
                os.makedirs(remux(camera)[1])
                open(remux(camera)[1] + "/0.ts", "w").close()
                if pid:
                    with open(remux(camera)[0], "w") as file:
                        file.write(f"{pid}\n")
            open(site.path("/tmp/ndcam/file_lock"), "w").close()
            cameras = [site.add_camera(name, "h264", "test:320x240", fps=10) for name in "AB"]
            site.add_user("anna", "long password", admin=True)
            site.serve()
            self.assertEqual(sorted(os.listdir(site.path("/tmp/ndcam"))), ["79", "file_lock"])
            self.assertFalse(os.path.exists(remux(77)[0]))

            sid = site.login("anna", "long password")
            for camera in cameras:
                _, answer = site.api("VELM.Oculora.Stream.VideoStreaming", "Open",
                                     {"cameraId": camera, "format": "hls"}, sid)
                self.assertEqual(answer, {"success": True})
            told = [self.camera(site, camera)["hls"] for camera in cameras]
            self.assertEqual([hls["viewers"] for hls in told], [1, 1])
            self.assertIn("  HLS: 1 watching", site.oculora("status").stdout)
            os.kill(told[0]["pid"], signal.SIGSTOP)  # does not listen, so it is killed and clears nothing away
            self.assertEqual(site.stop(), 0)
            self.assertEqual(list(site.processes()), [keeper.pid])
            self.assertEqual(sorted(os.listdir(site.path("/tmp/ndcam"))), ["79", "file_lock"])
            self.assertEqual([path for path in map(lambda camera: remux(camera)[0], cameras) if os.path.exists(path)], [])

    def test_ports(self):
        with Site() as site, socket.socket() as other:
            other.bind(("127.0.0.1", 0))
            other.listen()
            used = other.getsockname()[1]
            for options, said in ((["--port", used], f"port {used} is in use"), (["--bind", "house"], "no IP address"),
                                  (["--bind", "192.0.2.77"], "no address of this machine")):
                done = site.oculora("serve", *options, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(said, done.stderr)
            self.assertEqual(site.processes(), {})

    def test_a_site_is_served_once(self):
        with Site() as site:
            site.serve()
            done = site.oculora("serve", "--port", free_port(), check=False)
            self.assertEqual(done.returncode, 1)
            self.assertIn(f"served already at {site.url}", done.stderr)
            self.assertEqual(site.get("/")[0].status, 200)

    def test_only_the_dispatcher_is_reachable(self):
        with Site() as site:
            site.serve()
            for path in ("/webapi/oculora", "/webapi/entry.cgi/../oculora", "/webapi/entry.cgi%2f..%2foculora",
                         "/webapi/", "/webapi/entry.cgi.bak", "/../CMakeLists.txt", "/js/"):
                self.assertIn(site.get(path)[0].status, (400, 403, 404), path)
            status, _, _ = site.request("POST", "/webapi/entry.cgi", b"x" * (2 << 20))
            self.assertEqual(status, 413)

    def test_without_records(self):
        with Site(init=False) as site:
            done = site.oculora("serve", check=False)
            self.assertEqual(done.returncode, 1)
            self.assertIn("oculora init", done.stderr)


class Admin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.addClassCleanup(cls.site.close)
        cls.site.add_user("anna", "long password")
        cls.camera = cls.site.add_camera("Clock", "mjpeg", "test:")

    def test_errors_say_what_to_do(self):
        add = ["camera", "add", "New", "--type", "mjpeg", "--source"]
        user = ["user", "add", "--password-stdin"]
        cases = [
            (2, "", [], "command is missing"),
            (2, "", ["camera"], "command is missing"),
            (2, "", ["frob"], "frob"),
            (2, "", ["camera", "frob"], "frob"),
            (2, "", ["camera", "add", "New", "--type", "gif", "--source", "test:"], "mjpeg"),
            (2, "", ["camera", "add", "New", "--type", "mjpeg"], "--source"),
            (2, "", ["camera", "remove", "seven"], "ID"),
            (2, "", [*add, "test:", "--id", "0"], "--id"),
            (1, "", [*add, "ftp://host/x"], "rtsp://"),
            (1, "", [*add, "rtsp:///x"], "no host"),
            (1, "", [*add, "http://host/a b"], "%20"),
            (1, "", [*add, "/no/such/file"], "no file"),
            (1, "", [*add, "/tmp"], "no file that can be played"),
            (1, "", [*add, "test:1x1"], "test:640x480"),
            (1, "", [*add, "test:", "--remote-id", "2"], "--server"),
            (1, "", [*add, "test:", "--server", "2", "--remote-id", "2"], "server add"),
            (1, "", ["camera", "add", "Clock", "--type", "mjpeg", "--source", "test:"], "exists already"),
            (1, "", [*add, "test:", "--id", str(self.camera)], "exists already"),
            (1, "", ["camera", "remove", "77"], "no camera 77"),
            (1, "", ["camera", "enable", "-1"], "no camera -1"),
            (1, "", ["key", "set", "77", "a", "b"], "no camera 77"),
            (1, "", ["key", "set", str(self.camera), "a/b", "c"], "no stream key"),
            (1, "", ["key", "set", str(self.camera), "a", "b" * 36], "no stream key"),
            (1, "", ["key", "show", str(self.camera)], "key set"),
            (1, "short\n", [*user, "bert"], "at least 8"),
            (1, "", [*user, "bert"], "standard input"),
            (1, "long password\n", [*user, "bert", "--allow", "everything"], "live,playback"),
            (1, "long password\n", [*user, "anna"], "--replace"),
            (2, "", ["user", "add", "bert"], "--password-stdin"),
            (1, "wrong password\n", ["login", "anna", "--password-stdin"], "wrong name or password"),
            (1, "long password\n", ["login", "nobody", "--password-stdin"], "wrong name or password"),
            (2, "", ["log", "level", "9"], "9"),
            (1, "", ["server", "add", "north", "--id", "1", "--url", "x", "--secret", "s" * 16], "http://"),
            (1, "", ["server", "add", "north", "--id", "1", "--url", "http://x", "--secret", "s"], "too short"),
        ]
        before = self.site.oculora("camera", "list", "--json").stdout
        for code, input, argv, said in cases:
            with self.subTest(argv=argv):
                done = self.site.oculora(*argv, input=input, check=False)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(said, done.stderr)
        self.assertEqual(self.site.oculora("camera", "list", "--json").stdout, before)

    def test_cameras_come_change_and_go(self):
        clip = self.site.path("/tmp/clip.mkv")
        open(clip, "w").close()
        file = self.site.add_camera("File", "h264", "/tmp/../tmp/clip.mkv", id=40, fps=12)
        url = self.site.add_camera("Gate", "mjpeg", "http://anna:secret@camera:81/video")
        self.site.oculora("camera", "disable", file)
        cameras = {camera["id"]: camera for camera in json.loads(self.site.oculora("camera", "list", "--json").stdout)}
        self.assertEqual((file, cameras[file]["source"], cameras[file]["enabled"], cameras[file]["fps"]),
                         (40, "/tmp/clip.mkv", False, 12))
        self.assertEqual(cameras[url]["source"], "http://anna:***@camera:81/video")
        self.site.oculora("camera", "enable", file)
        for camera in (file, url):
            self.site.oculora("camera", "remove", camera)
        self.assertNotIn("Gate", self.site.oculora("camera", "list").stdout)

    def test_keys_leave_with_their_camera(self):
        keys = self.site.path("/var/packages/Oculora/target/@rtsp_info/rtsp_key")
        for id in (51, 52):
            self.site.add_camera(f"Keyed {id}", "mjpeg", "test:", id=id)
            self.site.oculora("key", "set", id, "old", "older")
        self.site.oculora("key", "set", 51, "first", "second-_")
        self.assertEqual(self.site.oculora("key", "show", 51).stdout, "first\nsecond-_\n")
        with open(keys) as file:
            self.assertEqual(file.read(), "51=first/second-_\n52=old/older\n")
        self.assertEqual(os.stat(keys).st_mode & 0o777, 0o600)
        self.site.oculora("camera", "remove", 51)
        with open(keys) as file:
            self.assertEqual(file.read(), "52=old/older\n")
        self.site.oculora("camera", "remove", 52)

    def test_users_and_sessions(self):
        self.site.add_user("viewer", "12345678", allow="live")
        self.assertRegex(self.site.oculora("user", "list").stdout, r"viewer +live\n")
        login = ["login", "viewer", "--password-stdin"]
        self.assertRegex(self.site.oculora(*login, input="12345678\n").stdout, r"^[A-Za-z0-9_-]{16,64}\n$")
        self.site.oculora("user", "add", "viewer", "--replace", "--admin", "--password-stdin", input="other password\n")
        self.assertEqual(self.site.oculora(*login, input="12345678\n", check=False).returncode, 1)
        self.assertRegex(self.site.oculora("user", "list").stdout, r"viewer +administrator\n")

    def test_log_level(self):
        self.assertIn("3", self.site.oculora("log", "level").stdout)
        self.site.oculora("log", "level", "6", "--pid", "7", "--pid", "8")
        self.assertEqual(self.site.oculora("log", "level").stdout, "6 for processes 7 8\n")
        self.site.oculora("log", "level", "3")
        self.assertEqual(self.site.oculora("log", "level").stdout, "3\n")


class Doctor(unittest.TestCase):
    """A good site passes (see Serving); each of these faults is found, with advice."""

    def examine(self, site):
        done = site.oculora("doctor", "--port", free_port(), check=False)
        bad = [line for line in done.stdout.splitlines() if re.match(r"FAIL|warn", line)]
        return done.returncode, "\n".join(bad)

    def test_good_site(self):
        with Site() as site:
            site.add_user("anna", "long password")
            site.add_camera("Clock", "mjpeg", "test:")
            self.assertEqual(self.examine(site), (0, ""))

    def test_faults(self):
        records = "/var/packages/Oculora/var/records.db"

        def damage(site):
            with open(site.path(records), "r+b") as file:
                file.write(b"no database " * 100)

        def lose_clip(site):
            open(site.path("/tmp/clip.avi"), "w").close()
            site.add_camera("Clip", "mjpeg", "/tmp/clip.avi")
            os.remove(site.path("/tmp/clip.avi"))

        cases = [
            (1, "oculora init", lambda site: shutil.rmtree(site.path("/var/packages/Oculora"))),
            (1, "damaged", damage),
            (1, "chmod go-rwx", lambda site: os.chmod(site.path("/var/packages/Oculora/var"), 0o755)),
            (1, "no directory", lambda site: open(site.path("/tmp/ndcam"), "w").close()),
            (1, "/tmp/clip.avi", lose_clip),
            (0, "chmod 600", lambda site: os.chmod(site.path(records), 0o644)),
            (0, "user add", lambda site: None),
        ]
        for code, advice, spoil in cases:
            with self.subTest(advice=advice), Site() as site:
                spoil(site)
                found, text = self.examine(site)
                self.assertEqual(found, code, text)
                self.assertIn(advice, text)

    def test_port_of_another_program(self):
        with Site() as site, socket.socket() as other:
            other.bind(("", 0))
            other.listen()
            done = site.oculora("doctor", "--port", other.getsockname()[1], check=False)
            self.assertEqual(done.returncode, 1)
            self.assertIn("in use by another program", done.stdout)


class Run(unittest.TestCase):
    """What ./run refuses before it starts on anything long."""

    def test_refusals(self):
        with socket.socket() as other:
            other.bind(("127.0.0.1", 0))
            other.listen()
            used = str(other.getsockname()[1])
            for argv, said in ((["--port", used], f"port {used} is in use"), (["--port", "99999"], "is no port"),
                               (["--port"], "needs a value"), (["--site", "/proc/none"], "cannot be made")):
                done = subprocess.run([os.path.join(CHECKOUT, "run"), *argv], text=True, capture_output=True,
                                      timeout=30)
                self.assertEqual(done.returncode, 1, argv)
                self.assertIn(said, done.stderr)


if __name__ == "__main__":
    unittest.main()
