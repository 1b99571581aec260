# SPDX-License-Identifier: GPL-3.0-or-later
"""Stupelka in a real X server: the given note on either staff, the cursor note, an answer."""

from harness import check
from screen import DARK, changed
from x_session import STAFF_H, STAFF_W, check_centred, check_cursor_note, head_top


def stupelka(session):
    session.start({"SDL_AUDIODRIVER": "dummy"})
    session.find_window("^Stupelka$")
    check(session.title() == "Stupelka", f"title {session.title()!r}")
    check_centred(session, 427, 367)
    bass, treble = (0, 0), (217, 0)

    def staff(at):
        return (at[0], at[1], at[0] + STAFF_W, at[1] + STAFF_H)

    def columns(at, x0, x1):
        return (at[0] + x0, at[1], at[0] + x1, at[1] + STAFF_H)

    # The first task's given note shows on the bass staff at once; switching to the treble
    # staff wipes the bass staff and shows a new given note on the treble one. Each staff's
    # clean picture is the one the other screenshot shows.
    start = session.grab("start")
    session.move(260, 271)
    session.click(1)
    switched = session.grab_until(
        "treble", lambda s: s.region(staff(treble)) != start.region(staff(treble)),
        "choosing the treble staff showed no note on it")
    memo = (0, 294, 427, 367)
    # The new task may read like the old one, so only ask that the memo shows a task.
    check(switched.mask(memo, DARK).count() > 50, "no task in the memo")
    for name, at, drawn, clean in (("bass", bass, start, switched),
                                   ("treble", treble, switched, start)):
        note = changed(clean, drawn, staff(at), DARK)
        check(note.count(columns(at, 76, 108)) >= 40, f"no given note at x 80 on the {name} staff")
        check(note.count(columns(at, 0, 50)) == 0,
              f"something besides the given note was drawn on the {name} staff")
        check(note.count(columns(at, 110, STAFF_W)) >= 8,
              f"the given note on the {name} staff has no name")

    # Over the enabled treble staff the cursor note follows the pointer, drawn together with
    # the given note, which stays where it is.
    shot = check_cursor_note(session, treble, 155)
    given_columns = (treble[0], 0, treble[0] + 150, STAFF_H)
    check(shot.region(given_columns) == switched.region(given_columns),
          "the given note changed while the pointer moved")
    session.move(150, 101)
    session.settle()
    check(session.grab("bass-disabled").region(staff(bass)) == shot.region(staff(bass)),
          "the disabled bass staff reacted to the pointer")

    # "+" reaches the memo: the cursor note is drawn again with a sharp before it.
    session.move(treble[0] + 155, 108)
    before = session.grab_until(
        "before-sharp", lambda s: s.region(staff(treble)) == shot.region(staff(treble)),
        "the cursor note did not come back to the same place")
    session.focus()
    session.key("plus")
    sharp = (treble[0] + 135, head_top(108) - 10, treble[0] + 154, head_top(108) + 24)
    session.grab_until("sharp", lambda s: changed(before, s, sharp, DARK).count() > 15,
                       "\"+\" drew no sharp before the cursor note")

    # A right-button click is an answer too: the memo answers it, right or wrong.
    answered = session.grab("before-answer")
    session.click(3)
    # A wrong answer adds a line; a right one makes a new task, whose sentence may repeat the
    # old one but whose given note is drawn anew.
    session.grab_until("answered",
                       lambda s: s.region(memo) != answered.region(memo)
                       or s.region(given_columns) != answered.region(given_columns),
                       "a right click on the staff brought no answer")
    session.alive()
