#!/usr/bin/env python3
# ctest: timeout=400
"""The recorder against cameras that others wrote: what reaches the rings, and what survives which trouble."""

import concurrent.futures
import hashlib
import json
import os
import re
import signal
import subprocess
import tempfile
import unittest

from oculora_site import BUILD, Site, end, free_port, spawn, wait_until

CAMERAS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support", "cameras")
RECORDER = os.path.join(BUILD, "bin", "oculora-recorder")
RING_DUMP = os.path.join(BUILD, "bin", "ring_dump")
KEY = 2
CHANGE_SECONDS = 10  # the recorder looks at the records once a second


def ffmpeg(*args, **kw):
    return subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *map(str, args)], check=True, timeout=60, **kw)


def start_camera(script, *args):
    """A camera server of tests/support/cameras; (process, port)."""
    process = spawn([os.path.join(CAMERAS, script), *map(str, args)], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("READY "):
        end(process)
        raise AssertionError(f"{script} said {line!r}")
    return process, int(line.split()[1])


class Frame:
    def __init__(self, line, path):
        self.seq, self.flags, self.timestamp, self.size = map(int, line.split())
        with open(path, "rb") as file:
            self.data = file.read()
        self.key = bool(self.flags & KEY)
        self.sha = hashlib.sha256(self.data).hexdigest()


class RecorderSite(Site):
    """A site with only the recorder running."""

    recorder = None
    cameras = 0

    def run(self, argv, **kw):
        """As Site.run; again when the process through which the site was found ended just then."""
        for _ in range(5):
            done = super().run(argv, **kw)
            if done.returncode != 125:
                break
        return done

    def start_recorder(self):
        self.recorder = self.popen([RECORDER], stdin=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.path("/var/packages/Oculora/var/recorder.pid")), what="the pid file")

    def recorder_pid(self):
        with open(self.path("/var/packages/Oculora/var/recorder.pid")) as file:
            return int(file.read())  # pids inside and outside are the same

    def worker_pid(self, camera):
        for pid, line in self.processes().items():
            if line.endswith(f"--worker {camera}"):
                return pid
        return None

    def status(self, camera, stream=0):
        done = self.run([RING_DUMP, camera, stream, "status"], capture_output=True, text=True)
        return json.loads(done.stdout) if done.returncode == 0 else None

    def watch(self, camera, count, stream=0, seconds=30):
        """`count` frames as a viewer sees them, and the extra data."""
        with tempfile.TemporaryDirectory(dir=self.path("/tmp")) as outside:
            inside = "/tmp/" + os.path.basename(outside)
            done = self.run([RING_DUMP, camera, stream, "frames", count, inside, seconds], capture_output=True, text=True)
            frames = [Frame(line, f"{outside}/{number + 1:06}") for number, line in enumerate(done.stdout.splitlines())]
            with open(f"{outside}/extra", "rb") as file:
                extra = file.read()
        return frames, extra

    def wait_for_ring(self, camera):
        return wait_until(lambda: self.status(camera), CHANGE_SECONDS, f"the ring of camera {camera}")

    def camera(self, type, source, **opts):
        self.cameras += 1
        camera = self.add_camera(f"Camera {self.cameras}", type, source, **opts)
        self.wait_for_ring(camera)
        return camera

    def failure_of(self, camera):
        """What a viewer is told about a camera that does not work."""
        with concurrent.futures.ThreadPoolExecutor() as pool:
            viewer = pool.submit(self.watch, camera, 1000, seconds=14)
            reason = wait_until(lambda: (self.status(camera) or {}).get("reason"), 14, f"a reason of camera {camera}")
            viewer.cancel()
        return reason


class RecorderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.material = tempfile.mkdtemp(prefix="oculora-material-")
        cls.addClassCleanup(lambda: subprocess.run(["rm", "-rf", cls.material], check=True))
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10", "-frames:v", "15", "-c:v", "mjpeg", "-q:v", "3",
               "-huffman", "default",                f"{cls.material}/%02d.jpg")
        cls.pictures = sorted(os.path.join(cls.material, name) for name in os.listdir(cls.material))

    def setUp(self):
        self.site = self.enterContext(RecorderSite())
        self.site.start_recorder()
        self.expected_crashes = 0

    def tearDown(self):  # a worker that crashes is started again, which would hide it
        self.assertEqual(self.site.log().count("is started again"), self.expected_crashes, self.site.log())

    def server(self, script, *args):
        process, port = start_camera(script, *args)
        self.addCleanup(end, process)
        return process, port

    def mjpeg_server(self, *args):
        log = os.path.join(self.site.dir, "sent")
        process, port = self.server("mjpeg_server.py", log, *args, "--pictures", *self.pictures)

        def sent():
            with open(log) as file:
                return set(file.read().split())

        return process, port, sent

    def assert_jpegs(self, frames, count):
        self.assertEqual(len(frames), count)
        for frame in frames:
            self.assertTrue(frame.key)
            self.assertEqual((frame.data[:2], frame.data[-2:]), (b"\xff\xd8", b"\xff\xd9"))

    def assert_h264(self, frames, extra):
        """Decodes without a complaint, one picture a frame, key frames with their parameter sets in front."""
        keys = [number for number, frame in enumerate(frames) if frame.key]
        self.assertTrue(keys)
        for number in keys:
            types = [unit[0] & 31 for unit in re.split(b"\0\0\0?\1", frames[number].data)[1:]]
            without_delimiter = [kind for kind in types if kind != 9]
            self.assertEqual(without_delimiter[:2], [7, 8], types)
            self.assertEqual((types.count(7), types.count(8)), (1, 1), types)
            self.assertTrue(frames[number].data.startswith(b"\0\0\0\1"))
        for frame in frames:  # each begins a picture: the first bit of a slice's header stands for its first macroblock
            slices = [unit for unit in re.split(b"\0\0\0?\1", frame.data)[1:] if unit[0] & 31 in (1, 5)]
            self.assertTrue(slices[0][1] & 0x80)
        self.assertEqual([unit[0] & 31 for unit in extra.split(b"\0\0\0\1")[1:]], [7, 8])
        started = frames[keys[0]:]
        stream = b"".join(frame.data for frame in started)
        done = subprocess.run(["ffprobe", "-v", "warning", "-f", "h264", "-i", "-", "-count_frames", "-show_entries",
                               "stream=nb_read_frames", "-of", "csv=p=0"], input=stream, capture_output=True, timeout=60)
        self.assertEqual(done.stderr.decode(), "")
        self.assertEqual(int(done.stdout), len(started))

    # --- what reaches the ring -------------------------------------------------------------------------------------

    def test_mjpeg_pictures_arrive_as_sent(self):
        _, port, sent = self.mjpeg_server()
        cameras = {variant: self.site.camera("mjpeg", f"http://127.0.0.1:{port}/{variant}") for variant in
                   ("plain", "nolength", "quoted", "nodashes", "otherboundary", "padded", "junk")}
        for variant, camera in cameras.items():
            with self.subTest(variant):
                frames, _ = self.site.watch(camera, 20)
                self.assert_jpegs(frames, 20)
                self.assertEqual({frame.sha for frame in frames} - sent(), set())

    def test_missing_huffman_tables_are_added(self):
        _, port, _ = self.mjpeg_server()
        frames, _ = self.site.watch(self.site.camera("mjpeg", f"http://127.0.0.1:{port}/avi1"), 15)
        self.assert_jpegs(frames, 15)

        def pixels(jpeg):
            return ffmpeg("-xerror", "-f", "mjpeg", "-i", "-", "-f", "md5", "-", input=jpeg, stdout=subprocess.PIPE).stdout

        originals = set()
        for path in self.pictures:
            with open(path, "rb") as file:
                originals.add(pixels(file.read()))
        self.assertEqual({pixels(frame.data) for frame in frames} - originals, set())
        self.assertTrue(all(b"\xff\xc4" in frame.data for frame in frames))  # browsers need them

    def test_mjpeg_of_motion(self):
        """An HTTP MJPEG server that is not ours, itself fed by the RTSP server."""
        _, rtsp = self.server("rtsp_server.py")
        port = free_port()
        config = os.path.join(self.site.dir, "motion.conf")
        with open(config, "w") as file:
            file.write(f"daemon off\nlog_file {self.site.dir}/motion.log\nnetcam_url rtsp://127.0.0.1:{rtsp}/live\n"
                       "width 640\nheight 360\nframerate 10\npicture_output off\nmovie_output off\n"
                       f"target_dir {self.site.dir}\nwebcontrol_port 0\nstream_port {port}\nstream_localhost on\n"
                       "stream_maxrate 10\nstream_motion off\n")
        self.addCleanup(end, spawn(["motion", "-n", "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        camera = self.site.camera("mjpeg", f"http://127.0.0.1:{port}/")
        frames, _ = self.site.watch(camera, 20)
        self.assert_jpegs(frames, 20)
        for frame in (frames[0], frames[-1]):
            decoded = ffmpeg("-xerror", "-f", "mjpeg", "-i", "-", "-f", "null", "-", input=frame.data)
            self.assertEqual(decoded.returncode, 0)

    def test_h264_over_rtsp(self):
        for sets in ("stream", "description"):
            with self.subTest(parameter_sets_in=sets):
                _, port = self.server("rtsp_server.py", "--sets", sets)
                camera = self.site.camera("h264", f"rtsp://127.0.0.1:{port}/live")
                frames, extra = self.site.watch(camera, 50)
                self.assertEqual(len(frames), 50)
                self.assertTrue(frames[0].key)
                self.assert_h264(frames, extra)

    def test_mjpeg_over_rtsp(self):
        _, port = self.server("rtsp_server.py", "--codec", "jpeg")
        frames, _ = self.site.watch(self.site.camera("mjpeg", f"rtsp://127.0.0.1:{port}/live"), 15)
        self.assert_jpegs(frames, 15)

    def test_files_are_looped_at_their_pace(self):
        clip = self.site.path("/tmp/clip.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=20", "-frames:v", "20", "-c:v", "libx264", "-bf", "0",
               "-g", "10", clip)
        ffmpeg("-i", clip, "-c", "copy", self.site.path("/tmp/clip.h264"))
        ffmpeg("-i", clip, "-c:v", "mpeg4", self.site.path("/tmp/clip.avi"))
        for name, kind, options, rate in (("clip.mp4", "h264", {}, 20), ("clip.h264", "h264", {"fps": 40}, 40),
                                          ("clip.avi", "mpeg4", {}, 20)):
            with self.subTest(name):
                frames, extra = self.site.watch(self.site.camera(kind, "/tmp/" + name, **options), 90)
                self.assertEqual(len(frames), 90)
                seconds = (frames[-1].timestamp - frames[0].timestamp) / 1e6
                self.assertAlmostEqual(89 / seconds, rate, delta=rate * 0.15)
                if kind == "h264":
                    self.assert_h264(frames, extra)

    def test_generated_pattern(self):
        for kind in ("mjpeg", "h264"):
            with self.subTest(kind):
                frames, extra = self.site.watch(self.site.camera(kind, "test:640x360", fps=20), 45)
                self.assertEqual(len(frames), 45)
                if kind == "h264":
                    self.assert_h264(frames, extra)
                else:
                    self.assert_jpegs(frames, 45)
                    self.assertGreater(len({frame.sha for frame in frames}), 40)  # it moves

    def test_rate_is_measured_where_none_is_declared(self):
        _, port = self.server("rtsp_server.py")
        url = f"rtsp://127.0.0.1:{port}/live"
        asked = self.site.camera("h264", url)  # visited for the rate, although nobody watches
        declared = self.site.camera("h264", url, fps=9, stay_on=True)

        def rates(camera):
            listed = json.loads(self.site.oculora("camera", "list", "--json").stdout)
            return next((entry["fps"], entry["measuredFps"]) for entry in listed if entry["id"] == camera)

        worker = wait_until(lambda: self.site.worker_pid(asked), what="the worker")
        wait_until(lambda: rates(asked)[1], 30, "a measured rate")
        self.assertEqual(rates(asked), (0, 15))
        self.assertEqual(rates(declared), (9, 0))
        wait_until(lambda: self.site.status(asked)["state"] == "idle", what="the visit to end")
        self.site.oculora("camera", "disable", declared)  # the recorder has read the records once more when it is off
        wait_until(lambda: self.site.worker_pid(declared) is None, CHANGE_SECONDS, "the other worker to end")
        self.assertEqual(self.site.worker_pid(asked), worker)

    def test_b_frames_are_told_once(self):
        for name, count in (("plain", 0), ("reordered", 2)):
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=20", "-frames:v", "20", "-c:v", "libx264", "-bf", count,
                   self.site.path(f"/tmp/{name}.mp4"))
            self.site.watch(self.site.camera("h264", f"/tmp/{name}.mp4"), 45)
        self.assertEqual(re.findall(r'camera (\d+) .* sends B-frames', self.site.log()), ["2"])

    # --- reasons -----------------------------------------------------------------------------------------------------

    def test_failures_are_named_without_passwords(self):
        _, port, _ = self.mjpeg_server()
        _, guarded = self.server("rtsp_server.py", "--user", "admin:secret")
        dead = free_port()
        host = f"127.0.0.1:{port}"
        for name, content in (("gone.mp4", b""), ("noise.mp4", bytes(range(256)) * 20)):
            with open(self.site.path("/tmp/" + name), "wb") as file:
                file.write(content)
        cases = [
            ("mjpeg", f"http://{host}/password", "The camera asks for a user name and password"),
            ("mjpeg", f"http://admin:hunter2@{host}/password", "The camera refuses the user name or password"),
            ("mjpeg", f"http://{host}/missing", "The camera has nothing at this address (404)"),
            ("mjpeg", f"http://{host}/broken", "The camera reports an error of its own"),
            ("mjpeg", f"http://{host}/html", f"The answer of {host} is no video stream known here"),
            ("mjpeg", f"http://{host}/silent", "No answer within 10 s"),
            ("mjpeg", f"http://admin:hunter2@127.0.0.1:{dead}/", f"Connection refused by 127.0.0.1:{dead}"),
            ("h264", f"rtsp://127.0.0.1:{guarded}/live", "The camera asks for a user name and password"),
            ("h264", f"rtsp://admin:hunter2@127.0.0.1:{dead}/", f"Connection refused by 127.0.0.1:{dead}"),
            ("h264", f"http://{host}/plain", "The camera sends mjpeg, but is set up as h264"),
            ("h264", "http://nowhere.invalid/", "The name of the camera is not known in this network (nowhere.invalid:80)"),
            ("h264", "/tmp/gone.mp4", "There is no file /tmp/gone.mp4"),
            ("h264", "/tmp/noise.mp4", "The file /tmp/noise.mp4 is no video known here"),
            ("mxpeg", f"http://{host}/plain", "MxPEG cameras are not supported by this version"),
        ]
        cameras = [self.site.add_camera(f"C{number}", kind, source) for number, (kind, source, _) in enumerate(cases)]
        os.unlink(self.site.path("/tmp/gone.mp4"))
        self.site.wait_for_ring(cameras[-1])
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            reasons = list(pool.map(self.site.failure_of, cameras))
        for (kind, source, expected), reason in zip(cases, reasons):
            with self.subTest(source):
                self.assertEqual(reason, expected)
        log = self.site.log()
        self.assertNotIn("hunter2", log)
        for number in range(len(cases)):  # one line a state, however often it was tried
            self.assertEqual(log.count(f'"C{number}"'), 1, log)

    def test_password_is_used(self):
        _, port, sent = self.mjpeg_server()
        frames, _ = self.site.watch(self.site.camera("mjpeg", f"http://admin:secret@127.0.0.1:{port}/password"), 5)
        self.assert_jpegs(frames, 5)
        _, guarded = self.server("rtsp_server.py", "--user", "admin:secret")
        frames, _ = self.site.watch(self.site.camera("h264", f"rtsp://admin:secret@127.0.0.1:{guarded}/live"), 5)
        self.assertEqual(len(frames), 5)

    # --- coming back -------------------------------------------------------------------------------------------------

    def test_camera_that_dies_returns_by_itself(self):
        process, port, sent = self.mjpeg_server()
        camera = self.site.camera("mjpeg", f"http://127.0.0.1:{port}/plain", stay_on=True)
        wait_until(lambda: self.site.status(camera)["state"] == "streaming", what="pictures")
        end(process, sig=signal.SIGKILL)
        wait_until(lambda: self.site.status(camera)["state"] == "failed", what="the failure to show")
        before = self.site.status(camera)["framesWritten"]
        self.mjpeg_server("--port", port)
        wait_until(lambda: self.site.status(camera)["framesWritten"] > before, what="pictures again")
        wait_until(lambda: "is back" in self.site.log(), what="the log line")

    def test_broken_connections_lose_only_the_broken_picture(self):
        _, port, sent = self.mjpeg_server("--fps", 40)
        frames, _ = self.site.watch(self.site.camera("mjpeg", f"http://127.0.0.1:{port}/dies"), 9)  # three connections
        self.assert_jpegs(frames, 9)
        self.assertEqual({frame.sha for frame in frames} - sent(), set())
        stalled = self.site.camera("mjpeg", f"http://127.0.0.1:{port}/stall")
        frames, _ = self.site.watch(stalled, 5)
        self.assert_jpegs(frames, 5)

    def test_camera_runs_only_while_watched(self):
        camera = self.site.camera("mjpeg", "test:64x48", fps=20)
        self.assertEqual(self.site.status(camera)["framesWritten"], 0)
        self.site.watch(camera, 3)
        self.assertEqual(self.site.status(camera)["state"], "streaming")
        wait_until(lambda: self.site.status(camera)["state"] == "idle", 20, "the camera to stop")
        stopped = self.site.status(camera)["framesWritten"]
        self.site.watch(camera, 3)
        self.assertGreater(self.site.status(camera)["framesWritten"], stopped)

    # --- supervision -------------------------------------------------------------------------------------------------

    def test_killed_worker_is_restarted_and_others_go_on(self):
        victim = self.site.camera("mjpeg", "test:64x48", stay_on=True)
        other = self.site.camera("mjpeg", "test:64x48", fps=30, stay_on=True)
        for camera in (victim, other):
            wait_until(lambda: self.site.status(camera)["framesWritten"] > 3, what="pictures")
        old, neighbour = self.site.worker_pid(victim), self.site.worker_pid(other)
        before = self.site.status(victim)
        self.expected_crashes = 1
        os.kill(old, signal.SIGKILL)
        wait_until(lambda: self.site.worker_pid(victim) not in (None, old), what="a new worker")
        wait_until(lambda: self.site.status(victim)["newestSeq"] > before["newestSeq"] + 3, what="pictures again")
        self.assertEqual(self.site.worker_pid(other), neighbour)
        self.assertIn("ended by signal 9", self.site.log())

    def test_follows_the_records(self):
        camera = self.site.camera("mjpeg", "test:64x48", stay_on=True)
        wait_until(lambda: self.site.status(camera)["state"] == "streaming", what="pictures")
        self.site.oculora("camera", "disable", str(camera))
        wait_until(lambda: self.site.worker_pid(camera) is None, CHANGE_SECONDS, "the worker to end")
        self.assertEqual(self.site.status(camera)["state"], "idle")
        self.site.oculora("camera", "enable", str(camera))
        wait_until(lambda: self.site.status(camera)["state"] == "streaming", CHANGE_SECONDS, "pictures again")
        self.site.oculora("camera", "remove", str(camera))
        wait_until(lambda: self.site.status(camera) is None, CHANGE_SECONDS, "the ring to go")
        self.assertIsNone(self.site.worker_pid(camera))

    def test_damaged_records_leave_running_cameras_alone(self):
        camera = self.site.camera("mjpeg", "test:64x48", fps=20, stay_on=True)
        wait_until(lambda: self.site.status(camera)["state"] == "streaming", what="pictures")
        worker = self.site.worker_pid(camera)
        records = self.site.path("/var/packages/Oculora/var/records.db")
        with open(records, "rb") as file:
            good = file.read()
        for name, content in (("new", b"no database " * 100), ("new", good)):
            with open(records + name, "wb") as file:
                file.write(content)
            os.rename(records + name, records)
            text = "can be read again" if content == good else "cameras stay as they are"
            wait_until(lambda: text in self.site.log(), CHANGE_SECONDS, f'"{text}" in the log')
        self.assertEqual(self.site.worker_pid(camera), worker)
        self.site.camera("mjpeg", "test:64x48")  # followed again

    def test_one_recorder_a_site(self):
        second = self.site.run([RECORDER], capture_output=True, text=True)
        self.assertEqual(second.returncode, 1)
        self.assertIn("running in this site already", second.stderr)
        self.assertIsNone(self.site.recorder.poll())

    def test_leaves_nothing_behind(self):
        _, port, _ = self.mjpeg_server()
        silent = self.site.camera("mjpeg", f"http://127.0.0.1:{port}/silent", stay_on=True)
        for source in ("test:64x48", "test:64x48", f"http://127.0.0.1:{port}/plain"):
            self.site.camera("mjpeg", source, stay_on=True)
        wait_until(lambda: self.site.status(silent)["state"] == "connecting", what="the silent camera to be tried")
        holder = self.site.popen(["sleep", "60"])  # keeps the namespaces, so that there is something to look at
        self.assertGreater(len(self.site.shared_memory()), 3)
        self.assertEqual(end(self.site.recorder, 2), 0)  # two seconds, although one camera does not answer
        self.assertEqual(self.site.shared_memory(), [])
        self.assertEqual([line for line in self.site.processes().values() if "recorder" in line], [])
        self.assertFalse(os.path.exists(self.site.path("/var/packages/Oculora/var/recorder.pid")))

        self.site.start_recorder()
        wait_until(lambda: self.site.worker_pid(silent), what="a worker")
        os.kill(self.site.recorder_pid(), signal.SIGKILL)
        wait_until(lambda: not [line for line in self.site.processes().values() if "recorder" in line], 5,
                   "the workers to follow a killed recorder")
        self.site.start_recorder()
        os.kill(wait_until(lambda: self.site.worker_pid(silent), what="a worker"), signal.SIGSTOP)
        self.assertEqual(end(self.site.recorder, 8), 0)  # one that does not listen is killed after three seconds
        self.assertEqual(self.site.shared_memory(), [])
        end(holder)


if __name__ == "__main__":
    unittest.main()
