"""A run that keeps nothing in the profile keeps its data in a store of its own in the temporary folder:
gone when the run ends, however it ends, and swept by a later start when the run could not remove it."""

import contextlib
import os
import signal

import pytest

from harness import sanitizer_report, stop_pids, wait_until

OTHER_UID = 4242


@pytest.fixture
def tmp(home):
    """The runs' temporary folder."""
    path = os.path.join(home["HOME"], "tmp")
    os.makedirs(path)
    return path


@pytest.fixture
def start_apart(start, home, brikolt, tmp):
    """start(**kw) of a copy that cannot use the profile (its folder is another user's): it keeps a store."""
    data = os.path.join(home["XDG_DATA_HOME"], os.path.basename(brikolt))
    os.makedirs(data, exist_ok=True)
    os.chown(data, OTHER_UID, OTHER_UID)

    def start_one(env=None):
        return start(env={"TMPDIR": tmp, **(env or {})})
    return start_one


def stores(tmp):
    return sorted(n for n in os.listdir(tmp) if n.startswith("brikolt-"))


def running_with_store(standin, tmp, start_apart, env=None, known=()):
    """Starts a copy and waits until its page has loaded; returns it and its store's name."""
    after = standin.last_seq()
    p = start_apart(env)
    standin.wait_for_request("/prihlaseni", 30, after)
    new = wait_until(lambda: [n for n in stores(tmp) if n not in known], 10, 0.1, "no store was made")
    assert len(new) == 1, new
    return p, new[0]


@pytest.mark.parametrize("ending", ["SIGTERM", "SIGHUP", "display lost"])
def test_the_store_goes_with_the_run(session, standin, start_apart, tmp, ending):
    env = {}
    if ending == "display lost":
        # A display of the test's own, so ending it takes nothing else with it.
        env["DISPLAY"] = session._spawn_xvfb("xvfb-lost")
        xvfb = session._procs[-1][1]
    p, store = running_with_store(standin, tmp, start_apart, env)
    assert os.path.exists(os.path.join(tmp, store, "owner"))
    if ending == "display lost":
        stop_pids([xvfb.pid], xvfb)
    else:
        os.kill(p.pid, getattr(signal, ending))
    p.wait(20)
    assert stores(tmp) == []
    assert not sanitizer_report(p.stderr_text()), p.stderr_text()


def test_a_later_start_sweeps_a_killed_runs_store_and_keeps_a_live_ones(session, standin, start_apart, tmp):
    killed, killed_store = running_with_store(standin, tmp, start_apart)
    os.kill(killed.pid, signal.SIGKILL)
    killed.wait(10)
    killed.stop()  # its web processes too
    assert stores(tmp) == [killed_store]

    live, live_store = running_with_store(standin, tmp, start_apart, known=[killed_store])
    # The sweep runs beside the start; its end is an event of its own.
    with contextlib.suppress(TimeoutError):
        wait_until(lambda: stores(tmp) == [live_store], 10, 0.05)
    assert stores(tmp) == [live_store], "the killed run's store was not swept"

    later, later_store = running_with_store(standin, tmp, start_apart, known=[live_store])
    assert stores(tmp) == sorted([live_store, later_store]), "a live run's store was swept"
    assert os.path.exists(os.path.join(tmp, live_store, "owner"))

    assert later.close() == 0
    assert live.close() == 0
    assert stores(tmp) == []
