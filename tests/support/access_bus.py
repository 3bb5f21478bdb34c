#!/usr/bin/python3
# The accessibility-bus client of the tests that drive the real korvel program as a screen reader
# does: through AT-SPI's own calls (pyatspi over the bus, never Qt's in-process API). It is run
# by tests/desktop/access_bus_test.cpp inside a D-Bus session and an X server of the test's own,
# starts korvel itself (KORVEL_BINARY, with the test's HOME and arguments) and plays one case,
# named on the command line. Every check waits for what it asserts (the bus and the program are
# asynchronous), up to a deadline; a case that fails prints why and exits with status 1.
#
# Run by /usr/bin/python3: Debian's pyatspi (python3-pyatspi) and GObject introspection are
# installed for the system's Python, which another python3 on PATH may lack.
import json
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DEADLINE = 40.0  # seconds for any one wait
# Atspi 2.46 marks the interface getters deprecated; their replacements are not in every release.
warnings.simplefilter("ignore", DeprecationWarning)


class Failure(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait(what, probe, timeout=DEADLINE):
    """Polls `probe` until it answers something true; fails with `what` at the deadline."""
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        pump()
        try:
            got = probe()
            if got:
                return got
        except GLib.Error as e:  # a node that went away while it was read
            last_error = e
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what + (f" ({last_error})" if last_error else ""))


def role(node):
    return node.get_role_name()


def name(node):
    return node.get_name() or ""


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def walk(node, depth=0):
    yield node, depth
    for c in children(node):
        if c is not None:
            yield from walk(c, depth + 1)


def states(node):
    return node.get_state_set()


def showing(node):
    s = states(node)
    return s.contains(Atspi.StateType.SHOWING) or s.contains(Atspi.StateType.VISIBLE)


def find_all(root, role_name=None, node_name=None, pred=None):
    out = []
    for n, _ in walk(root):
        if role_name is not None and role(n) != role_name:
            continue
        if node_name is not None and name(n) != node_name:
            continue
        if pred is not None and not pred(n):
            continue
        out.append(n)
    return out


def first(root, role_name=None, node_name=None, pred=None):
    found = find_all(root, role_name, node_name, pred)
    return found[0] if found else None


def node(root, role_name=None, node_name=None, pred=None):
    """Waits for the first node of the role and name under `root`."""
    return wait(f"a {role_name or 'node'} '{node_name or ''}'",
                lambda: first(root, role_name, node_name, pred))


def window(app, title):
    return wait(f"the window '{title}'",
                lambda: next((w for w in children(app) if name(w) == title and showing(w)), None))


def actions(n):
    a = n.get_action_iface()
    if a is None:
        return []
    return [a.get_action_name(i) for i in range(a.get_n_actions())]


def act(n, action):
    """Runs the named action (case-insensitive) of the node, as a screen reader does."""
    a = n.get_action_iface()
    names = [x.lower() for x in actions(n)]
    if a is None or action.lower() not in names:
        raise Failure(f"{role(n)} '{name(n)}' offers no {action} (it offers {actions(n)})")
    a.do_action(names.index(action.lower()))


def press(n):
    act(n, "Press")


def text_of(n):
    t = n.get_text_iface()
    return t.get_text(0, t.get_character_count()) if t else None


def set_text(n, value):
    e = n.get_editable_text_iface()
    if e is None:
        raise Failure(f"{role(n)} '{name(n)}' has no editable-text interface")
    if not e.set_text_contents(value):
        raise Failure(f"{role(n)} '{name(n)}' refused the text")


def value_of(n):
    v = n.get_value_iface()
    if v is None:
        raise Failure(f"{role(n)} '{name(n)}' has no value interface")
    return v.get_current_value()


def extents(n):
    r = n.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    return r.x, r.y, r.width, r.height


def enabled(n):
    return states(n).contains(Atspi.StateType.ENABLED)


def focused(n):
    return states(n).contains(Atspi.StateType.FOCUSED)


class Events:
    """Collects events of the given kinds (e.g. object:text-changed:insert) while waits pump."""

    def __init__(self, *kinds):
        self.seen = []
        self._listener = Atspi.EventListener.new(self._got)
        for k in kinds:
            self._listener.register(k)

    def _got(self, event):
        self.seen.append((event.type, event.detail1, event.any_data, event.source))

    def clear(self):
        self.seen = []


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


class Program:
    """The korvel program under test: started with the test's environment, killed at the end."""

    def __init__(self, *args):
        self.args = list(args)
        env = dict(os.environ)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        self.log = open(os.path.join(env.get("HOME", "/tmp"), "korvel-stderr.txt"), "wb")
        self.proc = subprocess.Popen([env["KORVEL_BINARY"], *args], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.app = wait("korvel on the accessibility bus", self._find)

    def _find(self):
        if self.proc.poll() is not None:
            raise Failure(f"korvel ended with status {self.proc.returncode}")
        desktop = Atspi.get_desktop(0)
        for a in children(desktop):
            if a is not None and a.get_process_id() == self.proc.pid:
                return a
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def dump(root, out=sys.stdout):
    for n, depth in walk(root):
        ifaces = ",".join(n.get_interfaces())
        value = ""
        if n.get_value_iface() is not None:
            value = f" value={value_of(n)}"
        text = text_of(n)
        print(f"{'  ' * depth}{role(n)} '{name(n)}' text={text!r}{value} [{ifaces}] "
              f"{extents(n)} {actions(n)}", file=out)


CASES = {}


def case(f):
    CASES[f.__name__] = f
    return f


def menu(program, title, entry):
    """Opens the main window's menu `title` and presses its item `entry`, both by their actions."""
    main = window(program.app, "Korvel")
    bar = node(main, "menu bar")
    press(node(bar, "menu item", title))
    press(node(program.app, "menu item", entry, showing))


def preferences(program, page="General"):
    """Opens Preferences on `page` (the window is titled by its page)."""
    menu(program, "Tools", "Options…")
    prefs = wait("the Preferences window", lambda: next(
        (w for w in children(program.app) if showing(w) and first(w, "push button", "Apply")),
        None))
    if name(prefs) != page:
        press(node(prefs, None, page, lambda n: "press" in [a.lower() for a in actions(n)]))
        wait(f"the page {page}", lambda: name(prefs) == page)
    return prefs


def entry(root, placeholder):
    """The text entry named by its placeholder (an entry is named so while it shows it)."""
    return node(root, "text", placeholder, lambda n: n.get_editable_text_iface() is not None)


def entry_after(root, label, kinds=("text", "password text")):
    """The first text entry after the shown node named `label`, in reading order (a field's
    caption, title or check box comes before it)."""
    def probe():
        seen = False
        for n, _ in walk(root):
            if not seen:
                seen = name(n) == label and showing(n)
            elif role(n) in kinds and n.get_text_iface() is not None and showing(n):
                return n
        return None
    return wait(f"the entry after '{label}'", probe)


AUTO_SOURCE = "Auto-set a volume as source when its name matches\u2026"


def card_names_field(prefs):
    """General's card-names field, after its check box."""
    return entry_after(prefs, AUTO_SOURCE)


@case
def card_names(program):
    prefs = preferences(program)
    field = card_names_field(prefs)
    apply = node(prefs, "push button", "Apply")
    if enabled(apply):
        raise Failure("Apply is enabled before any change")
    events = Events("object:text-changed:insert")
    set_text(field, "CARD_A;CARD_B")
    # As a user's edit: the owner hears it, so Apply is enabled; the text is the value.
    wait("Apply enabled after the field was set", lambda: enabled(apply))
    wait("the field's text", lambda: text_of(field) == "CARD_A;CARD_B")
    wait("a text-changed event for the set text",
         lambda: any(e[2] == "CARD_A;CARD_B" for e in events.seen))
    # The selection selects what it says.
    t = field.get_text_iface()
    if not t.set_selection(0, 0, 6):
        raise Failure("set_selection refused")
    wait("the selection 0..6", lambda: t.get_n_selections() == 1
         and (t.get_selection(0).start_offset, t.get_selection(0).end_offset) == (0, 6))
    t.remove_selection(0)
    wait("no selection", lambda: t.get_n_selections() == 0)
    if not t.add_selection(7, 13):
        raise Failure("add_selection refused")
    wait("the added selection 7..13", lambda: t.get_n_selections() == 1
         and (t.get_selection(0).start_offset, t.get_selection(0).end_offset) == (7, 13))
    # Insert and delete, as edits.
    e = field.get_editable_text_iface()
    e.insert_text(0, "X", 1)
    wait("the inserted text", lambda: text_of(field) == "XCARD_A;CARD_B")
    e.delete_text(0, 1)
    wait("the deleted text", lambda: text_of(field) == "CARD_A;CARD_B")
    attrs = t.get_attribute_run(0, False)
    if not attrs or "family-name" not in attrs[0]:
        raise Failure(f"no text attributes: {attrs}")


def folder(program):
    return program.args[program.args.index("--open") + 1]


def ratings(root):
    return wait("the rating sliders", lambda: find_all(root, "slider", "Rating", showing))


@case
def rated_cell(program):
    main = window(program.app, "Korvel")
    stars = ratings(main)[0]
    if value_of(stars) != 0:
        raise Failure(f"an unrated cell reads {value_of(stars)}")
    v = stars.get_value_iface()
    if (v.get_minimum_value(), v.get_maximum_value(), v.get_minimum_increment()) != (0, 5, 1):
        raise Failure("the rating's range is not 0 to 5 in steps of 1")
    act(stars, "Increase")
    wait("the rating 1", lambda: value_of(stars) == 1)
    act(stars, "Increase")
    act(stars, "Increase")
    wait("the rating 3", lambda: value_of(stars) == 3)
    act(stars, "Decrease")
    wait("the rating 2", lambda: value_of(stars) == 2)
    # The rating is the photo's: its sidecar holds it.
    wait("a sidecar with the rating 2", lambda: any(
        'Rating="2"' in open(os.path.join(folder(program), f), errors="replace").read()
        or "<xmp:Rating>2<" in open(os.path.join(folder(program), f), errors="replace").read()
        for f in os.listdir(folder(program)) if f.lower().endswith(".xmp")))


def click(n):
    """A pointer click at the middle of the node's extents, as a user's."""
    x, y, w, h = extents(n)
    xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")


def loupe(program, file_name):
    """Selects the file's cell with a click and opens the loupe on it."""
    main = window(program.app, "Korvel")
    click(node(main, "label", file_name))
    press(node(main, "push button", "Loupe"))
    return window(program.app, file_name)


def field_after(root, caption):
    """The metadata form's text entry that follows its caption."""
    def probe():
        label = first(root, "label", caption, showing)
        if label is None:
            return None
        siblings = children(label.get_parent())
        after = siblings[label.get_index_in_parent() + 1:]
        return next((n for n in after if role(n) == "text"), None)
    return wait(f"the field after '{caption}'", probe)


def metadata_tab(program, file_name):
    view = loupe(program, file_name)
    press(node(view, "page tab", "Metadata"))
    return view


def sidecar_holds(program, stem, text):
    path = os.path.join(folder(program), stem + ".xmp")
    return os.path.exists(path) and text in open(path, errors="replace").read()


@case
def save_menu(program):
    view = metadata_tab(program, "red.jpg")
    description = field_after(view, "Description/caption")
    set_text(description, "Take one, from the bus")
    wait("the unsaved change", lambda: first(view, "label", "1 unsaved change", showing))
    press(node(view, "push button", "More save options"))
    entry = node(view, "push button", "Save to all selected", showing)
    save = node(entry.get_parent(), "push button", "Save", showing)
    press(save)
    wait("the sidecar written by ExifTool", lambda: sidecar_holds(
        program, "red", "Take one, from the bus"))
    wait("no unsaved change", lambda: first(view, "label", "1 unsaved change", showing) is None)
    # The menu stays open: its entries are still shown, and a second action saves again.
    time.sleep(0.5)  # not a synchronisation: a close would have had time to land
    if not showing(save) or first(view, "push button", "Save to all selected", showing) is None:
        raise Failure("the save menu closed")


def settled_extents(n, still=0.3):
    """The node's extents once they have stayed the same for `still` seconds: a window still
    being mapped or a form still filling in its rows moves its entries."""
    seen = {"at": extents(n), "since": time.monotonic()}

    def probe():
        now = extents(n)
        if now != seen["at"]:
            seen["at"], seen["since"] = now, time.monotonic()
            return None
        return now if time.monotonic() - seen["since"] >= still else None
    return wait("the extents of a node to stand still", probe)


def click_until(n, what, done):
    """Clicks at the middle of the node's settled extents and waits for `done()`. The click is
    made again only where the node has moved since the click before (the layout changed under
    it), never a second time at the same place: a click at the right place that does not do it
    fails."""
    end = time.monotonic() + DEADLINE
    while True:
        at = settled_extents(n)
        x, y, w, h = at
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

        def probe():
            return "done" if done() else ("moved" if extents(n) != at else None)
        got = wait(what, probe, timeout=max(1.0, end - time.monotonic()))
        if got == "done":
            return


def click_to_focus(n, what):
    """Clicks the node (as click_until) and waits for it to have the focus."""
    click_until(n, what, lambda: focused(n))


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


@case
def extents_where_drawn(program):
    """A click at the middle of a text entry's extents focuses that entry, with the form at its
    top and scrolled."""
    view = metadata_tab(program, "red.jpg")
    for caption in ("Description/caption", "Headline", "IPTC scene"):
        click_to_focus(field_after(view, caption),
                       f"the field after '{caption}' focused by a click at its extents")
    # Its characters are where they are drawn too: inside the entry.
    field = field_after(view, "Description/caption")
    click_to_focus(field, "the Description field focused")
    xdotool("type", "--delay", "30", "Abc")
    wait("the typed text", lambda: text_of(field) == "Abc")
    t = field.get_text_iface()
    for i in range(3):
        r = t.get_character_extents(i, Atspi.CoordType.SCREEN)
        if r.width <= 0 or not inside((r.x, r.y, r.width, r.height), extents(field)):
            raise Failure(f"character {i} at {(r.x, r.y, r.width, r.height)}, outside its "
                          f"entry at {extents(field)}")
    form = field_after(view, "Description/caption").get_parent()
    bar = node(form, "scroll bar", pred=lambda n: n.get_value_iface() is not None)
    bottom = bar.get_value_iface().get_maximum_value()
    bar.get_value_iface().set_current_value(bottom)
    wait("the form scrolled to its end", lambda: value_of(bar) == bottom and bottom > 0)
    shown = [n for n in find_all(form, "text", pred=showing)
             if inside(extents(n), extents(form))]
    if not shown:
        raise Failure("no entry inside the scrolled form")
    for field in shown[:3]:
        click_to_focus(field, f"the entry at {extents(field)} focused by a click there")


@case
def typing_is_echoed(program):
    prefs = preferences(program)
    field = card_names_field(prefs)
    # The field tells the text it holds (the setting's value), not its placeholder.
    held = text_of(field)
    if held in ("", "EOS_DIGITAL;UNTITLED"):
        raise Failure(f"the field tells {held!r}, not the text it holds")
    click_to_focus(field, "the focused field")
    events = Events("object:text-changed:insert")
    xdotool("type", "--delay", "50", "Qz")
    wait("each typed letter told", lambda: [e[2] for e in events.seen][-2:] == ["Q", "z"])
    wait("the typed text", lambda: "Qz" in text_of(field))


@case
def licences_search(program):
    menu(program, "Help", "About Korvel")
    about = window(program.app, "About Korvel")
    press(node(about, "push button", "Licences…"))
    licences = window(program.app, "Licences")
    search = entry(licences, "Search components and licences")
    rows = lambda: find_all(licences, "list item", pred=showing)
    everything = len(wait("the licence rows", rows))
    set_text(search, "zlib")
    wait("the list filtered to the matches", lambda: 0 < len(rows()) < everything
         and all("zlib" in (name(r) + " " + text_of_row(r)).lower() for r in rows()))
    set_text(search, "no component is called this")
    wait("\"Nothing matches.\"", lambda: first(licences, "label", "Nothing matches.", showing))
    search.get_editable_text_iface().delete_text(0, -1)
    wait("every row again", lambda: len(rows()) == everything)


def text_of_row(row):
    return " ".join(name(n) for n, _ in walk(row))


class Keyring:
    """gnome-keyring-daemon on this D-Bus session, its login keyring unlocked: the secret store
    the account sheet's Save writes to."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(b"test-password")
        self.proc.stdin.close()
        wait("the secret service on the bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
             "string:org.freedesktop.secrets"], capture_output=True).returncode == 0)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


@case
def account_sheet(program):
    keyring = Keyring()
    try:
        prefs = preferences(program, "Cloud")
        press(node(prefs, "push button", "Add…"))
        save = node(prefs, "push button", "Save", showing)
        if enabled(save):
            raise Failure("Save is enabled on an empty sheet")
        set_text(entry_after(prefs, "Address"), "https://127.0.0.1:9000")
        set_text(entry(prefs, "Bucket name"), "korvel-set")
        set_text(entry(prefs, "Optional name"), "Set drive")
        fields = [n for n in find_all(prefs, pred=showing) if n.get_editable_text_iface()]
        key_id = next(n for n in fields if role(n) == "text" and text_of(n) == ""
                      and name(n) not in ("https://", "Bucket name", "Optional path",
                                          "Optional name"))
        set_text(key_id, "AKIA-BUS-TEST")
        secret = next(n for n in fields if role(n) == "password text")
        set_text(secret, "hunter2-secret")
        wait("Save enabled by the filled fields", lambda: enabled(save))
        told = text_of(secret)
        if "hunter2" in told or len(told) != len("hunter2-secret"):
            raise Failure(f"the secret field tells {told!r}, not its masked characters")
        press(save)
        wait("the account's row", lambda: first(prefs, None, "Set drive", showing))
        wait("the sheet closed", lambda: first(prefs, "push button", "Save", showing) is None)
    finally:
        keyring.stop()


@case
def tab_reaches_fields(program):
    prefs = preferences(program)
    field = card_names_field(prefs)
    xdotool("search", "--sync", "--name", "^General$", "windowfocus", "--sync")
    for _ in range(12):
        xdotool("key", "Tab")
        try:
            wait("a focused entry", lambda: focused(field), timeout=1.0)
            return
        except Failure:
            pass
    raise Failure("Tab never reached the card-names field")


def states_of(n):
    return sorted(Atspi.StateType(int(v)).value_nick for v in states(n).get_states())


def heard_disabled_with(n, text, what):
    """Fails unless the entry tells `text` (or a text that `text` accepts) through its text
    interface, is not enabled, offers no editing, and is not named by a placeholder the window
    does not show."""
    wait(f"{what} disabled", lambda: not enabled(n) and not states(n).contains(
        Atspi.StateType.SENSITIVE))
    accepts = text if callable(text) else (lambda told: told == text)
    wait(f"{what} telling its text", lambda: text_of(n) is not None and accepts(text_of(n)))
    held = text_of(n)
    e = n.get_editable_text_iface()
    if e is not None:
        e.set_text_contents("set over the bus")  # answered once the input has had it
        if text_of(n) != held:
            raise Failure(f"{what} is disabled and took an edit: {text_of(n)!r}")
    if states(n).contains(Atspi.StateType.READ_ONLY):
        raise Failure(f"{what} is told read-only, not disabled: {states_of(n)}")
    if name(n) != "":
        raise Failure(f"{what} holds text and is named {name(n)!r}")


@case
def disabled_field_read(program):
    """Preferences > General with "Auto-set…" unticked: the card-names field tells the names it
    shows, greyed."""
    prefs = preferences(program)
    field = card_names_field(prefs)
    set_text(field, "K_A;K_B")
    wait("the names typed", lambda: text_of(field) == "K_A;K_B")
    box = node(prefs, "check box", AUTO_SOURCE)
    press(box)
    wait("the check box unticked", lambda: not states(box).contains(Atspi.StateType.CHECKED))
    heard_disabled_with(card_names_field(prefs), "K_A;K_B", "the card-names field")
    # Emptied, the field shows its placeholder, and is named by it.
    press(box)
    field = card_names_field(prefs)
    wait("the field enabled again", lambda: enabled(field))
    set_text(field, "")
    wait("the field named by the placeholder it shows",
         lambda: name(card_names_field(prefs)) == "EOS_DIGITAL;UNTITLED")


def ingest_window(program):
    menu(program, "File", "Ingest\u2026")
    return window(program.app, "Ingest")


def folder_source_settings(args):
    """Before korvel starts: settings of its own in which the Ingest window's source is the
    opened folder (the last folder source, in folder mode)."""
    config = os.path.join(os.environ["HOME"], "korvel-config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "settings.json"), "w") as f:
        json.dump({"ingest": {"source_mode": "Folders",
                              "last_folder_source": args[args.index("--open") + 1]}}, f)
    os.environ["KORVEL_CONFIG_DIR"] = config


BEFORE = {}  # what a case prepares before korvel starts, by the case's name


@case
def disabled_template_fields(program):
    """The Ingest window's folders sheet: with renaming off the Rename-as and counter fields, and
    with "Into the destination folder" picked the folder template field, tell their texts."""
    ingest = ingest_window(program)
    press(node(ingest, "push button", "Photos template"))
    rename_box = node(ingest, "check box", "Rename photos as", showing)
    if states(rename_box).contains(Atspi.StateType.CHECKED):
        raise Failure("renaming is on in a new template")
    name_field = entry_after(ingest, "Rename photos as")
    counter = entry_after(ingest, "Counter:")
    # A new template's: a name with its counter, a counter of digits.
    heard_disabled_with(name_field, lambda told: "{counter}" in told, "the Rename-as field")
    heard_disabled_with(counter, lambda told: told.isdigit(), "the counter field")
    folder_field = entry_after(ingest, "Folder template")
    held = text_of(folder_field)
    if not held or not enabled(folder_field):
        raise Failure(f"the folder template field is {held!r}, enabled {enabled(folder_field)}")
    press(node(ingest, "combo box", "Into folder with name", showing))
    # The drop-down's rows take a pointer click only.
    click_until(node(ingest, "label", "Into the destination folder",
                     lambda n: showing(n) and role(n.get_parent()) != "combo box"),
                "the choice made", lambda: first(ingest, "combo box", "Into the destination folder"))
    heard_disabled_with(entry_after(ingest, "Folder template"), held, "the folder template field")


BEFORE["disabled_template_fields"] = folder_source_settings


@case
def read_only_sidecar(program):
    """A photo whose sidecar is on a read-only folder: the Metadata tab's fields tell the caption,
    its writer and the headline they show."""
    view = metadata_tab(program, "red.jpg")
    for caption, text in (("Description/caption", "Pier at dawn"),
                          ("Description writers", "Ana Ruiz"), ("Headline", "Harbour wall")):
        heard_disabled_with(field_after(view, caption), text, f"the field after '{caption}'")


def secret_field(prefs):
    return node(prefs, "password text", pred=showing)


@case
def secret_placeholder(program):
    """The account sheet's secret field is named by its placeholder: the provider's secret
    placeholder for a new account, nothing once filled, "Unchanged" while an account is edited."""
    keyring = Keyring()
    try:
        prefs = preferences(program, "Cloud")
        # Backblaze B2: its secret's placeholder ("Secret " and the lower-cased label) is not
        # its title ("Application key"). A provider row takes a pointer click only.
        b2 = node(prefs, "page tab", "Backblaze B2", showing)
        click_until(b2, "Backblaze B2 selected",
                    lambda: states(b2).contains(Atspi.StateType.SELECTED))
        press(node(prefs, "push button", "Add\u2026"))
        save = node(prefs, "push button", "Save", showing)
        node(prefs, "label", "Application key", showing)
        wait("the secret field named 'Secret application key'",
             lambda: name(secret_field(prefs)) == "Secret application key")
        set_text(entry_after(prefs, "Address"), "https://127.0.0.1:9000")
        set_text(entry(prefs, "Bucket name"), "korvel-set")
        set_text(entry(prefs, "Optional name"), "Set drive")
        key_id = next(n for n in find_all(prefs, "text", pred=showing)
                      if n.get_editable_text_iface() and text_of(n) == ""
                      and name(n) not in ("Optional path",))
        set_text(key_id, "AKIA-BUS-TEST")
        set_text(secret_field(prefs), "hunter2-secret")
        wait("a filled secret field named by nothing",
             lambda: name(secret_field(prefs)) == "")
        wait("Save enabled", lambda: enabled(save))
        press(save)
        row = wait("the account's row", lambda: first(prefs, "list item", "Set drive", showing))
        wait("the sheet closed", lambda: first(prefs, "push button", "Save", showing) is None)
        edit = node(prefs, "push button", "Edit\u2026")
        click_until(row, "Edit… enabled by the selected row", lambda: enabled(edit))
        press(edit)
        wait("the secret field named 'Unchanged'",
             lambda: name(secret_field(prefs)) == "Unchanged")
    finally:
        keyring.stop()


def focused_in(root):
    return first(root, pred=lambda n: focused(n) and showing(n))


def tab(what, probe, back=False):
    """Presses Tab (Shift+Tab) and waits for `probe` to hold."""
    xdotool("key", "shift+Tab" if back else "Tab")
    return wait(what, probe)


class Focus:
    """Follows the focus as a screen reader does: by the focus events (a button's own state does
    not tell it)."""

    def __init__(self):
        self.events = Events("object:state-changed:focused")

    def gained(self):
        """The controls that gained the focus, in order (a window's own focus is not a stop)."""
        return [e[3] for e in self.events.seen
                if e[1] == 1 and role(e[3]) not in ("frame", "window", "dialog")]

    def step(self, what, back=False):
        """Presses Tab (Shift+Tab) and answers the node that gained the focus by it."""
        count = len(self.gained())
        xdotool("key", "shift+Tab" if back else "Tab")
        return wait(what, lambda: self.gained()[-1] if len(self.gained()) > count else None)


def label_of(n):
    return f"{role(n)} '{name(n)}'"


@case
def tab_goes_round(program):
    """Tab goes round Preferences: after OK it comes back to the first tab stop, also once the
    window was closed with OK and opened again."""
    prefs = preferences(program)
    focus = Focus()
    xdotool("search", "--sync", "--name", "^General$", "windowfocus", "--sync")
    stops = []
    while not stops or label_of(stops[-1]) != "push button 'OK'":
        if len(stops) > 60:
            raise Failure(f"Tab never reached OK: {[label_of(n) for n in stops]}")
        now = focus.step(f"the focus moved by Tab from {[label_of(n) for n in stops[-1:]]}")
        if any(now == n for n in stops):
            raise Failure(f"Tab came round before OK: {[label_of(n) for n in stops + [now]]}")
        stops.append(now)
    if len(stops) < 3:
        raise Failure(f"Tab stops: {[label_of(n) for n in stops]}")
    head, ok = stops[0], stops[-1]
    now = focus.step("the focus moved by Tab after OK")
    if now != head:
        raise Failure(f"Tab after OK went to {label_of(now)}, not to {label_of(head)}")
    if focus.step("the focus moved by Shift+Tab", back=True) != ok:
        raise Failure("Shift+Tab from the first stop did not go back to OK")
    press(ok)
    wait("the Preferences window closed", lambda: not showing(prefs))
    prefs = preferences(program)
    xdotool("search", "--sync", "--name", "^General$", "windowfocus", "--sync")
    # Opened again, the focus is where it was left (OK): Tab goes on from there.
    xdotool("key", "Tab")
    wait(f"Tab in the window opened again at {label_of(head)}",
         lambda: focus.gained() and label_of(focus.gained()[-1]) == label_of(head))


@case
def tab_leaves_description(program):
    """Tab moves out of the loupe's multi-line Description field, and Shift+Tab back into it,
    with no tab character typed."""
    view = metadata_tab(program, "red.jpg")
    description = field_after(view, "Description/caption")
    click_to_focus(description, "the Description field focused")
    held = text_of(description)
    tab("the focus out of the Description field by Tab",
        lambda: not focused(description) and focused_in(view) is not None)
    tab("the Description field focused again by Shift+Tab", lambda: focused(description),
        back=True)
    tab("the focus out of the Description field by Tab again",
        lambda: not focused(description) and focused_in(view) is not None)
    if text_of(description) != held or "\t" in text_of(description):
        raise Failure(f"the Tabs typed into the field: {text_of(description)!r}")
    if first(view, "label", "1 unsaved change", showing):
        raise Failure("the Tabs made an unsaved change")


@case
def typed_over_selection(program):
    """A letter typed over the selected text, the same as the selection's first, is told as the
    selection removed and the letter inserted."""
    prefs = preferences(program)
    field = card_names_field(prefs)
    held = text_of(field)
    click_to_focus(field, "the focused field")
    t = field.get_text_iface()
    if not t.set_selection(0, 0, len(held)):
        raise Failure("set_selection refused")
    wait("all selected", lambda: t.get_n_selections() == 1
         and (t.get_selection(0).start_offset, t.get_selection(0).end_offset) == (0, len(held)))
    events = Events("object:text-changed:insert", "object:text-changed:delete")
    xdotool("type", held[0])
    wait("the typed letter", lambda: text_of(field) == held[0])
    want = [("object:text-changed:delete", 0, held), ("object:text-changed:insert", 0, held[0])]
    wait(f"the events {want}", lambda: [e[:3] for e in events.seen[:2]] == want)


@case
def select_all_told(program):
    """Ctrl+A with the cursor at the end of the text is told as a selection change."""
    prefs = preferences(program)
    field = card_names_field(prefs)
    click_to_focus(field, "the focused field")
    xdotool("key", "End")
    t = field.get_text_iface()
    wait("the cursor at the end", lambda: t.get_caret_offset() == t.get_character_count())
    events = Events("object:text-selection-changed")
    xdotool("key", "ctrl+a")
    wait("everything selected", lambda: t.get_n_selections() == 1
         and t.get_selection(0).end_offset - t.get_selection(0).start_offset
         == t.get_character_count())
    wait("a selection-changed event", lambda: len(events.seen) > 0)


def main():
    which = sys.argv[1]
    args = sys.argv[2:]
    Atspi.init()
    if which == "dump":
        program = Program(*args)
        try:
            time.sleep(float(os.environ.get("DUMP_AFTER", "3")))
            for w in children(program.app):
                dump(w)
        finally:
            program.stop()
        return 0
    if which in BEFORE:
        BEFORE[which](args)
    program = Program(*args)
    try:
        CASES[which](program)
    except Failure as e:
        print(f"FAILED {which}: {e}", flush=True)
        return 1
    finally:
        program.stop()
    print(f"PASSED {which}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
