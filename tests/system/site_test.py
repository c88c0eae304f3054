"""Private sites, serving a site, and the admin command, with real processes."""

import concurrent.futures
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from oculora_site import BUILD, CHECKOUT, SERVE_LOG, SITE_TOOL, Site, end, free_port, spawn, wait_until

LIVE = "VELM.Oculora.Stream.VideoStreaming"
RECORDS = "/var/packages/Oculora/var/records.db"
KEYS = "/var/packages/Oculora/target/@rtsp_info/rtsp_key"


def output(*argv, **kw):
    return subprocess.run(argv, text=True, capture_output=True, timeout=30, **kw)


class Isolation(unittest.TestCase):
    """tools/site alone; nothing of the system itself runs."""

    def setUp(self):
        self.dir = self.enterContext(tempfile.TemporaryDirectory(prefix="oculora-site-test-"))

    def rings(self, dir=""):
        return output(SITE_TOOL, self.dir + dir, "tail", "-n", "+2", "/proc/sysvipc/shm").stdout.splitlines()

    def start(self, command):
        """A shell command inside, which stays there; the process, and the first line that it printed."""
        process = spawn([SITE_TOOL, self.dir, "sh", "-c", command + " && exec cat"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)
        self.addCleanup(end, process)
        return process, process.stdout.readline()

    def test_shared_memory_is_shared_within_a_site_only(self):
        outside = output("ipcs", "-m").stdout
        holder, said = self.start("ipcmk -M 4096")
        self.assertIn("id", said)
        joined = self.start("echo in")[0]
        self.assertEqual((len(self.rings()), self.rings("/other"), output("ipcs", "-m").stdout), (1, [], outside))
        # The site lives on in whoever is left, and ends with the last.
        end(holder)
        self.assertEqual(len(self.rings()), 1)
        self.assertEqual(end(joined, sig=signal.SIGINT), -signal.SIGINT)
        self.assertEqual(self.rings(), [])
        # Many who come first at once make one.
        with concurrent.futures.ThreadPoolExecutor() as pool:
            self.assertEqual(len(set(pool.map(lambda _: self.start("readlink /proc/self/ns/ipc")[1], range(6)))), 1)

    def test_fixed_places_lie_in_the_directory_and_a_checkout_below_tmp_stays_visible(self):
        checkout = os.path.join(self.dir, "checkout")
        os.makedirs(checkout + "/tools")
        shutil.copy(SITE_TOOL, checkout + "/tools")
        name = os.path.basename(self.dir) + "-file"
        command = f"touch /tmp/{name} /var/packages/{name}; pwd; ls tools; exit 7"
        done = output("tools/site", "site", "sh", "-c", command, cwd=checkout)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (7, os.path.realpath(checkout) + "\nsite\n", ""))
        places = f"{checkout}/site/tmp/", f"{checkout}/site/packages/", "/tmp/", "/var/packages/"
        self.assertEqual([os.path.exists(place + name) for place in places], [True, True, False, False])


class Serving(unittest.TestCase):
    def test_from_start_to_clean_stop(self):
        with Site() as site:
            camera = site.add_camera("Clock", "mjpeg", "test:160x120", fps=5, stay_on=True)
            site.add_user("anna", "long password", admin=True)
            site.serve()
            headers, page = site.get("/")
            self.assertIn(b"<html", page)
            self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
            wait_until(lambda: site.camera(camera)["state"] == "streaming", what="the camera")
            self.assertNotRegex(site.oculora("doctor").stdout, "(?m)^(FAIL|warn)")
            again = site.oculora("serve", "--port", free_port(), check=False)
            self.assertEqual(again.returncode, 1)
            self.assertIn(f"served already at {site.url}", again.stderr)
            # Only the dispatcher is reachable.
            for path in "/webapi/oculora", "/webapi/entry.cgi%2f..%2foculora", "/webapi/", "/../CMakeLists.txt", "/js/":
                self.assertIn(site.get(path)[0].status, (400, 403, 404), path)
            self.assertEqual(site.request("POST", "/webapi/entry.cgi", b"x" * (2 << 20))[0], 413)
            # What dies is started again.
            for pid_file in ("/var/packages/Oculora/var/recorder.pid", "/var/packages/Oculora/var/front.pid"):
                old = int(site.read(pid_file))
                os.kill(old, signal.SIGKILL)
                wait_until(lambda: int(site.read(pid_file) or old) in site.processes().keys() - {old}, what=pid_file)
            # The port is held all along, so the request waits instead of being refused.
            self.assertEqual(site.get("/")[0].status, 200)
            self.assertRegex(site.read(SERVE_LOG), r"the recorder ended \(signal 9\); starting it again")
            self.assertEqual((site.stop(signal.SIGINT), site.processes()), (0, {}))

            site.serve()
            params = {"cameraId": camera, "format": "mjpeg"}
            path = site.api_path(LIVE, "Stream", params, site.login("anna", "long password"))
            with socket.create_connection(("127.0.0.1", site.port), 10) as viewer:  # holds nothing up
                viewer.sendall(f"GET {path} HTTP/1.0\r\n\r\n".encode())
                self.assertTrue(viewer.recv(100) and site.pids("entry.cgi"))
                self.assertEqual((site.stop(), site.processes()), (0, {}))

    def test_rings_and_remuxes_of_processes_that_cannot_clean_up_go_with_the_site(self):
        with Site() as site:
            keeper = site.popen(["cat"], stdin=subprocess.PIPE)

            def traces():
                left = [name for name in os.listdir(site.path("/tmp")) if name.startswith("webapivdostm")]
                return sorted(left), sorted(os.listdir(site.path("/tmp/ndcam")))

            # Left by a power cut: a dead remux, and one whose pid file has gone. A live one is none of ours.
            for camera, pid in ((77, 0x3ffffff), (78, None), (79, keeper.pid)):
                os.makedirs(site.path(f"/tmp/ndcam/{camera}"))
                site.write(f"/tmp/ndcam/{camera}/0.ts")
                if pid:
                    site.write(f"/tmp/webapivdostm.pid.{camera}", f"{pid}\n")
            site.write("/tmp/ndcam/file_lock")
            not_ours = ["webapivdostm.pid.79"], ["79", "file_lock"]
            cameras = [site.add_camera(name, "h264", "test:320x240", fps=10) for name in "AB"]
            site.add_user("anna", "long password", admin=True)
            site.serve()
            self.assertEqual(traces(), not_ours)
            sid = site.login("anna", "long password")
            for camera in cameras:
                answer = site.api(LIVE, "Open", {"cameraId": camera, "format": "hls"}, sid)[1]
                self.assertEqual(answer, {"success": True})
            self.assertTrue(site.shared_memory())
            hls = site.camera(cameras[0])["hls"]
            self.assertEqual(hls["viewers"], 1)
            os.kill(hls["pid"], signal.SIGSTOP)  # does not listen, so it is killed
            for pid in site.pids("recorder"):
                with contextlib.suppress(ProcessLookupError):  # its parent's end was its own
                    os.kill(pid, signal.SIGKILL)
            self.assertEqual((site.stop(), list(site.processes())), (0, [keeper.pid]))
            self.assertEqual((traces(), site.shared_memory()), (not_ours, []))

    def test_what_cannot_be_is_told_and_nothing_runs(self):
        with Site() as site, Site(init=False) as bare, socket.create_server(("127.0.0.1", 0)) as other:
            used = str(other.getsockname()[1])
            serve = [os.path.join(BUILD, "bin", "oculora"), "serve"]
            for code, said, command in (
                    (125, "cannot be a site", [SITE_TOOL, "/tmp", "true"]),
                    (1, f"port {used} is in use", [CHECKOUT + "/run", "--port", used]),
                    (1, "is no port", [CHECKOUT + "/run", "--port", "99999"]),
                    (1, f"port {used} is in use", site.command([*serve, "--port", used])),
                    (1, "no address of this machine", site.command([*serve, "--bind", "192.0.2.77"])),
                    (1, "oculora init", bare.command(serve)),
                    (1, "in use by another program", site.command([serve[0], "doctor", "--port", used]))):
                with self.subTest(command):
                    done = output(*command)
                    self.assertEqual(done.returncode, code)
                    self.assertIn(said, done.stdout + done.stderr)
            self.assertEqual((site.processes(), bare.processes()), ({}, {}))


class Admin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.addClassCleanup(cls.site.close)
        cls.site.add_user("anna", "long password")
        cls.camera = str(cls.site.add_camera("Clock", "mjpeg", "test:"))

    def test_errors_say_what_to_do(self):
        add, user = "camera add New --type mjpeg --source", "user add --password-stdin"
        cases = [
            (2, "", "command is missing"), (2, "camera remove seven", "ID"), (1, f"{add} ftp://host/x", "rtsp://"),
            (1, f"{add} test: --id {self.camera}", "exists already"), (1, f"{add} /no/such/file", "no file"),
            (1, f"{add} test: --server 2 --remote-id 2", "server add"), (1, "camera remove 77", "no camera 77"),
            (1, "key set 77 a b", "no camera 77"), (1, f"key set {self.camera} a a/b", "no stream key"),
            (1, f"{user} bert", "at least 8", "short"), (1, f"{user} anna", "--replace", "long password"),
            (1, "login --password-stdin anna", "wrong name or password", "wrong password"),
            (1, "server add north --id 1 --url http://x --secret s", "no good secret"),
        ]
        before = self.site.oculora("camera", "list", "--json").stdout
        for code, command, said, *password in cases:
            with self.subTest(command):
                done = self.site.oculora(*command.split(), input="".join(word + "\n" for word in password), check=False)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(said, done.stderr)
        self.assertEqual(self.site.oculora("camera", "list", "--json").stdout, before)

    def test_cameras_come_change_and_go_with_their_keys(self):
        self.site.write("/tmp/clip.mkv")
        file = self.site.add_camera("File", "h264", "/tmp/../tmp/clip.mkv", id=40, fps=12)
        gate = self.site.add_camera("Gate", "mjpeg", "http://anna:secret@camera:81/video")
        self.site.oculora("camera", "disable", file)
        cameras = {camera["id"]: camera for camera in json.loads(self.site.oculora("camera", "list", "--json").stdout)}
        self.assertEqual((file, cameras[file]["source"], cameras[file]["enabled"], cameras[file]["fps"]),
                         (40, "/tmp/clip.mkv", False, 12))
        self.assertEqual(cameras[gate]["source"], "http://anna:***@camera:81/video")
        self.site.oculora("camera", "enable", file)
        self.site.oculora("key", "set", file, "first", "second-_")
        self.site.oculora("key", "set", gate, "gate", "keys")
        self.assertEqual(self.site.oculora("key", "show", file).stdout, "first\nsecond-_\n")
        self.assertEqual(self.site.read(KEYS), f"{file}=first/second-_\n{gate}=gate/keys\n")
        self.assertEqual(os.stat(self.site.path(KEYS)).st_mode & 0o777, 0o600)
        self.site.oculora("camera", "remove", file)
        self.assertEqual(self.site.read(KEYS), f"{gate}=gate/keys\n")
        self.assertNotIn("File", self.site.oculora("camera", "list").stdout)

    def test_users_and_log_levels(self):
        self.site.add_user("viewer", "12345678", allow="live")
        self.assertRegex(self.site.oculora("user", "list").stdout, r"viewer +live\n")
        login = ["login", "viewer", "--password-stdin"]
        self.assertRegex(self.site.oculora(*login, input="12345678\n").stdout, r"^[A-Za-z0-9_-]{16,64}\n$")
        self.site.oculora("user", "add", "viewer", "--replace", "--admin", "--password-stdin", input="other password\n")
        self.assertEqual(self.site.oculora(*login, input="12345678\n", check=False).returncode, 1)
        self.assertRegex(self.site.oculora("user", "list").stdout, r"viewer +administrator\n")
        self.site.oculora("log", "level", "6", "--pid", "7", "--pid", "8")
        self.assertEqual(self.site.oculora("log", "level").stdout, "6 for processes 7 8\n")

    def test_the_doctor_finds_faults_and_says_what_to_do(self):
        for code, advice, spoil in (
                (1, "oculora init", lambda site: shutil.rmtree(site.path("/var/packages/Oculora"))),
                (1, "damaged", lambda site: site.write(RECORDS, b"no database " * 100)),
                (1, "chmod go-rwx", lambda site: os.chmod(site.path("/var/packages/Oculora/var"), 0o755)),
                (0, "chmod 600", lambda site: os.chmod(site.path(RECORDS), 0o644))):
            with self.subTest(advice=advice), Site() as site:
                spoil(site)
                done = site.oculora("doctor", "--port", free_port(), check=False)
                self.assertEqual(done.returncode, code, done.stdout)
                self.assertRegex(done.stdout, "(?m)^(FAIL|warn).*" + advice)


if __name__ == "__main__":
    unittest.main()
