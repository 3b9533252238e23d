"""The page in headless Chromium: the start screen before any gesture and no sound;
a key starts the run (full screen, the song playing, the pointer hidden), the
first frame within 3 s, "%4d fps" lines on the console; the sound tapped on its
way out correlates with the song's own samples where the run is; Escape ends the
run (the song stops, the page says so), "Play again" starts another, and so does
a touch; leaving full screen ends a run too; no request leaves 127.0.0.1. A
browser without WebGL is told why on the start screen.

    web_page_test.py WEB_DIR SONG_WAV OUTPUT_DIR"""

import math
import os
import re
import sys
import time
import wave

import webcheck

web_dir, song_path, output_dir = sys.argv[1:4]
os.makedirs(output_dir, exist_ok=True)

# Put in front of the page's scripts: every AudioContext gets a tap before its
# output that passes the sound through and keeps it, with the time it is heard;
# whatever the page connects to the output goes through the tap; the song's
# start is noted.
TAP = r"""
(() => {
  const Real = window.AudioContext;
  const tap = window.__tap = { chunks: [], starts: [], rate: 0 };
  const connect = AudioNode.prototype.connect;
  window.AudioContext = function (...args) {
    const ctx = new Real(...args);
    const node = ctx.createScriptProcessor(4096, 2, 2);
    node.onaudioprocess = (e) => {
      const l = e.inputBuffer.getChannelData(0), r = e.inputBuffer.getChannelData(1);
      e.outputBuffer.getChannelData(0).set(l);
      e.outputBuffer.getChannelData(1).set(r);
      tap.chunks.push({ t: e.playbackTime, l: l.slice(), r: r.slice() });
    };
    connect.call(node, ctx.destination);
    tap.ctx = ctx; tap.node = node; tap.rate = ctx.sampleRate;
    return ctx;
  };
  window.AudioContext.prototype = Real.prototype;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (tap.ctx && target === tap.ctx.destination && this !== tap.node)
      return connect.call(this, tap.node, ...rest);
    return connect.call(this, target, ...rest);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    tap.starts.push(this.context.currentTime);
    return start.apply(this, args);
  };
})();
"""

# The loudest sample the tap heard while the context's clock was in [from, to).
PEAK = """((from, to) => { let peak = 0;
  for (const c of __tap.chunks) if (c.t >= from && c.t < to)
    for (let i = 0; i < c.l.length; i++) peak = Math.max(peak, Math.abs(c.l[i]), Math.abs(c.r[i]));
  return peak; })"""

# The best normalized correlation of one second heard from `from` on with the
# song's samples given (mono, at the context's rate, starting `before` samples
# ahead of where the song should be at `from`), over every lag up to 2 * before.
CORRELATE = """((from, reference, before) => {
  const rate = __tap.rate, n = rate;
  const heard = new Float32Array(n); let k = 0;
  for (const c of __tap.chunks) {
    if (c.t + c.l.length / rate <= from) continue;
    for (let i = 0; i < c.l.length && k < n; i++)
      if (c.t + i / rate >= from) heard[k++] = (c.l[i] + c.r[i]) / 2;
  }
  if (k < n) return { corr: 0, lag: 0, heard: k };
  let hh = 0; for (let i = 0; i < n; i++) hh += heard[i] * heard[i];
  let best = -2, bestLag = 0;
  for (let lag = 0; lag + n <= reference.length; lag++) {
    let hr = 0, rr = 0;
    for (let i = 0; i < n; i++) { const r = reference[lag + i]; hr += heard[i] * r; rr += r * r; }
    const corr = hr / Math.sqrt(hh * rr || 1);
    if (corr > best) { best = corr; bestLag = lag; }
  }
  return { corr: best, lag: (bestLag - before) / rate, heard: k };
})"""


def song_segment(path, start_seconds, seconds, rate):
    """The song's samples, mono, from start_seconds on, at the given rate."""
    with wave.open(path) as song:
        source_rate = song.getframerate()
        first = max(0, int(start_seconds * source_rate))
        count = int(seconds * source_rate) + 2
        song.setpos(first)
        raw = song.readframes(count)
    frames = len(raw) // 4
    mono = []
    for i in range(frames):
        left = int.from_bytes(raw[4 * i:4 * i + 2], "little", signed=True)
        right = int.from_bytes(raw[4 * i + 2:4 * i + 4], "little", signed=True)
        mono.append((left + right) / 65536.0)
    if rate == source_rate:
        return mono
    out = []
    for j in range(int(seconds * rate)):
        x = j * source_rate / rate
        i = int(x)
        if i + 1 >= len(mono):
            break
        out.append(mono[i] + (mono[i + 1] - mono[i]) * (x - i))
    return out


failures = webcheck.Failures()
server = webcheck.serve(web_dir)
origin = "http://127.0.0.1:%d/" % server.server_address[1]
browser = webcheck.Browser(width=640, height=360, autoplay=True)
try:
    browser.call("Page.addScriptToEvaluateOnNewDocument", source=TAP)
    browser.call("Page.navigate", url=origin + "index.html")
    failures.check(browser.wait_for("document.body && document.body.dataset.state == 'ready'", 60),
                   "the page loads")
    text = browser.evaluate("document.getElementById('screen').innerText")
    failures.check("Nalvo Rumo Mörvel" in text and "click or press a key to start" in text,
                   "the start screen names the demo and asks for a gesture: %r" % text)
    browser.screenshot(os.path.join(output_dir, "start-screen.png"))
    time.sleep(1.0)
    now = browser.evaluate("__tap.ctx.currentTime")
    failures.check(browser.evaluate("%s(0, %f)" % (PEAK, now)) == 0.0 and browser.evaluate("__tap.starts.length") == 0,
                   "nothing sounds before the gesture")

    browser.key("Enter", "Enter", 13)
    failures.check(browser.wait_for("document.body.dataset.state == 'running'", 10), "a key starts the run")
    failures.check(browser.wait_for("document.fullscreenElement !== null", 5), "the run goes full screen")
    failures.check(browser.evaluate("getComputedStyle(document.getElementById('canvas')).cursor") == "none",
                   "the pointer is hidden over the picture")
    failures.check(browser.wait_for("'firstFrameMs' in document.body.dataset", 10), "a frame is drawn")
    first_ms = int(browser.evaluate("document.body.dataset.firstFrameMs || 99999"))
    failures.check(first_ms <= 3000, "the first frame comes %d ms after the key (at most 3000)" % first_ms)
    failures.check(browser.evaluate("__tap.ctx.state") == "running", "the song's context runs")
    start = browser.evaluate("__tap.starts[0]")
    browser.wait_for("__tap.ctx.currentTime > %f" % (start + 3.5), 20)
    heard_from = start + 2.0
    rate = browser.evaluate("__tap.rate")
    # The tap hands on what it was given two of its buffers later.
    delay = 2 * 4096 / rate
    margin = 0.02
    reference = song_segment(song_path, 2.0 - delay - margin, 1.0 + 2 * margin, rate)
    result = browser.evaluate("%s(%f, %s, %d)" % (CORRELATE, heard_from, reference, int(margin * rate)))
    failures.check(result["corr"] >= 0.9,
                   "the sound heard 2 s into the run correlates with the song there: %.3f, %.1f ms from where "
                   "it should be" % (result["corr"], result["lag"] * 1000))
    time.sleep(0.5)
    fps = [line for line in browser.console_lines() if re.fullmatch(r" *\d+ fps", line)]
    failures.check(len(fps) >= 2, "the console shows the frame-rate lines: %r" % fps[:4])

    browser.key("Escape", "Escape", 27)
    failures.check(browser.wait_for("document.body.dataset.state == 'over'", 10), "Escape ends the run")
    failures.check(browser.wait_for("document.fullscreenElement === null", 5), "and leaves full screen")
    text = browser.evaluate("document.getElementById('screen').innerText")
    failures.check("The demo is over." in text and "Play again" in text,
                   "the page says the demo is over and offers to play it again: %r" % text)
    browser.screenshot(os.path.join(output_dir, "over-screen.png"))
    ended = browser.evaluate("__tap.ctx.currentTime") + 0.3
    browser.wait_for("__tap.ctx.currentTime > %f" % (ended + 1.0), 10)
    failures.check(browser.evaluate("%s(%f, %f)" % (PEAK, ended, ended + 1.0)) == 0.0, "the song stops")

    box = browser.evaluate("(() => { const r = document.getElementById('again').getBoundingClientRect();"
                           " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
    browser.click(box[0], box[1])
    failures.check(browser.wait_for("document.body.dataset.state == 'running'", 10), "Play again starts a new run")
    failures.check(browser.wait_for("__tap.starts.length == 2", 5), "with the song from its start")
    browser.wait_for("false", 1.5)
    browser.screenshot(os.path.join(output_dir, "second-run.png"))
    failures.check(browser.wait_for("document.fullscreenElement !== null", 5), "full screen again")
    browser.evaluate("document.exitFullscreen()")
    failures.check(browser.wait_for("document.body.dataset.state == 'over'", 10), "leaving full screen ends the run")
    browser.touch(box[0], box[1])
    failures.check(browser.wait_for("document.body.dataset.state == 'running'", 10), "a touch starts a run")
    browser.key("Escape", "Escape", 27)
    failures.check(browser.wait_for("document.body.dataset.state == 'over'", 10), "Escape ends it too")

    urls = browser.requested_urls()
    strangers = [u for u in urls if not u.startswith(origin)]
    failures.check(urls and not strangers, "every request goes to the page's own origin on 127.0.0.1: %d requests%s"
                   % (len(urls), (", not " + ", ".join(strangers)) if strangers else ""))
    print("asked of the server: " + " ".join(sorted(set(server.paths))))
finally:
    browser.close()

# A browser without WebGL gets the reason on the start screen, not a black page.
browser = webcheck.Browser(width=640, height=360, extra=["--disable-3d-apis"])
try:
    browser.call("Page.navigate", url=origin + "index.html")
    failures.check(browser.wait_for("document.body && document.body.dataset.state == 'failed'", 60),
                   "without WebGL the page says it failed")
    text = browser.evaluate("document.getElementById('screen').innerText")
    failures.check("no WebGL 2" in text, "and why: %r" % text)
finally:
    browser.close()
    server.shutdown()
failures.exit()
