"""Copies of the program on one profile: one shared store, so nothing one window stores is lost by another.

A later start opens its window in the first copy's process (over the session bus) and its own
process ends with that window. A copy that cannot reach the one holding the profile (no bus, or
another session's bus) works on a store in memory seeded with the profile's cookies and leaves
the profile to the copy that holds it.

The copy that cannot share runs on a bus of its own rather than on none: without any session bus,
WebKit's sandbox leaves an empty /.flatpak-info on the host when run as root, and GTK then takes
every later program for a sandboxed one (no _NET_WM_PID on its windows).
"""

import json
import os
import signal
import subprocess
import tempfile

import pytest

import harness
from harness import header, wait_until

FALLBACK_LINE = "nic z něj se do profilu neuloží"


@pytest.fixture
def other_bus(session):
    """Environment entries for a session bus of its own, as another login session of the user has."""
    folder = tempfile.mkdtemp(dir=session.tmp)
    # With a runtime folder of its own, as another login session has: the accessibility bus it
    # activates would otherwise take over the session's own socket there, and remove it when stopped.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nosyslog", f"--address=unix:dir={folder}",
                            "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, env=dict(session.env, XDG_RUNTIME_DIR=folder),
                           preexec_fn=harness._die_with_parent)
    address = harness._LineReader(bus.stdout).line(15).strip()
    bus.stdout.close()
    yield {"DBUS_SESSION_BUS_ADDRESS": address}
    # The bus itself and what it activated (the accessibility bus).
    activated = [pid for pid in session.session_pids(exclude=[bus.pid])
                 if (harness._proc_environ(pid) or {}).get("DBUS_SESSION_BUS_ADDRESS") == address]
    harness.stop_pids(activated + [bus.pid], bus)


@pytest.fixture
def store_page(standin):
    """The stand-in, with every start handed over to the page that stores an item and a cookie per load."""
    standin.set(login_redirect="/uloziste")
    return standin


def cookie_names(entry):
    return {part.split("=", 1)[0].strip() for part in (header(entry, "Cookie") or "").split(";") if part.strip()}


def next_load(standin, after, timeout=40):
    """The store page's first load after seq `after`, once it has stored its item:
    (load id, items it found, cookie names its request carried)."""
    stored = wait_until(lambda: (standin.reports("stored", after) or [None])[0], timeout, 0.2,
                        f"no load of the store page stored its item within {timeout} s")
    load = stored["load"]
    items = next(r["value"] for r in standin.reports("items", after) if r["load"] == load)
    request = standin.requests("/uloziste", after)[0]
    return load, set(filter(None, items.split(","))), cookie_names(request)


def windows_of(session, pid):
    return set(session.windows_named("Brikolt", pid, dialogs=False))


def close_window(session, win):
    """Closes one window as a user does (Alt+F4) and waits until it has gone."""
    session.activate(win)
    session.x("xdotool", "key", "alt+F4")
    wait_until(lambda: not session.is_mapped(win), 15, 0.1, f"window {win:#x} did not close")


def reload(session, win, standin):
    after = standin.last_seq()
    session.key(win, "ctrl+r")
    return next_load(standin, after)


def item(load):
    return "polozka-" + load


def cookie(load):
    return "susenka-" + load


@pytest.mark.parametrize("closed_first", ["first", "later"])
def test_two_copies_share_one_store_and_each_ends_with_its_window(session, store_page, start, closed_first):
    standin = store_page
    first = start()
    first_win = first.window()
    a1, _, _ = next_load(standin, 0)

    after = standin.last_seq()
    later = start()
    # The later start's window opens in the first copy's process, which owns the profile.
    later_win = wait_until(lambda: next(iter(windows_of(session, first.pid) - {first_win}), None), 40, 0.2,
                           "the later start's window did not open")
    b1, items, cookies = next_load(standin, after)
    assert item(a1) in items, "local storage is not shared live"
    assert cookie(a1) in cookies, "the first window's cookie did not reach the later one's request"

    a2, items, cookies = reload(session, first_win, standin)
    assert {item(a1), item(b1)} <= items
    assert cookie(b1) in cookies, "a cookie set in the later window did not reach the first one's next request"
    b2, items, cookies = reload(session, later_win, standin)
    assert {item(a1), item(b1), item(a2)} <= items
    assert {cookie(a1), cookie(b1), cookie(a2)} <= cookies

    if closed_first == "first":
        close_window(session, first_win)
        # The first copy's process stays for the window it shows for the later start.
        reload(session, later_win, standin)
        assert first.running() and later.running()
        close_window(session, later_win)
        assert later.wait(15) == 0
        assert first.wait(15) == 0
    else:
        close_window(session, later_win)
        assert later.wait(15) == 0
        reload(session, first_win, standin)
        assert first.running()
        close_window(session, first_win)
        assert first.wait(15) == 0
    for p in (first, later):
        assert FALLBACK_LINE not in p.stderr_text()

    after = standin.last_seq()
    nxt = start()
    _, items, cookies = next_load(standin, after)
    loads = (a1, b1, a2, b2)
    assert {item(x) for x in loads} <= items, "an item stored by one of the copies was lost"
    assert {cookie(x) for x in loads} <= cookies, "a cookie set by one of the copies was lost"
    assert nxt.close() == 0


def test_a_box_of_one_window_leaves_the_other_usable(session, store_page, start):
    standin = store_page
    standin.set(version_body=json.dumps({"version": "99.0.0"}))
    first = start()
    first_win = first.window()
    session.find_dialog("Nová verze", first_win, timeout=30)
    # The later window has no question of its own to answer.
    standin.set(version_body=json.dumps({"version": harness.expected_version()}))

    after = standin.last_seq()
    start()
    later_win = wait_until(lambda: next(iter(windows_of(session, first.pid) - {first_win}), None), 40, 0.2,
                           "the later start's window did not open")
    next_load(standin, after)
    # The first window's update question is modal to it alone.
    reload(session, later_win, standin)


def test_a_copy_that_cannot_share_leaves_the_profile_to_the_first(session, store_page, start, other_bus):
    standin = store_page
    first = start()
    first.window()
    a1, _, _ = next_load(standin, 0)

    after = standin.last_seq()
    later = start(env=other_bus)
    later.window()
    b1, items, cookies = next_load(standin, after)
    # Logged in as in the profile, on a store of its own.
    assert cookie(a1) in cookies
    assert item(a1) not in items
    lines = [line for line in later.stderr_text().splitlines() if FALLBACK_LINE in line]
    assert len(lines) == 1, later.stderr_text()
    assert later.close() == 0
    assert first.close() == 0

    after = standin.last_seq()
    nxt = start()
    _, items, cookies = next_load(standin, after)
    assert item(a1) in items and item(b1) not in items
    assert cookie(a1) in cookies and cookie(b1) not in cookies
    assert nxt.close() == 0


def test_lock_left_by_a_killed_copy_keeps_no_one_out(session, store_page, start, home, brikolt, other_bus):
    standin = store_page
    killed = start()
    killed.window()
    next_load(standin, 0)
    assert os.path.isfile(os.path.join(home["XDG_DATA_HOME"], os.path.basename(brikolt), "lock"))
    os.kill(killed.pid, signal.SIGKILL)
    killed.wait(15)
    killed.stop()

    # On a bus of its own only the lock stands between a start and the profile.
    after = standin.last_seq()
    alone = start(env=other_bus)
    alone.window()
    b1, _, _ = next_load(standin, after)
    assert FALLBACK_LINE not in alone.stderr_text()
    assert alone.close() == 0

    after = standin.last_seq()
    nxt = start()
    _, items, _ = next_load(standin, after)
    assert item(b1) in items, "the start after the killed copy did not keep what it stored"
    assert nxt.close() == 0
