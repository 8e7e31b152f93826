#!/usr/bin/python3
"""The main window as a screen reader meets it: the program as shipped, in a process of its
own, seen over a real AT-SPI bus and driven through the X server with real key presses and
clicks. (The client cannot live in the program's process: its calls to itself would block.)

Run by accessibility.sh, which gives it a private network, X server and session bus.
Usage: tst_accessibility.py PROGRAM QR_FIXTURE PUBLISHER_HOST
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The text queries that screen readers send are the deprecated ones.
warnings.filterwarnings("ignore", category=DeprecationWarning)

PROGRAM, FIXTURE, PUBLISHER_HOST = sys.argv[1:4]
START_TIMEOUT = 60
LOOKUP_TIMEOUT = 30
FOCUS_TIMEOUT = 10

PANE = "二维码"
FIELD = "请输入微信公众号："

# Every node of the window, depth first: (depth, role, name). The containers are panels, the
# field is named by its label, the pane has a name, and the hidden version field is absent.
TREE = [
    (0, "filler", "Quelmarin1.0.20160118"),
    (1, "filler", ""),  # the tab widget
    (2, "layered pane", ""),  # its pages
    (3, "filler", ""),  # first page
    (4, "panel", ""),  # GroupBox1
    (5, "label", FIELD),
    (5, "button", "查看"),
    (5, "text", FIELD),
    (4, "panel", ""),  # GroupBox2
    (5, "filler", PANE),  # the pane
    (6, "document web", PANE),  # its page, nothing looked up yet
    (3, "filler", ""),  # 关于 page
    (4, "panel", ""),  # GroupBox3
    (5, "label", PUBLISHER_HOST),
    (2, "page tab list", "Quelmarin"),
    (3, "page tab", "Quelmarin"),
    (3, "page tab", "关于"),
    (3, "button", "向左滚动"),  # the tab bar's own, shown only when the tabs do not fit
    (3, "button", "向右滚动"),
    (1, "button", "退出"),
    (1, "status bar", ""),
    (1, "button", "软件更新"),
]

# Where the focus goes, from the tab bar, as Tab is pressed round the window: (role, name).
TAB_WALK = [
    ("page tab list", "Quelmarin"),
    ("button", "查看"),
    ("text", FIELD),
    ("filler", PANE),
    ("button", "退出"),
    ("button", "软件更新"),
    ("page tab list", "Quelmarin"),
]

# Types that a screen reader takes for a window of their own: none may stand between a
# control and the window.
WINDOW_ROLES = {Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.DIALOG}

LOOKUP_ID = "gh_0123abc"
# Later lookups, and one whose page cannot be reached (the server sends the pane to a port
# where nothing listens).
MORE_IDS = ["gh_second", "gh_third"]
FAILING_ID = "redirect:https://mp.weixin.qq.com:1/"
# What the pane says, and so announces, when the lookup is sent where it may not go.
FAILED = "二维码页面转到了别处"
# What it says of a lookup that has not shown after a second, and one that the fixture answers
# after a few.
WAITING = "正在打开…"
SLOW_ID = "slow_gh"

# Texts for the field's text queries: empty, one word, words and sentences, and characters
# outside the BMP (two UTF-16 units each, which is how Qt counts).
QUERY_TEXTS = ["", "quorblentix", "gh_01 ab. 第二句。 x", "\U0001d4ac\U0001d4ca ab \U0001d4ac"]
QUERY_FUNCTIONS = ["get_text_at_offset", "get_text_before_offset", "get_text_after_offset"]
BOUNDARIES = ["CHAR", "WORD_START", "WORD_END", "SENTENCE_START", "SENTENCE_END", "LINE_START", "LINE_END"]
# An answer a hung program cannot give within this.
QUERY_TIMEOUT_MS = 5000

# The pane's menu on the code, from the mouse or the keyboard.
CODE_MENU = ["保存图片(S)…", "复制图片(C)", "复制图片地址(A)", "复制二维码内容(L)", "另存为矢量图(SVG)(V)…",
             "打印图片(I)…", "打印预览(W)…", "重新加载(R)", "属性(O)"]
# What the fixture's code for an id carries.
CODE_TEXT = "username={}"

# The save dialog, as Qt's Chinese translation names it and its name field.
SAVE_TITLE = "保存图片"
SAVE_FIELD = "文件名称(N)："

# A proxy on loopback that wants a password and takes none, and what is typed as one: every
# character of it is one that nothing else in the dialog says.
PROXY_PORT = 3128
SECRET = "ZVWJK"
PASSWORD_FIELD = "密码(P)："
REFUSED = "密码不对"

# The keys that press a focused button, and how each button's press is seen.
BUTTON_KEYS = ["space", "Return", "KP_Enter"]


class Failure(Exception):
    pass


class Hung(Failure):
    """The program answers no more: the checks after this one cannot run."""


def pump_until(what, timeout, found):
    """Runs the client's events until found() gives something, or fails after timeout seconds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        while context.iteration(False):
            pass
        try:
            result = found()
        except GLib.Error:
            result = None  # an object that went while it was looked at: look again
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"no {what} within {timeout} s")
        time.sleep(0.02)


def nodes(node, depth=0):
    yield depth, node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child, depth + 1)


def describe(node):
    # Older AT-SPI (Debian 12) calls a button a "push button".
    role = node.get_role_name()
    return ("button" if role == "push button" else role, node.get_name())


def xdotool(*args):
    try:
        return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                              timeout=FOCUS_TIMEOUT).stdout
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        raise Failure(f"xdotool {' '.join(args)}: {error}") from error


def click(node):
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    xdotool("mousemove", "--sync", str(extents.x + extents.width // 2), str(extents.y + extents.height // 2),
            "click", "1")


class Session:
    def __init__(self):
        self.focused = []
        self.listener = Atspi.EventListener.new(self.on_focus)
        self.listener.register("object:state-changed:focused")
        # What a screen reader reads out as it appears, wherever the focus is.
        self.notices = []
        self.menus = []
        self.notice_listener = Atspi.EventListener.new(self.on_showing)
        self.notice_listener.register("object:state-changed:showing")

    def on_focus(self, event):
        if event.detail1 == 1:
            self.focused.append(event.source)

    def on_showing(self, event):
        if event.detail1 == 1 and event.source.get_role() == Atspi.Role.NOTIFICATION:
            self.notices.append(event.source.get_name())
        if event.detail1 == 1 and event.source.get_role() in (Atspi.Role.POPUP_MENU, Atspi.Role.MENU):
            self.menus.append(event.source)

    def start(self):
        # As a screen reader does on starting: the desktop's accessibility bus says one runs.
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        for flag in ("IsEnabled", "ScreenReaderEnabled"):
            bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", flag, GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, -1, None)

        self.fixture = subprocess.Popen([FIXTURE, "443", os.environ["FIXTURE_CERT"], os.environ["FIXTURE_KEY"]])
        pump_until("QR fixture on port 443", START_TIMEOUT, self.fixture_listens)

        # The desktop's URL handler: a stand-in first on PATH, which notes each time it runs.
        self.scratch = tempfile.mkdtemp()
        self.opened = os.path.join(self.scratch, "opened")
        handler = os.path.join(self.scratch, "xdg-open")
        with open(handler, "w") as script:
            script.write(f"#!/bin/sh\necho \"$@\" >> {self.opened}\n")
        os.chmod(handler, 0o755)
        self.start_program()

    def start_program(self, **environment):
        # The engine's sandbox cannot run as root; only then is it switched off, here.
        args = ["--webEngineArgs", "--no-sandbox"] if os.geteuid() == 0 else []
        env = dict(os.environ, PATH=f"{self.scratch}:{os.environ['PATH']}", **environment)
        self.program = subprocess.Popen([PROGRAM, *args], env=env)
        self.app = pump_until("program on the accessibility bus", START_TIMEOUT, self.find_app)
        self.window = pump_until("main window in the tree", START_TIMEOUT, self.find_window)
        self.x_window = pump_until("main window on the X server", START_TIMEOUT, self.find_x_window)

    def stop_program(self):
        if self.program.poll() is None:
            self.program.terminate()
            self.program.wait()

    def launches(self):
        try:
            with open(self.opened) as handled:
                return handled.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self):
        for process in (getattr(self, "program", None), getattr(self, "fixture", None)):
            if process and process.poll() is None:
                process.terminate()
                process.wait()

    @staticmethod
    def fixture_listens():
        try:
            socket.create_connection(("127.0.0.1", 443), timeout=1).close()
            return True
        except OSError:
            return False

    def find_app(self):
        if self.program.poll() is not None:
            raise Failure(f"the program ended with {self.program.returncode}")
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.program.pid:
                return app
        return None

    def find_window(self):
        for i in range(self.app.get_child_count()):
            child = self.app.get_child_at_index(i)
            if child is not None and child.get_name().startswith("Quelmarin") \
                    and child.get_state_set().contains(Atspi.StateType.SHOWING):
                return child
        return None

    def find_x_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def find(self, role, name):
        for _, node in nodes(self.window):
            if describe(node) == (role, name):
                return node
        return None

    def node(self, role, name):
        node = self.find(role, name)
        if node is None:
            raise Failure(f"no {role} {name!r} in the tree")
        return node

    def press(self, *keys):
        """Presses keys and returns the object that the focus moved to."""
        self.focused.clear()
        xdotool("key", "--clearmodifiers", *keys)
        return pump_until(f"focus after {' '.join(keys)}", FOCUS_TIMEOUT, self.last_focused)

    def last_focused(self):
        while self.focused:
            node = self.focused[-1]
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return node
            self.focused.pop()
        return None


def check_tree(session):
    # The pane's blank page, which names its document, comes a moment after the window.
    pump_until("the pane's blank page", START_TIMEOUT,
               lambda: session.find("document web", PANE))
    tree = [(depth, *describe(node)) for depth, node in nodes(session.window)]
    if tree != TREE:
        raise Failure("the tree is\n" + "\n".join(f"{'  ' * d}{r} {n!r}" for d, r, n in tree))
    field = session.node("text", FIELD)
    labels = [relation.get_target(0) for relation in field.get_relation_set()
              if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY]
    if [describe(label) for label in labels] != [("label", FIELD)]:
        raise Failure(f"the field is labelled by {[describe(label) for label in labels]}")
    text = Atspi.Text.get_text(field, 0, -1)
    if text != "quorblentix":
        raise Failure(f"the field reads {text!r}")


def check_tab_walk(session):
    xdotool("windowfocus", "--sync", session.x_window)
    first = pump_until("focus in the window", FOCUS_TIMEOUT, session.last_focused)
    walk = [first]
    for stop in TAB_WALK[1:]:
        walk.append(session.press("Tab"))
        # Before any lookup too, the focus goes on into the pane's page, named as the pane is:
        # that is what a screen reader names as the pane is reached.
        if stop == ("filler", PANE):
            walk[-1] = pump_until("focus in the pane's page", FOCUS_TIMEOUT,
                                  lambda: next((node for node in reversed(session.focused)
                                                if node.get_role() == Atspi.Role.DOCUMENT_WEB), None))
    expected = [("document web", PANE) if stop == ("filler", PANE) else stop for stop in TAB_WALK]
    if [describe(node) for node in walk] != expected:
        raise Failure(f"Tab goes {[describe(node) for node in walk]}")
    for node in walk:
        ancestor = node.get_parent()
        while ancestor is not None and ancestor.get_role() != Atspi.Role.APPLICATION:
            if ancestor.get_role() in WINDOW_ROLES:
                raise Failure(f"{describe(node)} sits in a {describe(ancestor)}")
            ancestor = ancestor.get_parent()


def look_up(session, account):
    """A click into the field, a new id, and a click on 查看; returns what was announced."""
    field = session.node("text", FIELD)
    session.focused.clear()
    click(field)
    pump_until("focus in the field", FOCUS_TIMEOUT,
               lambda: (focus := session.last_focused()) and describe(focus) == ("text", FIELD))
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "20", account)
    pump_until("typed id", FOCUS_TIMEOUT, lambda: Atspi.Text.get_text(session.node("text", FIELD), 0, -1) == account)
    session.notices.clear()
    click(session.node("button", "查看"))
    # The code is announced as it is named; a failure has no name to wait for.
    pump_until(f"the outcome of looking up {account!r}", LOOKUP_TIMEOUT,
               lambda: session.notices or session.find("filler", f"{PANE}：{account}"))
    return pump_until(f"announcement after looking up {account!r}", FOCUS_TIMEOUT,
                      lambda: session.notices[0] if session.notices else None)


def check_lookup(session):
    announced = look_up(session, LOOKUP_ID)
    named = f"{PANE}：{LOOKUP_ID}"
    if announced != named:
        raise Failure(f"after 查看 the program announces {announced!r}")
    pane = pump_until(f"pane named {named!r}", LOOKUP_TIMEOUT, lambda: session.find("filler", named))

    def named_image():
        for _, node in nodes(pane):
            if node.get_role() == Atspi.Role.IMAGE and node.get_name() == named:
                return node
        return None

    # What the code carries, read without a phone.
    text = CODE_TEXT.format(LOOKUP_ID)
    pump_until(f"the pane's description saying {text!r}", LOOKUP_TIMEOUT,
               lambda: pane.get_description().endswith(text))

    qr = pump_until(f"image {named!r} in the pane", LOOKUP_TIMEOUT, named_image)
    if not qr.get_state_set().contains(Atspi.StateType.SHOWING):
        raise Failure("the QR image is not showing")

    # The click left the focus on 查看. Two Tabs on, the focus reaches the pane, and then the
    # engine moves it into the pane's page: both say what the pane shows.
    if describe(session.press("Tab")) != ("text", FIELD):
        raise Failure("Tab from 查看 does not reach the field after the lookup")
    session.focused.clear()
    xdotool("key", "--clearmodifiers", "Tab")
    pump_until("focus in the pane's page", FOCUS_TIMEOUT,
               lambda: any(node.get_role() == Atspi.Role.DOCUMENT_WEB for node in session.focused))
    entered = [describe(node) for node in session.focused]
    if entered != [("filler", named), ("document web", named)]:
        raise Failure(f"the focus goes {entered} on entering the pane after the lookup")


def placed(function, boundary, offset, start, end):
    """Whether a text query's answer lies where it should for the offset asked about."""
    if function == "get_text_before_offset":
        return end == offset if boundary == "CHAR" else end <= offset
    if function == "get_text_after_offset":
        return start >= offset
    return start <= offset <= end


def check_text_queries(session):
    """Every boundary at the start, middle and end of the field's text: each query answers
    with a range of the text, and the program answers the next one."""
    field = session.node("text", FIELD)
    Atspi.set_timeout(QUERY_TIMEOUT_MS, QUERY_TIMEOUT_MS)
    try:
        for text in QUERY_TEXTS:
            if not Atspi.EditableText.set_text_contents(field, text):
                raise Failure(f"the field does not take {text!r}")
            units = text.encode("utf-16-le")
            length = field.get_character_count()
            if length != len(units) // 2:
                raise Failure(f"the field counts {length} in {text!r}")
            # The text has one look: a screen reader reads the runs it is given.
            for offset in range(length):
                run = Atspi.Text.get_attribute_run(field, offset, False)
                if (run.start_offset, run.end_offset) != (0, length):
                    raise Failure(f"the attribute run at {offset} in {text!r} is "
                                  f"{run.start_offset}..{run.end_offset}")
            for function in QUERY_FUNCTIONS:
                for boundary in BOUNDARIES:
                    for offset in sorted({0, length // 2, length}):
                        row = f"{function}({offset}, {boundary}) in {text!r}"
                        try:
                            answer = getattr(Atspi.Text, function)(field, offset,
                                                                   getattr(Atspi.TextBoundaryType, boundary))
                            session.window.get_name()
                        except GLib.Error as error:
                            raise Hung(f"{row}: {error.message}") from error
                        start, end = answer.start_offset, answer.end_offset
                        expected = "" if start < 0 else units[2 * start:2 * end].decode("utf-16-le", "replace")
                        if answer.content != expected:
                            raise Failure(f"{row} gives {answer.content!r} for {start}..{end}")
                        # The range lies on its side of the offset asked about; the character
                        # before an offset ends there.
                        if answer.content and not placed(function, boundary, offset, start, end):
                            raise Failure(f"{row} gives {answer.content!r} from {start}..{end}")
    finally:
        Atspi.set_timeout(-1, -1)
    Atspi.EditableText.set_text_contents(field, "quorblentix")


def tab_stop(session):
    """Presses Tab and returns where the focus went. The focus reaches the pane, and then the
    engine moves it into the pane's page: that is one stop, the pane's, left once the page has
    the focus."""
    focus = session.press("Tab")
    role, name = describe(focus)
    if role == "document web" or (role == "filler" and name.startswith(PANE)):
        pump_until("focus in the pane's page", FOCUS_TIMEOUT,
                   lambda: any(node.get_role() == Atspi.Role.DOCUMENT_WEB for node in session.focused))
        return ("filler", PANE)
    return describe(focus)


def tab_stops(session, count):
    """Presses Tab count times and returns where the focus went."""
    return [tab_stop(session) for _ in range(count)]


# From 查看 round the window, and from the pane.
WALK_FROM_VIEW = TAB_WALK[2:] + TAB_WALK[1:2]
WALK_FROM_PANE = TAB_WALK[4:] + TAB_WALK[1:4]


def check_walk_from_view(session, when):
    # The click on 查看 left the focus there.
    walk = tab_stops(session, len(WALK_FROM_VIEW))
    if walk != WALK_FROM_VIEW:
        raise Failure(f"{when}, Tab from 查看 goes {walk}")


def check_later_lookups(session):
    # The first lookup's check left the focus in the pane.
    walk = tab_stops(session, len(WALK_FROM_PANE))
    if walk != WALK_FROM_PANE:
        raise Failure(f"after the 1st lookup, Tab from the pane goes {walk}")
    for number, account in enumerate(MORE_IDS, 2):
        announced = look_up(session, account)
        if announced != f"{PANE}：{account}":
            raise Failure(f"after lookup {number} the program announces {announced!r}")
        # A lookup that shows at once is not said to be on its way: its code is all it
        # announces. (A word said just before is read with the name the notice has by then.)
        pump_until(f"the code of {account!r} announced", LOOKUP_TIMEOUT,
                   lambda: f"{PANE}：{account}" in session.notices)
        if len(session.notices) != 1:
            raise Failure(f"lookup {number} announces {session.notices}")
        check_walk_from_view(session, f"after lookup {number}")
    announced = look_up(session, FAILING_ID)
    if not announced.startswith(FAILED):
        raise Failure(f"after a failed lookup the program announces {announced!r}")
    check_walk_from_view(session, "after a failed lookup")


def check_waiting_word(session):
    look_up(session, SLOW_ID)
    named = f"{PANE}：{SLOW_ID}"
    pump_until(f"the code of {SLOW_ID!r} announced", LOOKUP_TIMEOUT, lambda: named in session.notices)
    waiting = [notice for notice in session.notices if notice.startswith(WAITING)]
    if len(waiting) != 1 or SLOW_ID not in waiting[0] or session.notices.index(waiting[0]) > session.notices.index(named):
        raise Failure(f"a slow lookup announces {session.notices}")


def menu_items(item):
    menu = item.get_parent()
    return [menu.get_child_at_index(j).get_name() for j in range(menu.get_child_count())
            if menu.get_child_at_index(j).get_role() != Atspi.Role.SEPARATOR]


def check_keyboard_menu(session):
    look_up(session, LOOKUP_ID)
    # 查看 → field → pane
    if tab_stops(session, 2) != WALK_FROM_VIEW[:2]:
        raise Failure("Tab does not reach the pane")
    session.menus.clear()
    # The menu opens with its first item chosen, which gets the focus and is read out.
    item = session.press("shift+F10")
    if item.get_role() != Atspi.Role.MENU_ITEM or item.get_name() != CODE_MENU[0]:
        raise Failure(f"Shift+F10 in the pane puts the focus on {describe(item)}")
    pump_until("the pane's menu", FOCUS_TIMEOUT, lambda: session.menus)
    items = menu_items(item)
    if items != CODE_MENU:
        raise Failure(f"Shift+F10 in the pane offers {items}")
    # Back in the pane's page, which a screen reader can place and read.
    session.focused.clear()
    xdotool("key", "--clearmodifiers", "Escape")
    pump_until("the focus back in the pane's page after the menu", FOCUS_TIMEOUT,
               lambda: any(node.get_role() == Atspi.Role.DOCUMENT_WEB for node in session.focused))
    check_properties(session)
    walk = tab_stops(session, 2)
    if walk != WALK_FROM_VIEW[2:4]:
        raise Failure(f"after the menu, Tab from the pane goes {walk}")


def find_dialog(session, title=None):
    """The program's dialog that shows, the one with that title when one is given."""
    for i in range(session.app.get_child_count()):
        child = session.app.get_child_at_index(i)
        if child is not None and child.get_role() == Atspi.Role.DIALOG \
                and (title is None or child.get_name() == title) \
                and child.get_state_set().contains(Atspi.StateType.SHOWING):
            return child
    return None


def check_properties(session):
    """属性 by its letter, from the menu that Shift+F10 opens in the pane: what the code
    carries is there to read, and Escape goes back to the pane's page."""
    session.menus.clear()
    xdotool("key", "--clearmodifiers", "shift+F10")
    pump_until("the pane's menu", FOCUS_TIMEOUT, lambda: session.menus)
    session.focused.clear()
    xdotool("key", "--clearmodifiers", "o")
    dialog = pump_until("the 属性 dialog", FOCUS_TIMEOUT, lambda: find_dialog(session, "属性"))
    texts = [Atspi.Text.get_text(node, 0, -1) for _, node in nodes(dialog)
             if node.get_role() == Atspi.Role.TEXT]
    wanted = CODE_TEXT.format(LOOKUP_ID)
    if wanted not in texts:
        raise Failure(f"the 属性 dialog reads {texts}")
    session.focused.clear()
    xdotool("key", "--clearmodifiers", "Escape")
    pump_until("the 属性 dialog closed", FOCUS_TIMEOUT, lambda: not find_dialog(session, "属性"))
    # Where a window manager gives the focus back to the window: the server here has none.
    xdotool("windowfocus", "--sync", session.x_window)
    pump_until("the focus back in the pane's page after 属性", FOCUS_TIMEOUT,
               lambda: any(node.get_role() == Atspi.Role.DOCUMENT_WEB for node in session.focused))


def code_width(session, account):
    pane = session.find("filler", f"{PANE}：{account}")
    for _, node in nodes(pane) if pane else ():
        if node.get_role() == Atspi.Role.IMAGE and node.get_name() == f"{PANE}：{account}":
            return node.get_extents(Atspi.CoordType.SCREEN).width
    return None


def check_zoom(session):
    # The menu's check left the focus on 软件更新; round to the pane, on the first lookup's code.
    if tab_stops(session, 4)[-1] != ("filler", PANE):
        raise Failure("Tab does not reach the pane")
    normal = pump_until("the code's size", FOCUS_TIMEOUT, lambda: code_width(session, LOOKUP_ID))
    xdotool("key", "--clearmodifiers", "ctrl+plus")
    larger = pump_until("the code enlarged", FOCUS_TIMEOUT,
                        lambda: (width := code_width(session, LOOKUP_ID)) > normal and width)
    look_up(session, MORE_IDS[0])
    kept = pump_until("the next code's size", FOCUS_TIMEOUT, lambda: code_width(session, MORE_IDS[0]))
    if kept != larger:
        raise Failure(f"the next lookup shows the code {kept} wide, not {larger} as zoomed")
    tab_stops(session, 2)
    xdotool("key", "--clearmodifiers", "ctrl+0")
    pump_until("the code at its own size", FOCUS_TIMEOUT, lambda: code_width(session, MORE_IDS[0]) == normal)


def check_about_tab(session):
    # From the pane (where the zoom check left the focus) to the tab bar, and on to 关于.
    if tab_stops(session, 3)[-1] != TAB_WALK[0]:
        raise Failure("Tab from the pane does not reach the tab bar")
    xdotool("key", "--clearmodifiers", "Right")
    pump_until("the 关于 tab", FOCUS_TIMEOUT,
               lambda: (label := session.find("label", PUBLISHER_HOST))
               and label.get_state_set().contains(Atspi.StateType.SHOWING))
    walk = tab_stops(session, 4)
    expected = [("label", PUBLISHER_HOST), TAB_WALK[4], TAB_WALK[5], ("page tab list", "关于")]
    if walk != expected:
        raise Failure(f"on the 关于 tab, Tab goes {walk}")
    xdotool("key", "--clearmodifiers", "Left")


def focus_button(session, name):
    """Tab round the window until the focus is on the button. The window is active first: the
    focus that its activation moves comes before the first Tab's."""
    xdotool("windowfocus", "--sync", session.x_window)
    pump_until("the window active", FOCUS_TIMEOUT,
               lambda: session.window.get_state_set().contains(Atspi.StateType.ACTIVE))
    for _ in range(len(TAB_WALK) + 2):
        if tab_stop(session) == ("button", name):
            return
    raise Failure(f"Tab never reaches {name}")


def check_keys_press_buttons(session):
    """Each key in the table presses each focused button, as a click does; Enter in the field
    starts nothing."""
    for key in BUTTON_KEYS:
        # 查看: the lookup is announced, and only the one the key asked for.
        account = f"gh_key_{key.lower()}"
        focus_button(session, "查看")
        if describe(session.press("Tab")) != ("text", FIELD):
            raise Failure("Tab from 查看 does not reach the field")
        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "20", account)
        session.notices.clear()
        xdotool("key", "--clearmodifiers", "Return", "KP_Enter")
        if describe(session.press("shift+Tab")) != ("button", "查看"):
            raise Failure("Shift+Tab from the field does not reach 查看")
        xdotool("key", "--clearmodifiers", key)
        pump_until(f"announcement after {key} on 查看", LOOKUP_TIMEOUT, lambda: session.notices)
        if session.notices != [f"{PANE}：{account}"]:
            raise Failure(f"{key} on 查看 (after Enter in the field) announces {session.notices}")

        # 软件更新: the desktop's handler is started with the update link.
        before = len(session.launches())
        focus_button(session, "软件更新")
        xdotool("key", "--clearmodifiers", key)
        pump_until(f"the update link after {key} on 软件更新", FOCUS_TIMEOUT,
                   lambda: len(session.launches()) == before + 1)

        # 退出: the program ends, and is started again for what follows.
        focus_button(session, "退出")
        xdotool("key", "--clearmodifiers", key)
        pump_until(f"the program's end after {key} on 退出", START_TIMEOUT,
                   lambda: session.program.poll() is not None)
        if session.program.returncode != 0:
            raise Failure(f"{key} on 退出 ends the program with {session.program.returncode}")
        session.start_program()


class RefusingProxy:
    """Answers every request with 407, and notes what each carried."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", PROXY_PORT))
        self.requests = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with client:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = client.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                self.requests.append(head)
                client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                               b"Content-Length: 0\r\nConnection: close\r\n\r\n")

    def close(self):
        self.server.close()


def check_password_stays_private(session):
    """A bare listener on the bus while a password is typed: no event carries any of it, and
    neither does any query of the field."""
    session.stop_program()
    proxy = RefusingProxy()
    events = []
    listener = Atspi.EventListener.new(lambda event: events.append(
        (event.type, event.source, event.detail1, event.detail2, event.any_data)))
    kinds = ["object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
             "object:property-change", "object:text-attributes-changed", "object:children-changed",
             "object:state-changed", "object:active-descendant-changed", "object:announcement"]
    try:
        session.start_program(https_proxy=f"http://127.0.0.1:{PROXY_PORT}")
        focus_button(session, "查看")
        xdotool("key", "--clearmodifiers", "space")
        dialog = pump_until("the proxy's sign-in dialog", LOOKUP_TIMEOUT, lambda: find_dialog(session))
        if any(node.get_role() == Atspi.Role.LABEL and node.get_name().startswith(REFUSED) for _, node in nodes(dialog)
               if node.get_state_set().contains(Atspi.StateType.SHOWING)):
            raise Failure("the first sign-in says the password was wrong")
        # Tab from the user name: the move is announced, to a password field named by its label.
        for kind in kinds:
            listener.register(kind)
        field = session.press("Tab")
        if field.get_role() != Atspi.Role.PASSWORD_TEXT or field.get_name() != PASSWORD_FIELD:
            raise Failure(f"Tab in the dialog reaches {describe(field)}")
        xdotool("type", "--delay", "40", SECRET)
        for _ in range(3):
            xdotool("key", "--clearmodifiers", "Left")
        xdotool("key", "--clearmodifiers", "BackSpace", "shift+Home")
        # Keys are taken in order: once the focus has moved on, every key above was taken.
        session.focused.clear()
        xdotool("key", "--clearmodifiers", "shift+Tab")
        pump_until("the focus back on the user name", FOCUS_TIMEOUT,
                   lambda: (focus := session.last_focused()) and focus.get_role() == Atspi.Role.TEXT)
        # The queries a screen reader asks as the caret moves.
        answers = [Atspi.Text.get_text(field, 0, -1), field.get_character_count()]
        for boundary in BOUNDARIES:
            for offset in (0, 2, field.get_caret_offset()):
                answers.append(Atspi.Text.get_text_at_offset(field, offset,
                                                             getattr(Atspi.TextBoundaryType, boundary)).content)
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        for kind in kinds:
            listener.deregister(kind)
        leaks = [event for event in events
                 if isinstance(event[4], str) and event[4] and set(event[4]) & set(SECRET)]
        # Nor does the field tell of caret moves in its empty text: one that comes before the
        # focus, as Qt's does, has Orca take the field as reached and say nothing of it.
        changes = [event[:4] for event in events if event[1] == field and event[0].startswith(
            ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"))]
        if leaks or changes:
            raise Failure(f"typing a password sends {leaks or changes}")
        if any(isinstance(answer, str) and set(answer) & set(SECRET) for answer in answers):
            raise Failure(f"the password field answers {answers}")

        # Signing in with it: the proxy refuses, and the dialog says so.
        if session.press("Tab") != field:
            raise Failure("Tab from the user name does not reach the password again")
        xdotool("key", "--clearmodifiers", "Return")
        pump_until("the dialog saying the password was wrong", LOOKUP_TIMEOUT,
                   lambda: (again := find_dialog(session)) and any(
                       node.get_role() == Atspi.Role.LABEL and node.get_name().startswith(REFUSED) for _, node in nodes(again)))
        xdotool("key", "--clearmodifiers", "Escape")
        pump_until("no dialog after 取消", FOCUS_TIMEOUT, lambda: find_dialog(session) is None)
        if not any(b"Proxy-Authorization" in request for request in proxy.requests):
            raise Failure("the sign-in never reached the proxy")
    finally:
        proxy.close()
        session.stop_program()
        session.start_program()


def check_save_dialog(session):
    """The save dialog, opened from the pane's menu: the focus lands in its name field, which
    is named by its label, inside a dialog named by its title."""
    look_up(session, LOOKUP_ID)
    if tab_stops(session, 2) != WALK_FROM_VIEW[:2]:
        raise Failure("Tab does not reach the pane")
    session.press("shift+F10")
    session.focused.clear()
    started = time.monotonic()
    xdotool("key", "--clearmodifiers", "Return")

    def in_dialog():
        for node in reversed(session.focused):
            ancestor = node.get_parent()
            while ancestor is not None and ancestor.get_role() != Atspi.Role.APPLICATION:
                if ancestor.get_role() == Atspi.Role.DIALOG:
                    return node, ancestor
                ancestor = ancestor.get_parent()
        return None

    field, dialog = pump_until("the focus in the save dialog", LOOKUP_TIMEOUT, in_dialog)
    if describe(dialog) != ("dialog", SAVE_TITLE) or describe(field) != ("text", SAVE_FIELD):
        raise Failure(f"the save dialog {describe(dialog)} opens with the focus on {describe(field)}")
    # One language: none of its labels and buttons says anything in English.
    english = [describe(node) for _, node in nodes(dialog)
               if node.get_role() in (Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON)
               and re.search("[A-Za-z]{3,}", node.get_name())]
    if english:
        raise Failure(f"the save dialog says {english}")
    print(f"the save dialog's name field had the focus {time.monotonic() - started:.2f} s after Enter")
    xdotool("key", "--clearmodifiers", "Escape")
    pump_until("the save dialog gone after Escape", FOCUS_TIMEOUT, lambda: find_dialog(session) is None)


CHECKS = [
    ("every control's role and name", check_tree),
    ("Tab walk", check_tab_walk),
    ("text queries on the field", check_text_queries),
    ("QR image after a lookup", check_lookup),
    ("Tab walk after later lookups", check_later_lookups),
    ("pane's menu from the keyboard", check_keyboard_menu),
    ("zoom from the keyboard", check_zoom),
    ("the host on the 关于 tab", check_about_tab),
    ("a word while a slow lookup is on its way", check_waiting_word),
    ("the save dialog, from the keyboard", check_save_dialog),
    ("Space and Enter press a focused button", check_keys_press_buttons),
    ("a proxy password stays off the bus", check_password_stays_private),
]


def main():
    session = Session()
    failed = passed = 0
    try:
        session.start()
        for title, check in CHECKS:
            try:
                check(session)
                passed += 1
                print(f"PASS: {title}")
            except Failure as failure:
                failed += 1
                print(f"FAIL: {title}: {failure}")
                if isinstance(failure, Hung):
                    break
    except Failure as failure:
        print(f"FAIL: start: {failure}")
        return 1
    finally:
        session.stop()
    print(f"{passed} passed, {failed} failed, {len(CHECKS) - passed - failed} not run")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
