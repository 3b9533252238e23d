"""The picture is the demo's: frames of the page's test mode at 640x360, in
headless Chromium, against the capture's stills of the same moments (--at, 60
frames a second). Each pair must reach a PSNR of at least 35 dB; each side, and
their difference, is kept as a picture for a look.

    web_picture_test.py WEB_DIR CAPTURE OUTPUT_DIR"""

import os
import re
import subprocess
import sys

import webcheck

web_dir, capture, output_dir = sys.argv[1:4]
os.makedirs(output_dir, exist_ok=True)
FPS = 60
WIDTH, HEIGHT = 640, 360
# The five moments of the issue, and one at which a digit shows (at these five
# the digits' layer happens to show nothing).
SECONDS = [1, 10, 25.5, 26, 40, 90]
MIN_PSNR = 35.0


def psnr(a, b):
    """FFmpeg's PSNR of two pictures of one size, over red, green and blue."""
    result = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null",
                             "-"], capture_output=True, text=True)
    match = re.search(r"average:([0-9.]+|inf)", result.stderr)
    if not match:
        raise RuntimeError("ffmpeg gave no PSNR: " + result.stderr[-400:])
    return float(match.group(1))


def keep_side_by_side(web, native, out):
    """The page's frame, the still and their difference (brightened 4x), in a row."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", web, "-i", native, "-filter_complex",
                    "[0:v]format=rgb24,split[a][a2];[1:v]format=rgb24,split[b][b2];"
                    "[a2][b2]blend=all_mode=difference,lutrgb=r=val*4:g=val*4:b=val*4[d];[a][b][d]hstack=3",
                    "-frames:v", "1", "-update", "1", out], check=True)


failures = webcheck.Failures()
server = webcheck.serve(web_dir)
origin = "http://127.0.0.1:%d/" % server.server_address[1]
browser = webcheck.Browser(width=WIDTH, height=HEIGHT)
try:
    for seconds in SECONDS:
        frame = round(seconds * FPS)
        name = ("%04.1f" % seconds).replace(".0", "")
        native = os.path.join(output_dir, "native-%s.png" % name)
        web = os.path.join(output_dir, "web-%s.png" % name)
        subprocess.run([capture, "--size", "%dx%d" % (WIDTH, HEIGHT), "--fps", str(FPS), "--at", str(seconds), native],
                       check=True, stdout=subprocess.DEVNULL)
        browser.call("Page.navigate", url=origin + "index.html?frame=%d&fps=%d&size=%dx%d" % (frame, FPS, WIDTH, HEIGHT))
        drawn = browser.wait_for("document.body && document.body.dataset.state == 'drawn'", 120)
        if not failures.check(drawn, "the page draws frame %d" % frame):
            continue
        browser.screenshot(web)
        value = psnr(web, native)
        keep_side_by_side(web, native, os.path.join(output_dir, "side-by-side-%s.png" % name))
        failures.check(value >= MIN_PSNR, "at %g s the page's frame is %.2f dB from the capture's still (at least %.0f)"
                       % (seconds, value, MIN_PSNR))
finally:
    browser.close()
    server.shutdown()
failures.exit()
