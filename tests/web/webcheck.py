"""What the browser tests share: the page served on 127.0.0.1 by a server of the
test's own (which notes every path asked for), and a headless Chromium of its own
driven over the DevTools protocol. Both stop when the test ends."""

import base64
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websocket


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    """Serves directory on 127.0.0.1 on a free port; returns the server, whose
    paths lists every path asked for."""
    paths = []

    class Handler(QuietHandler):
        def do_GET(self):
            paths.append(self.path)
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=directory))
    server.paths = paths
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    """A headless Chromium with a fresh profile, fetching nothing of its own,
    software drawing, sound allowed without a gesture when asked."""

    def __init__(self, width=640, height=360, autoplay=False, extra=()):
        self.scratch = tempfile.mkdtemp(prefix="morvel-web-")
        args = ["chromium", "--headless=new", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-quic", "--disable-default-apps",
                "--user-data-dir=" + os.path.join(self.scratch, "profile"), "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--force-device-scale-factor=1",
                "--window-size=%d,%d" % (width, height), "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        if autoplay:
            args.insert(1, "--autoplay-policy=no-user-gesture-required")
        args[1:1] = list(extra)
        env = dict(os.environ, HOME=self.scratch)
        self.log = open(os.path.join(self.scratch, "chromium.log"), "w")
        # A process group of its own: its helpers go with it.
        self.process = subprocess.Popen(args, stdout=self.log, stderr=self.log, env=env, start_new_session=True)
        port_file = os.path.join(self.scratch, "profile", "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("Chromium gave no DevTools port")
            time.sleep(0.1)
        port = open(port_file).read().split()[0]
        target = self._page_target(port)
        self.socket = websocket.create_connection(target, timeout=60)
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Network.enable")
        # The viewport exactly as asked: headless windows keep room for a frame.
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)

    def _page_target(self, port):
        import urllib.request
        deadline = time.time() + 30
        while True:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%s/json" % port) as answer:
                    for target in json.load(answer):
                        if target.get("type") == "page":
                            return target["webSocketDebuggerUrl"]
            except OSError:
                pass
            if time.time() > deadline:
                raise RuntimeError("Chromium shows no page")
            time.sleep(0.1)

    def call(self, method, **params):
        self.next_id += 1
        call_id = self.next_id
        self.socket.send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == call_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression[:60], result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.evaluate(expression):
                return True
            time.sleep(0.1)
        return False

    def console_lines(self):
        self.evaluate("0")  # collects the events that came meanwhile
        lines = []
        for event in self.events:
            if event.get("method") == "Runtime.consoleAPICalled":
                lines.append(" ".join(str(a.get("value", "")) for a in event["params"]["args"]))
        return lines

    def requested_urls(self):
        self.evaluate("0")
        return [e["params"]["request"]["url"] for e in self.events if e.get("method") == "Network.requestWillBeSent"]

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def key(self, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=keycode)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def touch(self, x, y):
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.log.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


class Failures:
    """Collects what failed; the test ends with 1 when anything did."""

    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        print(("ok:   " if ok else "FAIL: ") + what, flush=True)
        if not ok:
            self.count += 1
        return ok

    def exit(self):
        sys.exit(1 if self.count else 0)
