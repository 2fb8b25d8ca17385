#!/usr/bin/env python3
"""Loads written pages in headless Chromium and checks that they stay inert.

Usage: page_browser.py CHROMIUM PAGE...

One browser serves every page, driven over its DevTools protocol on a pipe
(--remote-debugging-pipe: NUL-separated JSON on descriptors 3 and 4), with
nothing but Python's standard library. For each page, in a fresh tab:
  - no script of the page is compiled (the debugger reports every script,
    inline ones and event handlers alike, as it is parsed);
  - the page asks for nothing but itself (every request the tab makes);
  - once loaded, the title is the one the page's markup writes, and the
    document holds no element
    with the id "tf-injected", no script, img, iframe, object, embed or
    link element, and no attribute naming an event handler; the global
    "tfInjected" is not set.
A page whose file name starts with "slipped-" holds markup put there on
purpose, as if a text had slipped through unescaped: its elements and
handlers are expected, and the page's own policy must keep them inert.
Prints one line per page and a line for each fault; exit 1 on any fault.
"""

import fcntl
import html
import json
import os
import pathlib
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Waits for the browser are bounds against a hung browser, not guesses of
# its speed: each step returns as soon as its answer arrives.
STEP_LIMIT = 120.0

# What a page may hold once loaded, read back from the document.
PROBE = r"""JSON.stringify({
  title: document.title,
  injected: document.getElementById("tf-injected") !== null,
  banned: [...document.querySelectorAll("script, img, iframe, object, embed, link, frame, base")]
            .map(e => e.tagName.toLowerCase()),
  handlers: [...document.querySelectorAll("*")]
              .flatMap(e => [...e.attributes].filter(a => a.name.toLowerCase().startsWith("on"))
                                             .map(a => e.tagName.toLowerCase() + " " + a.name)),
  global: typeof window.tfInjected,
  tables: document.querySelectorAll("table").length,
})"""


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="tallyfold-chromium-")
        to_browser = os.pipe()
        from_browser = os.pipe()
        # Descriptors above 4, so that the child's dup2 onto 3 and 4 never
        # meets one of them.
        ours = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (*to_browser, *from_browser)]
        for fd in (*to_browser, *from_browser):
            os.close(fd)
        self.send_fd, self.recv_fd = ours[1], ours[2]
        child_in, child_out = ours[0], ours[3]

        def child():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        # Chromium won't start as root with its sandbox; users aren't root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")
        self.log = open(os.path.join(self.profile, "stderr.txt"), "w")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     pass_fds=(3, 4), preexec_fn=child)
        os.close(child_in)
        os.close(child_out)
        self.buffer = b""
        self.next_id = 0
        self.events = []  # (session, method, params) not yet taken

    def close(self):
        try:
            self.command("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=STEP_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.send_fd)
        os.close(self.recv_fd)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def stderr(self):
        self.log.flush()
        return pathlib.Path(self.log.name).read_text(errors="replace")[-2000:]

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the browser did not answer in %d s" % STEP_LIMIT)
            ready, _, _ = select.select([self.recv_fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.recv_fd, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser ended:\n" + self.stderr())
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def command(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.send_fd, data):]
        deadline = time.monotonic() + STEP_LIMIT
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append((reply.get("sessionId"), reply["method"], reply.get("params", {})))

    def wait_for_event(self, session, method):
        """The event's parameters. A dialog (alert, confirm, prompt) that
        opens meanwhile is dismissed, so that the page goes on loading; it
        stays among the events, as the fault it is."""
        deadline = time.monotonic() + STEP_LIMIT
        dismissed = 0
        while True:
            for i, (s, m, _) in enumerate(self.events):
                if s == session and m == method:
                    return self.events.pop(i)[2]
            dialogs = [e for e in self.events if e[0] == session and e[1] == "Page.javascriptDialogOpening"]
            if len(dialogs) > dismissed:
                dismissed += 1
                self.command("Page.handleJavaScriptDialog", {"accept": False}, session=session)
                continue
            reply = self._read_message(deadline)
            if "method" in reply:
                self.events.append((reply.get("sessionId"), reply["method"], reply.get("params", {})))

    def take_events(self, session, method):
        taken = [p for s, m, p in self.events if s == session and m == method]
        self.events = [e for e in self.events if not (e[0] == session and e[1] == method)]
        return taken


def written_title(path):
    """The text of the page's first title element, as its markup writes it."""
    text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
    found = re.search(r"<title[^>]*>(.*?)</title", text, re.IGNORECASE | re.DOTALL)
    if not found:
        return ""
    # As document.title gives it: ASCII white space collapsed and trimmed.
    return re.sub(r"[ \t\n\f\r]+", " ", html.unescape(found.group(1))).strip(" \t\n\f\r")


def check_page(browser, path):
    url = pathlib.Path(path).resolve().as_uri()
    title = written_title(path)
    faults = [] if title else ["the page has no title"]
    target = browser.command("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.command("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    try:
        for domain in ("Page", "Network", "Debugger"):
            browser.command(domain + ".enable", session=session)
        # The debugger only reports scripts: a "debugger" statement goes on.
        browser.command("Debugger.setSkipAllPauses", {"skip": True}, session=session)
        browser.take_events(session, "Debugger.scriptParsed")  # about:blank's, if any
        browser.take_events(session, "Network.requestWillBeSent")
        navigation = browser.command("Page.navigate", {"url": url}, session=session)
        if navigation.get("errorText"):
            return ["cannot load: " + navigation["errorText"]]
        browser.wait_for_event(session, "Page.loadEventFired")
        # Every script the page holds is parsed by the time it has loaded;
        # the probe's own script comes after this point.
        for script in browser.take_events(session, "Debugger.scriptParsed"):
            faults.append("a script was compiled: %s (%s)" % (script.get("url") or "inline",
                                                               script.get("scriptId")))
        probe = browser.command("Runtime.evaluate", {"expression": PROBE, "returnByValue": True},
                                session=session)
        found = json.loads(probe["result"]["value"])
        for dialog in browser.take_events(session, "Page.javascriptDialogOpening"):
            faults.append("a dialog opened: %s %r" % (dialog.get("type"), dialog.get("message")))
        slipped = pathlib.Path(path).name.startswith("slipped-")
        # Markup put into a page on purpose may ask; the policy must refuse.
        refused = {failed["requestId"] for failed in browser.take_events(session, "Network.loadingFailed")
                   if failed.get("blockedReason") == "csp"}
        for request in browser.take_events(session, "Network.requestWillBeSent"):
            asked = request["request"]["url"]
            if asked != url and not (slipped and request["requestId"] in refused):
                faults.append("asked for " + asked)
        if found["title"] != title:
            faults.append("title is %r" % found["title"])
        if found["injected"]:
            faults.append("an element with the id tf-injected exists")
        if found["banned"] and not slipped:
            faults.append("elements: " + ", ".join(found["banned"]))
        if found["handlers"] and not slipped:
            faults.append("event handlers: " + ", ".join(found["handlers"]))
        if found["global"] != "undefined":
            faults.append("the global tfInjected is set")
        if found["tables"] == 0:
            faults.append("no table: the report did not load")
    finally:
        browser.command("Target.closeTarget", {"targetId": target})
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    chromium, pages = sys.argv[1], sys.argv[2:]
    browser = Browser(chromium)
    failed = 0
    try:
        for page in pages:
            faults = check_page(browser, page)
            print(("FAIL " if faults else "ok   ") + page)
            for fault in faults:
                print("     " + fault)
            failed += bool(faults)
    finally:
        browser.close()
    print("%d of %d pages failed" % (failed, len(pages)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
