#!/usr/bin/python3
"""Reads the real monitor as a screen reader does, through AT-SPI, while a simulated router
feeds it. Runs under tests/support/with-accessibility-bus.sh, which gives it an X server and the
screen readers' bus of its own.

Usage: screenreader_atspi.py VDRS VDRS_SIM

Like Orca, it runs the AT-SPI event loop, so that the library keeps what it has read of each
object and brings it up to date only from the program's events: an event the program leaves out
shows here as a stale state, just as it would for the screen reader.
"""

import re
import socket
import subprocess
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib

# The values of the two groups, in the order of reading: the status grid row by row, then the
# volume grid. Tab goes through them in this order.
CAPTIONS = [
    "Benutzer", "Status", "SSID", "BSSID", "Kanal", "Datenrate", "Signal", "Rauschen", "SNR",
    "Laufzeit", "Externe IP", "WLAN MAC", "Firmware", "Hardware",
    "Gesendet, Gesamt", "Empfangen, Gesamt", "Summe, Gesamt",
    "Gesendet, Abzurechnen", "Empfangen, Abzurechnen", "Summe, Abzurechnen",
    "Gesendet, Sitzung", "Empfangen, Sitzung", "Summe, Sitzung",
]
GRAPHS = ["Download", "Upload", "Signal-Rausch-Verhältnis"]
WINDOW_TITLE = "vodrel Router Status"
STALE = re.compile(r"^Keine Daten seit \d\d:\d\d:\d\d$")
BACK = "Daten wieder aktuell"
OLD = " (veraltet)"
# The monitor takes the values as old after this long without a datagram; a little more.
SILENCE = 5.0 + 1.5
# It says a change once that has lasted 3 s, and one of a kind every 10 s at most.
SETTLE = 3.0
PAUSE = 10.0
STATUS_PORT = 26585
# Where the datagram's scan age lies, big-endian in two bytes.
SCAN_AGE = 155


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def states(accessible):
    return set(accessible.getState().getStates())


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def caption_of(name):
    return name.rsplit(": ", 1)[0] if ": " in name else None


class Reader:
    """The monitor, its router and what a screen reader hears of them."""

    def __init__(self, vdrs, simulator):
        self.vdrs_path = vdrs
        self.simulator_path = simulator
        self.events = []
        # While set, events are only counted, not read: reading takes calls that would hold up
        # the events behind.
        self.only_counting = False
        self.failures = []
        self.monitor = None
        self.router = None
        # The notifications that appeared: when, and what they said.
        self.notifications = []

    # --- processes -------------------------------------------------------------------------

    def start_router(self):
        self.router = subprocess.Popen(
            [self.simulator_path, "--rate", "5", "--seed", "7"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_router(self):
        if not self.router:  # already stopped by a check that failed
            return
        self.router.terminate()
        self.router.wait()
        self.router = None

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], check=True, stdout=subprocess.DEVNULL)

    # --- event log -------------------------------------------------------------------------

    def on_event(self, event):
        if event.type == "object:state-changed:showing" and event.detail1 == 1:
            try:
                if event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    self.notifications.append((time.monotonic(), event.source.name))
            except Exception:  # gone by the time it is read
                pass
        if self.only_counting:
            self.events.append((event.type, event.detail1, None, None, time.monotonic()))
            return
        # Read as the event arrives, as a screen reader would read them to speak it.
        try:
            name = event.source.name
            description = event.source.description
        except Exception:  # an object gone by the time the event is read
            name = description = None
        # Orca speaks a new description of the object in focus from the event's data alone.
        data = event.any_data if isinstance(event.any_data, str) else None
        self.events.append((event.type, event.detail1, name, description, time.monotonic(),
                            data))

    def mark(self):
        return len(self.events)

    def events_since(self, mark, kind):
        return [e for e in self.events[mark:] if e[0] == kind]

    # --- the tree --------------------------------------------------------------------------

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "vdrs":
                return app
        return None

    def window(self):
        app = self.application()
        for i in range(app.childCount if app else 0):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == WINDOW_TITLE:
                return child
        return None

    def content(self):
        """Everything of the window but its menus."""
        return [a for a in descendants(self.window())
                if a.getRole() not in (pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_MENU,
                                       pyatspi.ROLE_MENU_ITEM)
                and not self.in_menu(a)]

    @staticmethod
    def in_menu(accessible):
        parent = accessible.parent
        while parent is not None:
            if parent.getRole() == pyatspi.ROLE_MENU_BAR:
                return True
            parent = parent.parent
        return False

    def values(self):
        """The value labels by their captions."""
        found = {}
        for accessible in self.content():
            caption = caption_of(accessible.name or "")
            if accessible.getRole() == pyatspi.ROLE_LABEL and caption in CAPTIONS:
                found.setdefault(caption, []).append(accessible)
        return found

    def graphs(self):
        """The graphs by their titles; each names itself by its title and what it shows."""
        return {caption_of(a.name): a for a in self.content()
                if a.getRole() == pyatspi.ROLE_CHART}

    def group(self, title):
        for accessible in self.content():
            if accessible.getRole() == pyatspi.ROLE_PANEL and accessible.name == title:
                return accessible
        raise Failure("no group named %r" % title)

    def menu_item(self, name):
        for accessible in descendants(self.window()):
            if self.in_menu(accessible) and accessible.name == name:
                return accessible
        raise Failure("no menu command %r" % name)

    def trigger(self, name):
        action = self.menu_item(name).queryAction()
        check(action.doAction(0), "the command %r did not run" % name)

    # --- waiting inside the event loop -----------------------------------------------------

    @staticmethod
    def wait_for(condition, timeout, what):
        """Yields to the event loop until the condition holds."""
        end = time.monotonic() + timeout
        while not condition():
            check(time.monotonic() < end, "timed out waiting for " + what)
            yield 0.1

    @staticmethod
    def pause(seconds):
        yield seconds

    # --- the checks ------------------------------------------------------------------------

    def checks(self):
        yield from self.wait_for(lambda: self.window() is not None, 20, "the monitor's window")
        yield from self.wait_for(
            lambda: any(caption_of(a.name) == "SNR" and not a.name.endswith(": -")
                        for a in self.values().get("SNR", [])),
            20, "the first datagram to be shown")
        for name, test in [("each value once, with its caption", self.each_value_once),
                           ("Tab reads the values in order", self.tab_order),
                           ("silence is said once per object", self.silence_is_said),
                           ("hiding the groups takes the focus off them", self.hidden_focus),
                           ("silence is said with the focus on the window", self.said_on_window),
                           ("silence is said in the scan window", self.said_in_scan_window),
                           ("the scan window's caret keeps its place", self.caret_steady),
                           ("a group shown again is read again", self.reshown_groups),
                           ("menu toggles say they are toggles", self.menu_toggles),
                           ("a burst is heard at most 50 times a second", self.burst)]:
            try:
                yield from test()
                print("PASS:", name, flush=True)
            except Exception as error:  # one failed check must not hide the others
                self.failures.append(name)
                print("FAIL:", name, "--", error, flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()

    def each_value_once(self):
        values = self.values()
        for caption in CAPTIONS:
            check(len(values.get(caption, [])) == 1,
                  "%r is read %d times" % (caption, len(values.get(caption, []))))
        content = self.content()
        named = [a.name for a in content if a.name]
        # A caption on its own, a line named after its group: both were read beside the values.
        for accessible in content:
            role = accessible.getRole()
            check(role != pyatspi.ROLE_SEPARATOR and role != pyatspi.ROLE_FRAME,
                  "a line is read: %s %r" % (accessible.getRoleName(), accessible.name))
            check(accessible.name not in CAPTIONS + ["Gesendet", "Empfangen", "Summe", "Gesamt",
                                                     "Abzurechnen", "Sitzung"],
                  "a caption is read on its own: %r" % accessible.name)
        for title in ("Übersicht", "Datenvolumen"):
            check(named.count(title) == 1, "%r is read %d times" % (title, named.count(title)))
        check(sorted(self.graphs()) == sorted(GRAPHS), "graphs: %r" % sorted(self.graphs()))
        yield 0

    def focused_value(self):
        for caption, found in self.values().items():
            if pyatspi.STATE_FOCUSED in states(found[0]):
                return caption
        return None

    def tab_order(self):
        window = subprocess.run(["xdotool", "search", "--name", "^%s$" % WINDOW_TITLE],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        self.xdotool("windowfocus", "--sync", window)
        yield from self.wait_for(
            lambda: pyatspi.STATE_ACTIVE in states(self.window()), 10, "the window to be active")
        check(self.focused_value() is None,
              "the window opens with %r focused" % self.focused_value())
        order = []
        for _ in CAPTIONS:
            before = self.mark()
            self.xdotool("key", "Tab")
            gained = lambda: [e for e in self.events_since(before, "object:state-changed:focused")
                              if e[1] == 1]
            yield from self.wait_for(gained, 5, "Tab to move the focus")
            order.append(caption_of(gained()[-1][2] or ""))
        check(order == CAPTIONS, "Tab reads %r" % order)
        yield 0

    def descriptions_since(self, mark, heard_by):
        """The descriptions read on each change since the mark, of the objects picked by name;
        each must also be the text that came with the event."""
        heard = [e for e in self.events_since(mark, "object:property-change:accessible-description")
                 if heard_by(e[2] or "")]
        for event in heard:
            check(event[5] == event[3], "%r heard of %r, reads %r" % (event[2], event[5], event[3]))
        return [e[3] for e in heard]

    def silence_is_said(self):
        self.stop_router()
        # The last datagram's news may still be on its way.
        yield from self.pause(1)
        before = self.mark()
        announced = len(self.notifications)
        # A value says it wherever it is read: in its name.
        yield from self.wait_for(
            lambda: all(found[0].name.endswith(OLD) for found in self.values().values()),
            SILENCE + 5, "every value to say it is old")
        yield from self.pause(1)
        for caption in CAPTIONS:
            said = [e[2] for e in self.events_since(before, "object:property-change:accessible-name")
                    if caption_of(e[2] or "") == caption and e[2].endswith(OLD)]
            check(len(said) == 1, "%r heard %r as it went old" % (caption, said))
        # A hidden graph is read anew when it is shown.
        for title, graph in self.graphs().items():
            if not self.readable(graph):
                continue
            check(STALE.match(graph.description or ""),
                  "the graph %r says %r" % (title, graph.description))
            # A review of the window reads its name: the old curve's last value and the notice.
            check(re.match(r"^%s: zuletzt .+, %s$" % (re.escape(title),
                                                      re.escape(graph.description)), graph.name),
                  "the graph %r is named %r" % (title, graph.name))
            said = self.descriptions_since(before, lambda name: caption_of(name) == title)
            check(len(said) == 1 and STALE.match(said[0]),
                  "the graph %r heard %r as it went old" % (title, said))
        # With the focus on a value, the silence is said once, as a notification.
        yield from self.wait_for(lambda: len(self.notifications) > announced, SETTLE + 3,
                                 "the silence to be said")
        yield from self.pause(1)
        said = [text for _, text in self.notifications[announced:]]
        check(len(said) == 1 and STALE.match(said[0]), "the silence was said as %r" % said)

        # Dimmed, a value stays enabled: Tab still reaches it, to select and copy it.
        value = self.values()["Empfangen, Sitzung"][0]
        check({pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE, pyatspi.STATE_FOCUSABLE}
              <= states(value), "a dimmed value is not usable: %r" % value.getState().getStates())
        self.xdotool("key", "shift+Tab")
        yield from self.wait_for(lambda: self.focused_value() == "Empfangen, Sitzung", 5,
                                 "Tab to reach a dimmed value")

        before = self.mark()
        announced = len(self.notifications)
        self.start_router()
        yield from self.wait_for(
            lambda: all(not found[0].name.endswith(OLD) for found in self.values().values()),
            10, "every value to be current again")
        yield from self.pause(1.5)
        for caption in CAPTIONS:
            said = [e[2] for e in self.events_since(before, "object:property-change:accessible-name")
                    if caption_of(e[2] or "") == caption and e[2].endswith(OLD)]
            check(said == [], "%r heard %r as it came back" % (caption, said))
        for title, graph in self.graphs().items():
            check(not STALE.match(graph.description or ""),
                  "the graph %r still says %r" % (title, graph.description))
        yield from self.heard_once(announced, BACK)

    def heard_once(self, announced, text):
        """Waits for the notifications since the mark to say the text, and checks it is said once."""
        yield from self.wait_for(
            lambda: any(said == text for _, said in self.notifications[announced:]),
            PAUSE + SETTLE + 3, "%r to be said" % text)
        yield from self.pause(1)
        said = [said for _, said in self.notifications[announced:]]
        check(said == [text], "said %r instead of %r once" % (said, text))

    def silence_and_return(self):
        """The router goes silent and comes back: each is said once."""
        announced = len(self.notifications)
        self.stop_router()
        yield from self.wait_for(lambda: len(self.notifications) > announced,
                                 SILENCE + PAUSE + SETTLE, "the silence to be said")
        yield from self.pause(1)
        said = [text for _, text in self.notifications[announced:]]
        check(len(said) == 1 and STALE.match(said[0]), "the silence was said as %r" % said)
        announced = len(self.notifications)
        self.start_router()
        yield from self.heard_once(announced, BACK)

    def hidden_focus(self):
        """A value in focus that is hidden gives the focus to the window."""
        self.xdotool("key", "shift+Tab")
        yield from self.wait_for(lambda: self.focused_value() is not None, 5,
                                 "a value to have the focus")
        self.trigger("Status anzeigen")
        yield from self.wait_for(lambda: not self.readable(self.group("Übersicht")), 5,
                                 "the groups to be hidden")
        yield from self.pause(0.5)
        check(self.focused_value() is None,
              "the hidden value %r keeps the focus" % self.focused_value())
        check(pyatspi.STATE_FOCUSED in states(self.window()), "the window has not the focus")
        self.trigger("Status anzeigen")
        yield from self.wait_for(lambda: self.readable(self.group("Übersicht")), 5,
                                 "the groups to be shown")
        self.xdotool("key", "Tab")
        yield from self.wait_for(lambda: self.focused_value() == CAPTIONS[0], 5,
                                 "Tab to reach the first value again")

    def said_on_window(self):
        """With the focus on the window itself, as when it opens."""
        # Hiding the groups gives the focus to the window itself.
        self.trigger("Status anzeigen")
        yield from self.wait_for(lambda: pyatspi.STATE_FOCUSED in states(self.window()), 5,
                                 "the window to have the focus")
        yield from self.silence_and_return()
        self.trigger("Status anzeigen")

    def scan_window(self):
        app = self.application()
        for i in range(app.childCount if app else 0):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == "Scan-Ergebnisse":
                return child
        return None

    def scan_text(self):
        """The scan window is its text, or holds it."""
        window = self.scan_window()
        for accessible in [window, *descendants(window)]:
            if accessible.getRole() == pyatspi.ROLE_TEXT:
                return accessible
        raise Failure("the scan window has no text: %s" % window.getRoleName())

    def said_in_scan_window(self):
        """With the focus in the scan window, another window of the program."""
        self.trigger("Zeige Scan-Ergebnisse")
        yield from self.wait_for(lambda: self.scan_window() is not None
                                 and self.readable(self.scan_window()), 5,
                                 "the scan window to open")
        window = subprocess.run(["xdotool", "search", "--name", "^Scan-Ergebnisse$"],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        self.xdotool("windowfocus", "--sync", window)
        yield from self.wait_for(lambda: pyatspi.STATE_ACTIVE in states(self.scan_window()), 5,
                                 "the scan window to be active")
        yield from self.silence_and_return()

    def scan_datagram(self):
        """One datagram of the simulator, with a scan list."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as receiver:
            receiver.bind(("127.0.0.1", 0))
            receiver.settimeout(10)
            subprocess.run([self.simulator_path, "--to", "127.0.0.1:%d" % receiver.getsockname()[1],
                            "--count", "1", "--protocol", "0301", "--seed", "3"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return bytearray(receiver.recv(2048))

    def caret_steady(self):
        """With the caret on a row of the table, the header's age gains a digit."""
        self.stop_router()
        datagram = self.scan_datagram()
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        text = self.scan_text()

        def send_age(age):
            datagram[SCAN_AGE:SCAN_AGE + 2] = age.to_bytes(2, "big")
            sender.sendto(bytes(datagram), ("127.0.0.1", STATUS_PORT))

        send_age(9)
        yield from self.wait_for(lambda: "9 seconds ago" in text.queryText().getText(0, -1), 5,
                                 "the report of age 9")
        self.xdotool("key", "ctrl+Home", "Down", "Down", "Right", "Right")
        yield from self.pause(1)
        offset = text.queryText().caretOffset
        lines = text.queryText().getText(0, -1).split("\n")
        line = text.queryText().getText(0, offset).count("\n")
        column = offset - len("\n".join(lines[:line])) - (1 if line else 0)
        check(line == 2 and column == 2, "the caret is at line %d, column %d" % (line, column))
        before = self.mark()
        send_age(10)
        yield from self.wait_for(lambda: "10 seconds ago" in text.queryText().getText(0, -1), 5,
                                 "the report of age 10")
        yield from self.pause(1)
        moved = self.events_since(before, "object:text-caret-moved")
        check(moved == [], "the caret was heard to move: %r" % moved)
        check(text.queryText().caretOffset == offset + 1,
              "the caret went from %d to %d" % (offset, text.queryText().caretOffset))
        sender.close()
        self.start_router()
        # Escape closes the scan window.
        self.xdotool("key", "Escape")
        yield from self.wait_for(lambda: not self.readable(self.scan_window()), 5,
                                 "Escape to close the scan window")

    def readable(self, accessible):
        return {pyatspi.STATE_VISIBLE, pyatspi.STATE_SHOWING} <= states(accessible)

    def reshown_groups(self):
        groups = [self.group("Übersicht"), self.group("Datenvolumen")]
        watched = groups + [a for g in groups for a in descendants(g)]
        snr = self.graphs()["Signal-Rausch-Verhältnis"]
        # Met while hidden, as a screen reader reviewing the window would meet it.
        check(not self.readable(snr), "the hidden SNR graph is read")
        uptime = self.values()["Laufzeit"][0]
        uptime_before = uptime.name
        self.trigger("Status anzeigen")
        yield from self.wait_for(lambda: not any(self.readable(a) for a in groups), 5,
                                 "the groups to be hidden")
        # The values change and then go old while hidden, unheard.
        yield from self.pause(1)
        self.stop_router()
        yield from self.pause(SILENCE)
        self.trigger("Status anzeigen")
        self.trigger("SNR-Graph anzeigen")
        yield from self.wait_for(
            lambda: all(self.readable(a) for a in watched + [snr]), 5,
            "the groups and the SNR graph to be readable again")
        # What the screen reader kept of each from before is renewed.
        yield from self.wait_for(
            lambda: uptime.name != uptime_before
            and all(found[0].name.endswith(OLD) for found in self.values().values())
            and STALE.match(snr.description or ""),
            5, "the values and the graph shown again to say what they show now")
        self.start_router()

    def menu_toggles(self):
        for name in ("SNR-Graph anzeigen", "Status anzeigen", "Automatische Skalierung",
                     "Immer im Vordergrund"):
            item = self.menu_item(name)
            check(item.getRole() == pyatspi.ROLE_CHECK_BOX,
                  "%r is a %s" % (name, item.getRoleName()))
        check(pyatspi.STATE_CHECKED in states(self.menu_item("SNR-Graph anzeigen")),
              "the SNR graph is shown but its command is not checked")
        # Read unchecked, then switched twice while the menu is closed: the check mark is heard
        # to follow.
        scaling = self.menu_item("Automatische Skalierung")
        check(pyatspi.STATE_CHECKED not in states(scaling),
              "automatic scaling is off but its command is checked")
        self.trigger("Automatische Skalierung")
        yield from self.wait_for(lambda: pyatspi.STATE_CHECKED in states(scaling), 5,
                                 "automatic scaling to be heard as checked")
        self.trigger("Automatische Skalierung")
        yield from self.wait_for(lambda: pyatspi.STATE_CHECKED not in states(scaling), 5,
                                 "automatic scaling to be heard as unchecked")
        for name in ("Beenden", "Zeige Scan-Ergebnisse", "Über..."):
            item = self.menu_item(name)
            check(item.getRole() == pyatspi.ROLE_MENU_ITEM,
                  "%r is a %s" % (name, item.getRoleName()))

    def burst(self):
        self.stop_router()
        yield from self.pause(2)
        before = self.mark()
        self.only_counting = True
        flood = subprocess.Popen([self.simulator_path, "--rate", "500", "--count", "1500",
                                  "--seed", "5"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield from self.wait_for(lambda: flood.poll() is not None, 20, "the burst to end")
        yield from self.pause(3)
        self.only_counting = False
        times = [e[4] for e in self.events[before:]]
        check(len(times) > 0, "nothing was heard of the burst")
        # The most heard within one second, from any event on.
        most = 0
        end = 0
        for start, first in enumerate(times):
            while end < len(times) and times[end] < first + 1.0:
                end += 1
            most = max(most, end - start)
        print("    %d events heard of a burst of 1500 datagrams, at most %d in a second"
              % (len(times), most), flush=True)
        check(most <= 50, "%d events in one second" % most)

    # --- running ---------------------------------------------------------------------------

    def run(self):
        # What Orca listens to: the library brings what it keeps of an object up to date only from
        # the events someone listens to.
        for kind in ("object", "window", "focus"):
            pyatspi.Registry.registerEventListener(self.on_event, kind)
        self.start_router()
        self.monitor = subprocess.Popen([self.vdrs_path])
        steps = self.checks()

        def advance():
            try:
                delay = next(steps)
            except StopIteration:
                pyatspi.Registry.stop()
                return False
            except Exception as error:
                self.failures.append("setting up")
                print("FAIL: setting up --", error, flush=True)
                pyatspi.Registry.stop()
                return False
            GLib.timeout_add(int(delay * 1000), advance)
            return False

        GLib.idle_add(advance)
        try:
            pyatspi.Registry.start()
        finally:
            self.stop_router()
            self.monitor.terminate()
            self.monitor.wait()
        return 1 if self.failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(Reader(sys.argv[1], sys.argv[2]).run())
