#!/usr/bin/env python3
"""Reads the app through the desktop's accessibility bus (AT-SPI), as a screen reader does.

Run inside a private D-Bus session (CTest runs it under dbus-run-session):
    atspi_screens.py APP DEMO_SERVER

It starts its own X server (Xvfb), turns the screen reader flag of the session on (what a screen
reader does when it starts, so the app connects to the accessibility bus), starts the demo
server, and starts the real app twice: signed out, it reads the login screen; with a signed-in
user stored, it reads the home screen. Every control must be there with its role, its Spanish
name and its state; no control that can take the focus may be nameless.

It also does what a screen reader does beyond reading names: it listens for focus, state,
text and children events for the whole run, asks every text field for the character, word,
line and sentence at, before and after its start, middle and end, chooses a customer and
switches between every pair of tabs, and follows the focus into the document viewer and back,
by keyboard alone (keys go in through the bus's device events, as a screen reader's do). The app
must stay alive, answer each query within a second, and have the focus where the user is.
"""

import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

APP_NAME = "lumar_modulo_contratos"
# The splash screen shows for 4 s before the first screen; the bus adds its own delays.
SCREEN_TIMEOUT = 40
# What a screen reader waits for an answer: a query that takes longer has failed.
QUERY_SECONDS = 1.0
# The screen reader's events, from the first app start to the last.
LISTENED_EVENTS = ("focus:", "object:state-changed", "object:text-changed", "object:children-changed")
BOUNDARIES = (("char", pyatspi.TEXT_BOUNDARY_CHAR), ("word", pyatspi.TEXT_BOUNDARY_WORD_START),
              ("sentence", pyatspi.TEXT_BOUNDARY_SENTENCE_START), ("line", pyatspi.TEXT_BOUNDARY_LINE_START))
KEY_RETURN, KEY_ESCAPE, KEY_TAB, KEY_DOWN, KEY_SPACE = 0xff0d, 0xff1b, 0xff09, 0xff54, 0x20
# A modifier is held by its key code (X's standard keyboard map): the bus takes key codes for
# presses and releases, key symbols only for a whole stroke.
KEYCODE_SHIFT = 50


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def start_x_server(folder):
    """Xvfb on a free display; returns (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    return server, ":" + number


def turn_screen_reader_on(display):
    """Sets org.a11y.Status.ScreenReaderEnabled on the session bus, starting the bus launcher.

    The bus's services (its registry sends the keys) start with the X display in their
    environment."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", ({"DISPLAY": display},)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def start_demo_server(demo_server, folder):
    port_file = os.path.join(folder, "port")
    server = subprocess.Popen([demo_server, "--port", "0", "--port-file", port_file],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(port_file) and open(port_file).read().strip():
            return server, open(port_file).read().strip()
        time.sleep(0.1)
    server.kill()
    fail("the demo server did not start")


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == APP_NAME:
            return app
    return None


def nodes(root):
    """Every accessible below root: (role name, name, state set)."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            found.append((node.getRoleName(), node.name or "", node.getState()))
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except GLib.Error:
            continue  # a node that went away while it was read
    return found


class App:
    """The app started for one part of the run; ended when the part ends."""

    def __init__(self, app_binary, environment):
        self.process = subprocess.Popen([app_binary], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.accessible = None

    def check_alive(self, doing):
        if self.process.poll() is not None:
            fail("the app ended (exit status %s) while %s: %s"
                 % (self.process.returncode, doing, self.process.stderr.read().decode(errors="replace")[-2000:]))

    def wait_for(self, role, name, doing, timeout=SCREEN_TIMEOUT, states=()):
        """Waits until a showing node with this role and name (and states) is on the bus."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive(doing)
            if self.accessible is None:
                self.accessible = find_app()
            if self.accessible is not None:
                node = find_node(self.accessible, role, name, states)
                if node is not None:
                    return node
            pump(0.2)
        fail("%s: no %s named %r within %d s" % (doing, role, name, timeout))

    def read(self, expected_name):
        self.wait_for(None, expected_name, "starting")
        pump(0.5)  # the rest of the screen's controls complete
        return nodes(self.accessible)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Listener:
    """A screen reader's event listeners, registered for the whole run."""

    def __init__(self):
        self.focus_events = []
        self.count = 0
        for kind in LISTENED_EVENTS:
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        self.count += 1
        if event.type.startswith("focus") or (event.type == "object:state-changed:focused" and event.detail1):
            try:
                self.focus_events.append((event.source.getRoleName(), event.source.name or ""))
            except GLib.Error:
                pass  # a node that went away in the meantime


def pump(seconds):
    """Lets the events in while time passes."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def find_node(root, role, name, states=()):
    """The first showing node below root with this role (None: any) and name."""
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            state_set = node.getState()
            if ((role is None or node.getRoleName() == role) and (node.name or "") == name
                    and state_set.contains(pyatspi.STATE_SHOWING) and all(state_set.contains(s) for s in states)):
                return node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except GLib.Error:
            continue
    return None


def focused_node(root):
    """(role, name) of the showing node that has the focus, or None. Qt Quick marks the focus
    scopes that hold the focused control as focused too: the deepest focused node counts."""
    found, found_depth = None, -1
    stack = [(root, 0)]
    while stack:
        node, depth = stack.pop()
        try:
            states = node.getState()
            if (node is not root and depth > found_depth and states.contains(pyatspi.STATE_FOCUSED)
                    and states.contains(pyatspi.STATE_SHOWING)):
                found, found_depth = (node.getRoleName(), node.name or ""), depth
            stack.extend((node.getChildAtIndex(i), depth + 1) for i in range(node.childCount))
        except GLib.Error:
            continue
    return found


def showing(states):
    return states.contains(pyatspi.STATE_SHOWING)


def expect_control(found, role, name, screen, present=(), absent=()):
    matches = [states for role_name, node_name, states in found if role_name == role and node_name == name]
    if not matches:
        names = sorted({"%s %r" % (r, n) for r, n, s in found if n})
        fail("%s: no %s named %r; the bus shows: %s" % (screen, role, name, ", ".join(names)))
    states = matches[0]
    for state in present:
        if not states.contains(state):
            fail("%s: %s %r is not %s" % (screen, role, name, state))
    for state in absent:
        if states.contains(state):
            fail("%s: %s %r is %s" % (screen, role, name, state))
    print("ok  %-8s %-14s %s" % (screen, role, name), flush=True)


def expect_no_nameless_controls(found, screen):
    nameless = [role for role, name, states in found
                if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SENSITIVE)
                and showing(states) and not name.strip()]
    if nameless:
        fail("%s: controls without a name: %s" % (screen, ", ".join(nameless)))


def press(keysym, app, doing, modifier=None):
    """One key press and release into the focused window, as a screen reader's keys go in."""
    if modifier is not None:
        pyatspi.Registry.generateKeyboardEvent(modifier, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    if modifier is not None:
        pyatspi.Registry.generateKeyboardEvent(modifier, None, pyatspi.KEY_RELEASE)
    pump(0.3)
    app.check_alive(doing)


def activate_window(app, label):
    """Clicks a label of the window: with no window manager, a click is what makes the window
    the active one, and Qt's shortcuts (Escape in the viewer) serve only the active window."""
    node = app.wait_for("label", label, "activating the window")
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2, "b1c")
    pump(0.5)


def type_text(text, app, doing):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    pump(0.3)
    app.check_alive(doing)


def focus(node, app, doing):
    """Puts the keyboard focus on the control through its action, as a screen reader does."""
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "SetFocus" not in names:
        fail("%s: %r has no SetFocus action (%s)" % (doing, node.name, names))
    actions.doAction(names.index("SetFocus"))
    deadline = time.monotonic() + 5
    while not node.getState().contains(pyatspi.STATE_FOCUSED):
        app.check_alive(doing)
        if time.monotonic() > deadline:
            fail("%s: %r does not take the focus" % (doing, node.name))
        pump(0.1)


def timed(app, what, query):
    """Runs one query; it must answer within QUERY_SECONDS."""
    started = time.monotonic()
    try:
        answer = query()
    except GLib.Error as error:
        app.check_alive(what)
        fail("%s: no answer (%s)" % (what, error.message))
    took = time.monotonic() - started
    if took > QUERY_SECONDS:
        fail("%s: answered after %.1f s" % (what, took))
    return answer


def query_text_field(app, node, field, hidden=None):
    """Asks the field for every kind of piece at, before and after its start, middle and end.

    Each answer must come in time and be the part of the text between the offsets it gives;
    a password field's answers never hold the typed characters (`hidden`)."""
    text_iface = node.queryText()
    content = timed(app, field + " text", lambda: text_iface.getText(0, -1))
    size = len(content)
    for offset in (0, size // 2, size):
        for boundary_name, boundary in BOUNDARIES:
            for direction, query in (("at", text_iface.getTextAtOffset), ("before", text_iface.getTextBeforeOffset),
                                     ("after", text_iface.getTextAfterOffset)):
                what = "%s: %s %s offset %d of %d" % (field, boundary_name, direction, offset, size)
                piece, start, end = timed(app, what, lambda: query(offset, boundary))
                if start >= 0 and (end < start or end > size or content[start:end] != piece):
                    fail("%s: %r at %d..%d is not the field's text there (%r)" % (what, piece, start, end, content))
                if hidden and hidden in piece:
                    fail("%s: the password itself is read out" % what)
    # The word just typed, at the caret at the end: what a screen reader reads as the user types.
    last_word, _, _ = timed(app, field + " word at the end",
                            lambda: text_iface.getTextAtOffset(size, pyatspi.TEXT_BOUNDARY_WORD_START))
    if size and not content.rstrip().endswith(last_word.strip()):
        fail("%s: the word at the end is %r in %r" % (field, last_word, content))
    print("ok  %-8s text pieces of %r (%d characters)" % (field, node.name, size), flush=True)


def enter_text(app, field_node, text, field):
    focus(field_node, app, "typing into " + field)
    type_text(text, app, "typing into " + field)
    text_iface = field_node.queryText()
    deadline = time.monotonic() + 5
    while text_iface.characterCount < len(text):
        if time.monotonic() > deadline:
            fail("%s: the typed text did not arrive (%r)" % (field, text_iface.getText(0, -1)))
        pump(0.1)


def choose_first_customer(app, screen):
    """Opens the customer selector with Space, takes the next entry with Down and Return."""
    doing = "choosing a customer on " + screen
    combo = app.wait_for("combo box", "Cliente", doing, states=[pyatspi.STATE_SENSITIVE])
    focus(combo, app, doing)
    press(KEY_SPACE, app, doing)
    pump(0.5)
    press(KEY_DOWN, app, doing)
    press(KEY_RETURN, app, doing)
    app.wait_for("combo box", "Agencia", doing, timeout=10, states=[pyatspi.STATE_SENSITIVE])
    print("ok  %-8s customer chosen, agencies loaded" % screen, flush=True)


def switch_tab(app, tab, page_name):
    doing = "switching to " + tab
    node = app.wait_for("page tab", tab, doing)
    focus(node, app, doing)
    press(KEY_SPACE, app, doing)
    app.wait_for(None, page_name, doing, timeout=10)
    app.wait_for("page tab", tab, doing, timeout=5, states=[pyatspi.STATE_CHECKED])
    print("ok  %-8s tab %s" % ("home", tab), flush=True)


def expect_focus(app, listener, doing, accept):
    """The focus, as the bus shows it, lands on a node that `accept(role, name)` takes."""
    deadline = time.monotonic() + 5
    while True:
        app.check_alive(doing)
        now = focused_node(app.accessible)
        if now is not None and accept(*now):
            break
        if time.monotonic() > deadline:
            fail("%s: the focus is on %s (focus events: %s)" % (doing, now, listener.focus_events[-3:]))
        pump(0.2)
    if not listener.focus_events or not accept(*listener.focus_events[-1]):
        fail("%s: the last focus event was %s" % (doing, listener.focus_events[-1:]))
    print("ok  %-8s focus on %s %r" % ("viewer", now[0], now[1]), flush=True)
    return now


def viewer_journey(app, listener):
    """Search, Enter on a row, Escape out of the viewer: the focus goes in and comes back."""
    doing = "searching"
    field = app.wait_for("text", "Cédula/Nombre/Razón Social/Chasis", doing)
    enter_text(app, field, "0912345678", "search")
    search = app.wait_for("push button", "Buscar", doing)
    focus(search, app, doing)
    press(KEY_RETURN, app, doing)
    deadline = time.monotonic() + 15
    row = None
    while row is None:
        app.check_alive(doing)
        if time.monotonic() > deadline:
            fail("the search listed no contract")
        row = next((n for r, n, st in nodes(app.accessible)
                    if r == "list item" and n.startswith("Contrato ") and st.contains(pyatspi.STATE_SHOWING)), None)
        pump(0.2)
    row_node = app.wait_for("list item", row, doing)
    focus(row_node, app, "focusing a result row")
    press(KEY_RETURN, app, "opening the viewer")
    app.wait_for("push button", "Volver", "opening the viewer", timeout=15)
    viewer_controls = {"Volver", "Compartir", "Primera página", "Página anterior", "Página siguiente",
                       "Última página", "Ir a la página"}
    expect_focus(app, listener, "the viewer opened",
                 lambda role, name: name in viewer_controls or role in ("list", "scroll pane", "document frame"))
    press(KEY_ESCAPE, app, "leaving the viewer")
    app.wait_for("push button", "Buscar", "leaving the viewer", timeout=10)
    expect_focus(app, listener, "the viewer left", lambda role, name: name == row)
    # From the row, Shift+Tab goes to the control before it and Tab back to the row.
    press(KEY_TAB, app, "Shift+Tab from the row", modifier=KEYCODE_SHIFT)
    before = expect_focus(app, listener, "Shift+Tab from the row", lambda role, name: name != row)
    if before[1] == "Estadisticas":
        fail("Shift+Tab from the row that opened the viewer went to the tab bar")
    press(KEY_TAB, app, "Tab back to the row")
    expect_focus(app, listener, "Tab back to the row", lambda role, name: name == row)


def home_screens(app_binary, environment, preferences, listener, size, apps):
    """The home shell with a signed-in user stored, in a window of this size (width, height)."""
    screen = "home %dx%d" % size
    with open(preferences, "w") as store:
        store.write("[General]\nLOGGED=true\nUSERNAME=demo\nUSERID=42\n"
                    "[window]\nx=0\ny=0\nwidth=%d\nheight=%d\nmaximized=false\n" % size)
    app = App(app_binary, environment)
    apps.append(app)
    found = app.read("Buscar")
    frame = app.wait_for("frame", "Material App", screen)
    extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if (extents.width, extents.height) != size:
        fail("%s: the window is %dx%d" % (screen, extents.width, extents.height))
    expect_control(found, "push button", "Menú", screen)
    expect_control(found, "label", "Módulo de Contratos[demo]", screen)
    expect_control(found, "page tab", "Adhesión", screen, present=[pyatspi.STATE_CHECKED])
    expect_control(found, "page tab", "Terminación", screen, absent=[pyatspi.STATE_CHECKED])
    expect_control(found, "page tab", "Estadisticas", screen, absent=[pyatspi.STATE_CHECKED])
    expect_control(found, "combo box", "Formato", screen)
    expect_control(found, "combo box", "Cliente", screen)
    # No customer chosen yet: the agency list is empty and says it cannot be used.
    expect_control(found, "combo box", "Agencia", screen, absent=[pyatspi.STATE_SENSITIVE])
    expect_control(found, "text", "Cédula/Nombre/Razón Social/Chasis", screen)
    expect_control(found, "push button", "Borrar texto", screen)
    expect_control(found, "push button", "Buscar", screen, present=[pyatspi.STATE_SENSITIVE])
    expect_control(found, "push button", "Actualizar", screen)
    expect_no_nameless_controls(found, screen)
    activate_window(app, "Módulo de Contratos[demo]")

    cedula = app.wait_for("text", "Cédula/Nombre/Razón Social/Chasis", screen)
    enter_text(app, cedula, "ABC123 Ana Perez. Quito", "search")
    query_text_field(app, cedula, "search")

    # Every switch between two tabs, each search screen with a customer chosen.
    adhesion, termination = "Contratos de adhesión", "Contratos de terminación"
    choose_first_customer(app, "adhesion")
    switch_tab(app, "Terminación", termination)
    choose_first_customer(app, "termination")
    switch_tab(app, "Estadisticas", "Contratos / Año")
    switch_tab(app, "Adhesión", adhesion)
    choose_first_customer(app, "adhesion")
    switch_tab(app, "Estadisticas", "Contratos / Año")
    switch_tab(app, "Terminación", termination)
    choose_first_customer(app, "termination")
    switch_tab(app, "Adhesión", adhesion)

    viewer_journey(app, listener)

    # The drawer is a dialog with a name of its own. Signing out from it discards the
    # search screen, its customer chosen, as a tab switch does.
    choose_first_customer(app, "adhesion")
    menu = app.wait_for("push button", "Menú", "opening the drawer")
    focus(menu, app, "opening the drawer")
    press(KEY_SPACE, app, "opening the drawer")
    app.wait_for("dialog", "Menú", "opening the drawer", timeout=10)
    print("ok  %-8s drawer named %r" % (screen, "Menú"), flush=True)
    app.wait_for("list item", "Cerrar Sesion", "signing out", states=[pyatspi.STATE_FOCUSED])
    press(KEY_RETURN, app, "signing out")
    app.wait_for("push button", "Cancelar", "signing out", timeout=10, states=[pyatspi.STATE_FOCUSED])
    press(KEY_TAB, app, "signing out")
    app.wait_for("push button", "Cerrar sesión", "signing out", timeout=5, states=[pyatspi.STATE_FOCUSED])
    press(KEY_RETURN, app, "signing out")
    app.wait_for("text", "Ingrese usuario", "signing out", timeout=SCREEN_TIMEOUT)
    print("ok  %-8s signed out, back on the login screen" % screen, flush=True)
    app.check_alive("the end of the run")
    if listener.count == 0:
        fail("no event reached the listeners")
    app.stop()
    print("ok  %s" % screen, flush=True)


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_screens.py APP DEMO_SERVER")
    app_binary, demo_server = sys.argv[1], sys.argv[2]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("run this under a private D-Bus session (dbus-run-session)")
    with tempfile.TemporaryDirectory() as folder:
        x_server, display = start_x_server(folder)
        demo, port = (None, None)
        apps = []
        try:
            os.environ["DISPLAY"] = display
            turn_screen_reader_on(display)
            demo, port = start_demo_server(demo_server, folder)
            preferences = os.path.join(folder, "preferences.ini")
            environment = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                               LUMAR_BASE_API_REST_SITE="http://127.0.0.1", LUMAR_BASE_API_REST_PORT=port,
                               LUMAR_BASE_URL_DOCUMENTS="http://127.0.0.1:" + port,
                               LUMAR_PREFERENCES_FILE=preferences)
            environment.pop("QT_ACCESSIBILITY", None)
            # A call the app does not answer fails in 5 s, not the library's 25 (a query must
            # answer in QUERY_SECONDS anyway); the first calls of a start may take longer.
            Atspi.set_timeout(5000, 30000)
            listener = Listener()
            # The keys go to the window under the pointer (no window manager): the window opens
            # at the top left corner.
            pyatspi.Registry.generateMouseEvent(200, 300, "abs")

            app = App(app_binary, environment)
            apps.append(app)
            found = app.read("Ingrese usuario")
            expect_control(found, "page tab", "Inicio de sesión", "login")
            expect_control(found, "text", "Ingrese usuario", "login", present=[pyatspi.STATE_FOCUSABLE])
            expect_control(found, "password text", "Ingrese contraseña", "login", present=[pyatspi.STATE_FOCUSABLE])
            expect_control(found, "push button", "Ingresar", "login", present=[pyatspi.STATE_SENSITIVE])
            expect_no_nameless_controls(found, "login")
            user = app.wait_for("text", "Ingrese usuario", "login")
            enter_text(app, user, "ana maria. perez", "login")
            query_text_field(app, user, "login")
            password = app.wait_for("password text", "Ingrese contraseña", "login")
            enter_text(app, password, "clave secreta", "login")
            query_text_field(app, password, "login", hidden="clave")
            app.stop()

            for size in ((420, 800), (1280, 800)):  # a phone's size, a desktop's
                home_screens(app_binary, environment, preferences, listener, size, apps)
        finally:
            for app in apps:
                app.stop()
            if demo is not None:
                demo.terminate()
                demo.wait()
            x_server.terminate()
            x_server.wait()
    print("read the login and home screens through the accessibility bus, with a screen reader's listeners, "
          "queries and keys", flush=True)


if __name__ == "__main__":
    main()
