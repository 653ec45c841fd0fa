"""The web view's profile: a login that outlives a restart, one profile per executable name."""

import os
import shutil

from harness import header


def run_to_login(standin, start, binary=None):
    """One start up to the login page and a normal close; returns (request, cookie shown by the page)."""
    after = standin.last_seq()
    p = start(binary=binary)
    login = standin.wait_for_request("/prihlaseni", 30, after)
    shown = standin.wait_for_report("cookie", 20, after)
    assert p.close() == 0
    return login, shown


def test_login_cookie_survives_restart(standin, start):
    first, shown = run_to_login(standin, start)
    assert header(first, "Cookie") is None, "a fresh profile sent a cookie"
    assert shown == "ne"
    issued = first["set_cookie"]
    assert issued

    second, shown = run_to_login(standin, start)
    assert header(second, "Cookie") == f"relace={issued}"
    assert shown == "ano"


def test_renamed_copy_starts_with_fresh_profile(session, standin, start, brikolt):
    first, _ = run_to_login(standin, start)
    issued = first["set_cookie"]

    copy_dir = os.path.join(session.tmp, "kopie")
    os.makedirs(copy_dir, exist_ok=True)
    renamed = os.path.join(copy_dir, "brikolt-kopie")
    shutil.copy2(brikolt, renamed)
    copied, shown = run_to_login(standin, start, renamed)
    assert header(copied, "Cookie") is None, "the renamed copy used the original's profile"
    assert shown == "ne"

    # The original's login is untouched by the copy.
    again, shown = run_to_login(standin, start)
    assert header(again, "Cookie") == f"relace={issued}"
    assert shown == "ano"
