"""A link with a target on the service's own page opens in a window of the program's own,
logged in as the main window is; the browser, which has no session, never sees it."""

from harness import wait_until


def test_link_with_target_to_the_service_opens_in_a_window_of_ours(session, standin, recorder, start):
    p = start()
    win = p.window()
    standin.wait_for_report("cookie", 30)
    after = standin.last_seq()

    # The link fills the page's top-right corner, below the menu bar.
    x, y, w, h = session.geometry(win)
    session.click(x + w - 60, y + 80)

    popup = wait_until(lambda: (session.windows_named("Stáhnout Brikolt – stand-in", p.pid) or [None])[0], 15,
                       message="no window of ours for the link")
    request = standin.wait_for_request("/aplikace", 15, after)
    assert any(k.lower() == "cookie" and "relace=" in v for k, v in request["headers"])
    assert session.transient_for(popup) is None
    assert recorder.urls() == []
    # The main window neither left nor reloaded its page.
    assert standin.requests("/prihlaseni", after) == []
