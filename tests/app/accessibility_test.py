#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The window and its account dialog as a screen reader finds them: the
# real program on an X desktop (scripts/with-desktop) with the desktop's
# accessibility bus (at-spi2-core, started here inside the D-Bus session
# of dbus-run-session), read through pyatspi. Every control a user can
# reach with Tab has a name (and the names are the ones below), Tab goes
# through them in the designed order, and the status log announces each
# new line (AT-SPI text-changed:insert events). With a language, the
# program runs in that desktop language and every name and description is
# the translated one, while the status log's protocol lines stay as they
# are. German is written out below, as a person reads it; the other
# languages are taken from the translation files, ours and Qt's (for the
# standard buttons), so that the bus is checked against what was
# translated. Debian's pyatspi imports only in /usr/bin/python3.
#
#   dbus-run-session -- scripts/with-desktop /usr/bin/python3 accessibility_test.py PROGRAM [LANGUAGE]
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import pyatspi
from gi.repository import GLib

LIMIT = 120.0  # seconds; only a broken build waits that long (a busy sanitizer build took 30 to start)

# Name and description of each control of the main window, in Tab order;
# the account dialog's fields, in Tab order (a password sign-in: the OAuth
# 2.0 and certificate rows are hidden); the offer to keep a message in the
# outbox, Abort, and the dialog's title and buttons; in each language.
TEXTS = {
    "en": {
        "window": [
            ("Message", "Enter the message text in this memo; at most 146 characters"),
            ("Status log", "This memo shows info messages; new lines are read out"),
            ("Recipients", "Addressee; separate several addresses with semicolons"),
            ("Name sent to the server in the greeting",
             "The name this computer gives the mail server in its greeting (HELO); the login is under Account"),
            ("Sender address", "Author's EMail"),
            ("Mail server", "SMTP mail server"),
            ("Subject", "Message subject"),
            ("Port", "Mail port"),
            ("Account", "Security and login at the mail server"),
            ("Connect", "Connect to the mail server and send the message"),
            ("Setup", "Shows the sender, subject, server, port and account fields"),
        ],
        "dialog": ["Security", "Sign-in", "Login name at the server", "Password", "Remember password",
                   "Trusted certificate file", "Choose the trusted certificate file"],
        "keep": "Keep in the outbox", "stay": "Stay", "abort": "Abort",
        "account": "Mail account", "ok": "OK", "cancel": "Cancel",
    },
    "de": {
        "window": [
            ("Nachricht", "Geben Sie hier den Text der Nachricht ein; höchstens 146 Zeichen"),
            ("Statusprotokoll", "Hier stehen Statusmeldungen; neue Zeilen werden vorgelesen"),
            ("Empfänger", "Empfänger; mehrere Adressen durch Semikolons trennen"),
            ("Name, der dem Server in der Begrüßung gesendet wird",
             "Der Name, den dieser Computer dem Mailserver in seiner Begrüßung (HELO) nennt; "
             "die Anmeldung steht unter Konto"),
            ("Absenderadresse", "E-Mail des Absenders"),
            ("Mailserver", "SMTP-Mailserver"),
            ("Betreff", "Betreff der Nachricht"),
            ("Port", "Port des Mailservers"),
            ("Konto", "Sicherheit und Anmeldung am Mailserver"),
            ("Verbinden", "Mit dem Mailserver verbinden und die Nachricht senden"),
            ("Einrichten", "Zeigt die Felder für Absender, Betreff, Server, Port und Konto"),
        ],
        "dialog": ["Sicherheit", "Anmeldung", "Benutzername am Server", "Passwort", "Passwort merken",
                   "Datei der vertrauten Zertifikate", "Datei der vertrauten Zertifikate wählen"],
        "keep": "Im Postausgang behalten", "stay": "Bleiben", "abort": "Abbruch",
        "account": "E-Mail-Konto", "ok": "OK", "cancel": "Abbrechen",
    },
}
LANGUAGE = sys.argv[2] if len(sys.argv) > 2 else "en"
# The locale a desktop in that language has.
LOCALES = {"en": "en_US", "de": "de_DE", "fr": "fr_FR", "es": "es_ES", "pt_BR": "pt_BR", "ja": "ja_JP",
           "ar": "ar_EG"}


def translations(ts_file, context=None):
    """English text -> translation, from a .ts file (of one context)."""
    table = {}
    for c in ElementTree.parse(ts_file).getroot().iter("context"):
        if context is not None and c.findtext("name") != context:
            continue
        for message in c.iter("message"):
            translation = message.find("translation")
            if translation is not None and translation.get("type") not in ("unfinished", "vanished", "obsolete"):
                table.setdefault(message.findtext("source"), translation.text)
    return table


def translated_texts(language):
    """TEXTS["en"] through the window's translation file and Qt's own (made
    readable by lconvert); a text without a translation fails the test."""
    here = os.path.dirname(os.path.abspath(__file__))
    ours = translations(os.path.join(here, "..", "..", "app", "translations", "ostrel-vorbel_%s.ts" % language))
    with tempfile.TemporaryDirectory() as scratch:
        qt_ts = os.path.join(scratch, "qtbase.ts")
        subprocess.run(["/usr/lib/qt6/bin/lconvert", "-i", "/usr/share/qt6/translations/qtbase_%s.qm" % language,
                        "-o", qt_ts], check=True)
        qt = translations(qt_ts, "QPlatformTheme")

    def tr(text, table=ours):
        if text not in table:
            sys.exit("no %s translation of %r" % (language, text))
        return table[text]

    en = TEXTS["en"]
    texts = {key: tr(value) for key, value in en.items() if isinstance(value, str) and key not in ("ok", "cancel")}
    texts["ok"], texts["cancel"] = tr(en["ok"], qt), tr(en["cancel"], qt)
    texts["window"] = [(tr(name), tr(description)) for name, description in en["window"]]
    texts["dialog"] = [tr(name) for name in en["dialog"]]
    return texts


T = TEXTS[LANGUAGE] if LANGUAGE in TEXTS else translated_texts(LANGUAGE)
WINDOW = T["window"]
# The ones shown before Setup is clicked.
FIRST_SHOW = [WINDOW[i][0] for i in (0, 1, 2, 3, 9, 10)]
SETUP = WINDOW[10][0]
AFTER_SETUP = [name for name, _ in WINDOW if name != SETUP]
DIALOG = T["dialog"]
BUTTONS = [T["ok"], T["cancel"]]

failures = []
last_windows = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def pump():
    """Dispatches what the bus has delivered, without waiting."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def turn(timeout_ms):
    """Runs the GLib loop until it dispatches something (an event from the
    bus) or timeout_ms pass; the tree itself sends no word when a control
    changes, so a waiting condition is asked again at least that often."""
    woken = []

    def wake():
        woken.append(True)
        return False

    timer = GLib.timeout_add(timeout_ms, wake)
    GLib.MainContext.default().iteration(True)
    if not woken:
        GLib.source_remove(timer)


def wait_for(condition, what):
    """Runs the loop until condition() gives something true, or fails."""
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        pump()
        try:
            value = condition()
        except Exception:  # the tree changes under us while the window is built
            value = None
        if value:
            return value
        turn(20)
    check(False, "timed out waiting for " + what)
    for window in [w for w in (last_windows or [])]:
        print("focused now:", [(n.name, n.getRoleName()) for n in walk(window) if has(n, pyatspi.STATE_FOCUSED)])
    raise SystemExit(finish())


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def has(node, state):
    return node.getState().contains(state)


def walk_controls(node):
    """The tree without the rows of a closed combo box's list."""
    yield node
    if node.getRole() == pyatspi.ROLE_COMBO_BOX:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk_controls(child)


def reachable(window):
    """The controls of a window that Tab can reach now."""
    return [n for n in walk_controls(window)
            if n is not window and has(n, pyatspi.STATE_FOCUSABLE) and has(n, pyatspi.STATE_SHOWING)
            and has(n, pyatspi.STATE_SENSITIVE)]


def label_of(node):
    """What a screen reader reads as the control's name. Qt names a combo
    box on Linux by its chosen value and labels it through its label's
    labelled-by relation, as desktop toolkits there do; every other control
    has its name. The label's colon goes (French puts a no-break space
    before it), and so does the access key that Japanese labels show as
    "(S)"."""
    if node.getRole() != pyatspi.ROLE_COMBO_BOX:
        return node.name
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
            return re.sub(r"\([A-Z]\)$", "", relation.getTarget(0).name.rstrip(":\u00a0 "))
    return ""


def focused(window):
    """The innermost control with the focus (a container of it, or a part
    such as a memo's viewport, may say so too)."""
    found = None
    for n in walk_controls(window):
        if n is not window and has(n, pyatspi.STATE_FOCUSED) and has(n, pyatspi.STATE_FOCUSABLE):
            found = n
    return found


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def top_window(app, title):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title and has(w, pyatspi.STATE_SHOWING):
            return w
    return None


def window_holding(app, name):
    """The showing top-level window with a control of that name."""
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and has(w, pyatspi.STATE_SHOWING) and by_name(w, name) is not None:
            return w
    return None


def by_name(window, name):
    for n in walk(window):
        if n.name == name:
            return n
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            return action.doAction(i)
    return action.doAction(0)


def tab_order(window, count):
    """The names that focus passes through with count presses of Tab."""
    order = []
    for _ in range(count):
        before = focused(window)
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        wait_for(lambda: focused(window) is not None and focused(window) != before, "focus to move on Tab")
        order.append(label_of(focused(window)))
    return order


def finish():
    if failures:
        print("%d check(s) failed" % len(failures), flush=True)
        return 1
    print("all checks passed", flush=True)
    return 0


def main():
    program = sys.argv[1]
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    config = tempfile.TemporaryDirectory()
    # A port where nothing listens: Connect fails at once with status lines.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed_port = s.getsockname()[1]
    base = os.path.basename(program).lower()
    name = base[:-3] + "ini" if len(base) >= 4 and base[-4] == "." else base + ".ini"
    with open(os.path.join(config.name, name), "w") as ini:
        ini.write("[Data]\nHostName=127.0.0.1\nPort=%d\nFrom=from@example.org\nTo=to@example.org\n"
                  "Subject=Vorbel\nSignOn=Username\n[setup]\nvisible=1\n"
                  "[Account]\nSecurity=STARTTLS\nUserName=\nRememberPassword=0\nCaFile=\n" % closed_port)
    env = dict(os.environ, XDG_CONFIG_HOME=config.name, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1")
    for variable in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(variable, None)
    if LANGUAGE != "en":
        env.update(LANG=LOCALES[LANGUAGE] + ".UTF-8", LANGUAGE=LANGUAGE)
    window_process = subprocess.Popen([program], env=env)
    try:
        app = wait_for(lambda: application(window_process.pid), "the program on the accessibility bus")
        window = wait_for(lambda: top_window(app, "Ostrel Vorbel"), "the main window")
        last_windows.append(window)
        wait_for(lambda: focused(window) is not None and focused(window).name == WINDOW[0][0],
                 "the message to have the focus")

        # Before Setup: names, descriptions and the Tab order of what shows.
        names = [n.name for n in reachable(window)]
        check(all(names), "a reachable control without a name: %r" % names)
        check(sorted(names) == sorted(FIRST_SHOW), "reachable at the first show: %r" % names)
        descriptions = dict(WINDOW)
        for n in reachable(window):
            check(n.description == descriptions.get(n.name), "description of %r: %r" % (n.name, n.description))
        order = tab_order(window, len(FIRST_SHOW))
        check(order == FIRST_SHOW[1:] + FIRST_SHOW[:1], "Tab order at the first show: %r" % order)

        # After Setup: the setup fields and the Account button join in.
        press(by_name(window, SETUP))
        port = WINDOW[7][0]
        wait_for(lambda: by_name(window, port) is not None and has(by_name(window, port), pyatspi.STATE_SHOWING),
                 "the setup fields")
        names = [n.name for n in reachable(window)]
        check(sorted(names) == sorted(AFTER_SETUP), "reachable after Setup: %r" % names)
        for n in reachable(window):
            check(n.description == descriptions.get(n.name), "description of %r: %r" % (n.name, n.description))
        wait_for(lambda: focused(window) is not None, "the focus after Setup")
        start = AFTER_SETUP.index(focused(window).name)
        order = tab_order(window, len(AFTER_SETUP))
        expected = (AFTER_SETUP[start + 1:] + AFTER_SETUP[:start + 1])
        check(order == expected, "Tab order after Setup: %r, expected %r" % (order, expected))

        # The status log announces every line it is given.
        log = by_name(window, WINDOW[1][0])
        inserted = []

        def on_insert(event):
            if event.source == log:
                inserted.append(event.any_data)

        pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
        # The registry tells the program of a new listener before it answers
        # us, and the bus keeps that order: once the program has answered a
        # call made after, it knows of the listener and announces the lines.
        log.queryText().characterCount
        press(by_name(window, WINDOW[9][0]))
        wait_for(lambda: any("RequestDone Rq=8" in text for text in inserted), "the status line to be announced")
        wait_for(lambda: any("<<- error in wsocket" in text for text in inserted), "the error line to be announced")
        pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
        # Nobody listens: the window offers to keep the message in the outbox.
        offer = wait_for(lambda: window_holding(app, T["keep"]), "the offer to keep the message")
        check(by_name(offer, T["stay"]) is not None, "the offer has no Stay button")
        press(by_name(offer, T["stay"]))
        wait_for(lambda: window_holding(app, T["keep"]) is None, "the offer to close")
        wait_for(lambda: has(by_name(window, T["abort"]), pyatspi.STATE_SHOWING), "Abort after the failed Connect")
        press(by_name(window, T["abort"]))

        # The account dialog: every field named, in Tab order, then OK and Cancel.
        press(by_name(window, WINDOW[8][0]))
        dialog = wait_for(lambda: top_window(app, T["account"]), "the account dialog")
        wait_for(lambda: focused(dialog) is not None, "the focus in the dialog")
        check(all(n.name for n in reachable(dialog)), "a control of the dialog without a name")
        names = [label_of(n) for n in reachable(dialog)]
        check(sorted(names) == sorted(DIALOG + BUTTONS), "reachable in the dialog: %r" % names)
        check(label_of(focused(dialog)) == DIALOG[0], "first focus in the dialog: %r" % focused(dialog).name)
        order = tab_order(dialog, len(DIALOG) + 2)
        buttons = sorted(order[len(DIALOG) - 1:len(DIALOG) + 1])
        check(order[:len(DIALOG) - 1] == DIALOG[1:] and buttons == sorted(BUTTONS) and order[-1] == DIALOG[0],
              "Tab order in the dialog: %r" % order)
        for n in reachable(dialog):
            check(n.name in BUTTONS or bool(n.description), "no description for %r" % label_of(n))
        press(by_name(dialog, T["cancel"]))
        wait_for(lambda: top_window(app, T["account"]) is None, "the dialog to close")
        print("main window:", ", ".join(name for name, _ in WINDOW))
        print("account dialog:", ", ".join(DIALOG + BUTTONS))
    finally:
        window_process.terminate()
        window_process.wait(timeout=LIMIT)
        bus.terminate()
        bus.wait(timeout=LIMIT)
        config.cleanup()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
