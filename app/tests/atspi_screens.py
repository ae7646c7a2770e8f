#!/usr/bin/env python3
"""Reads the app through the desktop's accessibility bus (AT-SPI), as a screen reader does.

Run inside a private D-Bus session (CTest runs it under dbus-run-session):
    atspi_screens.py APP DEMO_SERVER

It starts its own X server (Xvfb), turns the screen reader flag of the session on (what a screen
reader does when it starts, so the app connects to the accessibility bus), starts the demo
server, and starts the real app twice: signed out, it reads the login screen; with a signed-in
user stored, it reads the home screen. Every control must be there with its role, its Spanish
name and its state; no control that can take the focus may be nameless.
"""

import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

APP_NAME = "lumar_modulo_contratos"
# The splash screen shows for 4 s before the first screen; the bus adds its own delays.
SCREEN_TIMEOUT = 40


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


def turn_screen_reader_on():
    """Sets org.a11y.Status.ScreenReaderEnabled on the session bus, starting the bus launcher."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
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


def read_screen(app_binary, environment, expected_name):
    """Starts the app, waits until a node named expected_name shows, returns all nodes."""
    app = subprocess.Popen([app_binary], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + SCREEN_TIMEOUT
        while time.monotonic() < deadline:
            if app.poll() is not None:
                fail("the app ended early: " + app.stderr.read().decode(errors="replace"))
            accessible = find_app()
            if accessible is not None:
                found = nodes(accessible)
                if any(name == expected_name for _, name, _ in found):
                    time.sleep(0.5)  # the rest of the screen's controls complete
                    return nodes(accessible)
            time.sleep(0.5)
        fail("no accessible named %r within %d s" % (expected_name, SCREEN_TIMEOUT))
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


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


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_screens.py APP DEMO_SERVER")
    app_binary, demo_server = sys.argv[1], sys.argv[2]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("run this under a private D-Bus session (dbus-run-session)")
    with tempfile.TemporaryDirectory() as folder:
        x_server, display = start_x_server(folder)
        demo, port = (None, None)
        try:
            os.environ["DISPLAY"] = display
            turn_screen_reader_on()
            demo, port = start_demo_server(demo_server, folder)
            preferences = os.path.join(folder, "preferences.ini")
            environment = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                               LUMAR_BASE_API_REST_SITE="http://127.0.0.1", LUMAR_BASE_API_REST_PORT=port,
                               LUMAR_BASE_URL_DOCUMENTS="http://127.0.0.1:" + port,
                               LUMAR_PREFERENCES_FILE=preferences)
            environment.pop("QT_ACCESSIBILITY", None)

            found = read_screen(app_binary, environment, "Ingrese usuario")
            expect_control(found, "page tab", "Inicio de sesión", "login")
            expect_control(found, "text", "Ingrese usuario", "login", present=[pyatspi.STATE_FOCUSABLE])
            expect_control(found, "password text", "Ingrese contraseña", "login", present=[pyatspi.STATE_FOCUSABLE])
            expect_control(found, "push button", "Ingresar", "login", present=[pyatspi.STATE_SENSITIVE])
            expect_no_nameless_controls(found, "login")

            with open(preferences, "w") as store:
                store.write("[General]\nLOGGED=true\nUSERNAME=demo\nUSERID=42\n")
            found = read_screen(app_binary, environment, "Buscar")
            expect_control(found, "push button", "Menú", "home")
            expect_control(found, "label", "Módulo de Contratos[demo]", "home")
            expect_control(found, "page tab", "Adhesión", "home", present=[pyatspi.STATE_CHECKED])
            expect_control(found, "page tab", "Terminación", "home", absent=[pyatspi.STATE_CHECKED])
            expect_control(found, "page tab", "Estadisticas", "home", absent=[pyatspi.STATE_CHECKED])
            expect_control(found, "combo box", "Formato", "home")
            expect_control(found, "combo box", "Cliente", "home")
            # No customer chosen yet: the agency list is empty and says it cannot be used.
            expect_control(found, "combo box", "Agencia", "home", absent=[pyatspi.STATE_SENSITIVE])
            expect_control(found, "text", "Cédula/Nombre/Razón Social/Chasis", "home")
            expect_control(found, "push button", "Borrar texto", "home")
            expect_control(found, "push button", "Buscar", "home", present=[pyatspi.STATE_SENSITIVE])
            expect_control(found, "push button", "Actualizar", "home")
            expect_no_nameless_controls(found, "home")
        finally:
            if demo is not None:
                demo.terminate()
                demo.wait()
            x_server.terminate()
            x_server.wait()
    print("read the login and home screens through the accessibility bus", flush=True)


if __name__ == "__main__":
    main()
