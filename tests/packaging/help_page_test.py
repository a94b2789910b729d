#!/usr/bin/env python3
"""The help page as a browser lays it out: headless Chromium, driven over its
DevTools pipe, loads the page at a narrow, a middle and a wide window, each in
the light and the dark colour scheme, and measures it:

    help_page_test.py PAGE.html [SCREENSHOT_FOLDER]

- the page is as wide as the window: nothing makes it scroll sideways (a long
  command scrolls inside its own block);
- every inline <code> and <kbd> lies on one line, and every line of a <pre>
  is one line on the screen: a command copied from the page is whole;
- text, code, table cells and the command blocks are readable in both
  schemes: a contrast of at least 4.5 to their background (the minimum
  for body text in the Web Content Accessibility Guidelines), and the dark
  scheme is dark;
- a screenshot of each is a PNG of the window's size (kept in
  SCREENSHOT_FOLDER when one is given, to look at).

Exits 77 (skipped) when Chromium is not installed.
"""
import base64
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

WIDTHS = (360, 800, 1280)
HEIGHT = 900
SCHEMES = ("light", "dark")

# Runs in the page; returns what the checks need as JSON.
MEASURE = r"""
(() => {
  const rgb = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const v = m[1].split(',').map(Number);
    return {r: v[0], g: v[1], b: v[2], a: v.length > 3 ? v[3] : 1};
  };
  // The colour behind an element: the first opaque background up the tree,
  // else the white canvas of a page that sets none.
  const background = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) return c;
    }
    return {r: 255, g: 255, b: 255, a: 1};
  };
  const luminance = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const out = {width: window.innerWidth, scrollWidth: document.documentElement.scrollWidth,
               broken: [], faint: [], inline: 0, blocks: 0,
               bodyLuminance: luminance(background(document.body))};
  for (const el of document.querySelectorAll('code, kbd')) {
    if (el.closest('pre')) continue;
    out.inline++;
    const lines = el.getClientRects().length;
    if (lines !== 1) out.broken.push(el.textContent + ' (' + lines + ' lines)');
  }
  for (const el of document.querySelectorAll('pre')) {
    out.blocks++;
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = range.getClientRects().length;
    const written = el.textContent.split('\n').length;
    if (lines !== written) out.broken.push(el.textContent + ' (' + lines + ' lines for ' + written + ')');
  }
  for (const el of document.querySelectorAll('p, li, dt, dd, th, td, code, kbd, pre, h1, h2')) {
    const ratio = contrast(rgb(getComputedStyle(el).color), background(el));
    if (ratio < 4.5) out.faint.push(el.tagName + ' "' + el.textContent.slice(0, 40) + '": ' + ratio.toFixed(2));
  }
  return JSON.stringify(out);
})()
"""


class Browser:
    """Chromium with --remote-debugging-pipe: commands in on descriptor 3,
    answers and events out on 4, each a JSON text ended by a NUL byte."""

    def __init__(self, chromium, profile):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def descriptors():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self._process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--hide-scrollbars", "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "about:blank"],
            pass_fds=(3, 4), preexec_fn=descriptors,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._reader = os.fdopen(self._from_browser, "rb")
        self._next_id = 0
        self._events = []

    def _read(self):
        data = bytearray()
        while True:
            byte = self._reader.read(1)
            if not byte:
                raise RuntimeError("Chromium closed its DevTools pipe")
            if byte == b"\0":
                return json.loads(data)
            data += byte

    def call(self, method, session=None, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self._events.append(answer)

    def wait_event(self, method, session):
        """Waits for the event itself, however long the browser takes."""
        while True:
            for event in self._events:
                if event.get("method") == method and event.get("sessionId") == session:
                    self._events.remove(event)
                    return event
            self._events.append(self._read())

    def close(self):
        try:
            self.call("Browser.close")
        finally:
            self._process.wait()


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise RuntimeError("the screenshot is not a PNG")
    return struct.unpack(">II", data[16:24])


def main():
    page = pathlib.Path(sys.argv[1]).resolve()
    keep = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    chromium = shutil.which("chromium")
    if chromium is None:
        print("SKIP: chromium is not installed (scripts/install-deps installs it)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(chromium, profile)
        try:
            target = browser.call("Target.createTarget", url="about:blank")["targetId"]
            session = browser.call("Target.attachToTarget", targetId=target,
                                   flatten=True)["sessionId"]
            browser.call("Page.enable", session)
            for scheme in SCHEMES:
                for width in WIDTHS:
                    name = "%s, %d px" % (scheme, width)
                    browser.call("Emulation.setDeviceMetricsOverride", session, width=width,
                                 height=HEIGHT, deviceScaleFactor=1, mobile=False)
                    browser.call("Emulation.setEmulatedMedia", session, features=[
                        {"name": "prefers-color-scheme", "value": scheme}])
                    browser.call("Page.navigate", session, url=page.as_uri())
                    browser.wait_event("Page.loadEventFired", session)
                    result = browser.call("Runtime.evaluate", session, expression=MEASURE,
                                          returnByValue=True)["result"]
                    found = json.loads(result["value"])
                    if found["inline"] == 0 or found["blocks"] == 0:
                        failures.append("%s: no code or no command block measured" % name)
                    if found["scrollWidth"] > found["width"]:
                        failures.append("%s: the page is %d px wide, wider than the window"
                                        % (name, found["scrollWidth"]))
                    failures += ["%s: broken across lines: %s" % (name, text)
                                 for text in found["broken"]]
                    failures += ["%s: too faint: %s" % (name, text) for text in found["faint"]]
                    dark = found["bodyLuminance"] < 0.1
                    if dark != (scheme == "dark"):
                        failures.append("%s: the background's luminance is %.2f"
                                        % (name, found["bodyLuminance"]))
                    shot = base64.b64decode(browser.call("Page.captureScreenshot", session,
                                                         format="png")["data"])
                    if png_size(shot) != (width, HEIGHT):
                        failures.append("%s: the screenshot is %d x %d" % ((name,) + png_size(shot)))
                    if keep is not None:
                        (keep / ("help-%s-%d.png" % (scheme, width))).write_bytes(shot)
        finally:
            browser.close()
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
