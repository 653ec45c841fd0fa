"""pytest fixtures for the end-to-end scenarios, next to the unittest-style classes in harness.py.

    def test_something(start):            # start(**kw) -> Program, pointed at `standin`
        program = start()
        win = program.window()

Fixtures: `session` (this process's headless session), `standin` (a fresh stand-in per test),
`home` (a fresh private home per test), `start` (starts the program in `home` against
`standin`, stopped after the test), `recorder` (the default browser of `home`).
A failed test prints the session's diagnostics: a screenshot, the programs' stderr and the stand-in's log.
"""

import json

import pytest

import harness


def pytest_collection_modifyitems(items):
    # Long classes first: with two processes side by side the short ones then fill the gaps.
    items.sort(key=lambda item: item.get_closest_marker("long") is None)


def pytest_sessionfinish(session):
    harness.stop_shared_session()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


def _failed(request):
    return any(getattr(getattr(request.node, "report_" + when, None), "failed", False)
               for when in ("setup", "call"))


@pytest.fixture
def session():
    """The process's headless session; what a test starts through it is stopped after the test."""
    s = harness.shared_session()
    mark = s.mark()
    yield s
    s.release(mark)


@pytest.fixture
def standin(session):
    """A fresh stand-in that publishes the running version (so the update check stays quiet)."""
    s = session.standin(version_body=json.dumps({"version": harness.expected_version()}))
    yield s
    s.stop()


@pytest.fixture
def home(session):
    """Environment entries of a fresh private HOME with its XDG directories."""
    return session.new_home()


@pytest.fixture
def brikolt():
    """The program under test; the test is skipped when it is not built."""
    binary = harness.program_binary()
    if binary is None:
        pytest.skip("Brikolt is not built (set BRIKOLT_BIN)")
    return binary


@pytest.fixture
def recorder(session, home):
    """A recorder as the default browser of `home`."""
    return session.install_recorder(home)


@pytest.fixture
def start(request, session, standin, home, brikolt):
    """start(server=None, binary=None, env=None, home=None, **kw) -> Program, as BrikoltCase.start:
    in `home` (or the home given), pointed at `standin` (or server); stopped after the test."""
    test_home = home
    programs = []

    def start_program(server=None, binary=None, env=None, home=None, **kw):
        full = dict(home or test_home)
        full["ZUVOVAD_IZAVIZ"] = server or standin.url
        full.update(env or {})
        p = session.start_program(binary or brikolt, env=full, **kw)
        programs.append(p)
        return p

    yield start_program
    if _failed(request):
        print(harness.diagnostics(request.node.nodeid, session, programs, standin))
    for p in reversed(programs):
        p.stop()
