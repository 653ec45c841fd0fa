"""A page's request for a new window goes to the user's browser; the window keeps its page."""

from harness import wait_until


def test_link_with_target_opens_in_default_browser(session, standin, recorder, start):
    p = start()
    win = p.window()
    standin.wait_for_report("cookie", 30)
    after = standin.last_seq()

    # The link fills the page's top-right corner, below the menu bar.
    x, y, w, h = session.geometry(win)
    session.click(x + w - 60, y + 80)

    opened = wait_until(recorder.urls, 15, message="no URL reached the default browser")
    assert opened == [standin.url + "/aplikace?odkud=odkaz"]
    # No second window, and the window itself neither left nor reloaded its page.
    assert p.other_windows(win) == []
    assert standin.requests("/aplikace", after) == []
    assert standin.requests("/prihlaseni", after) == []
