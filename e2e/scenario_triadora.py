# SPDX-License-Identifier: GPL-3.0-or-later
"""Triadora in a real X server: the staves, the chord column, the keyboard strip, the memo."""

from harness import check
from screen import DARK, GREEN, RED, changed
from x_session import STAFF_H, STAFF_W, check_centred, check_cursor_note, head_top

BASS = (0, 0)
TREBLE = (267, 0)
CHORD_COLUMN = (104, 0, 148, STAFF_H)
STRIP = (5, 366, 708, 427)
WHITE_KEY_W = 11  # the strip's white keys, 11 pixels apart


def red_head(shot, staff):
    left, top = staff
    return shot.mask((left, top, left + STAFF_W, top + STAFF_H), RED).bbox()


def one_red_key(shot):
    """Red in the strip, all of it within one key: a second red key would widen the box."""
    red = shot.mask(STRIP, RED).bbox()
    return red is not None and red[2] - red[0] <= WHITE_KEY_W + 1


def triadora(session):
    session.start({"SDL_AUDIODRIVER": "dummy"})
    session.find_window("^Triadora$")
    check(session.title() == "Triadora", f"title {session.title()!r}")
    check_centred(session, 711, 561)

    # At start both staves are clean and the keyboard strip is hidden.
    start = session.grab("start")
    for staff in (BASS, TREBLE):
        check(red_head(start, staff) is None, f"a note on the staff at {staff} before any move")
    check(start.mask(STRIP, DARK).count() == 0, "the keyboard strip shows in a staff mode")

    # Over the bass staff: the cursor note follows the pointer, the given note is red in the
    # chord column, and the treble staff stays clean.
    shot = check_cursor_note(session, BASS, 155)
    given = red_head(shot, BASS)
    check(given is not None, "no given note on the bass staff")
    check(104 <= given[0] and given[2] <= 128, f"the given note lies at x {given[0]}..{given[2]}")
    check(red_head(shot, TREBLE) is None, "the disabled treble staff shows a note")

    # A click adds the cursor note to the chord; a click with another button on the same
    # place takes it away again. The row is kept well away from the given note, so the
    # new head is neither the given note nor a second beside it.
    rows = [73, 87, 101, 115, 129, 143, 59]
    y = max(rows, key=lambda r: abs(head_top(r) - given[1]))
    band = (104, head_top(y) + 2, 128, head_top(y) + 12)
    session.move(160, y)
    before = session.grab_until(
        "before-click",
        lambda s: s.mask((160, head_top(y), 183, head_top(y) + 14), DARK).count() > 0,
        "no cursor note before the click")
    session.click(1)
    session.move(172, y)  # every move redraws the chord from the chord itself
    added = session.grab_until("added",
                               lambda s: changed(before, s, band, DARK).count() > 40,
                               "a click on the staff added no black head to the chord")
    check(red_head(added, BASS) == given, "the given note moved when a note was added")
    session.click(3)
    session.move(160, y)
    session.grab_until("removed",
                       lambda s: s.region(CHORD_COLUMN) == before.region(CHORD_COLUMN),
                       "a second click on the note did not take it away again")

    # "+" reaches the memo, which holds the focus: the cursor note gets a sharp at once and
    # the staff shows it alone until the pointer moves.
    session.focus()
    session.key("plus")
    sharp = (160 - 20, head_top(y) - 10, 160 - 1, head_top(y) + 24)
    alone = session.grab_until(
        "sharp", lambda s: changed(before, s, sharp, DARK).count() > 15,
        "\"+\" drew no sharp before the cursor note")
    check(red_head(alone, BASS) is None, "the chord is drawn at once after \"+\"")
    session.move(161, y)
    session.grab_until("sharp-moved", lambda s: red_head(s, BASS) == given,
                       "the chord did not come back with the next move")

    # Keyboard mode: the strip shows the new task's given note as the one red key, the staves
    # are clean and do not react to the pointer, and the memo shows the new task.
    session.move(300, 341)
    session.click(1)

    memo = (0, 471, 711, 561)
    keys = session.grab_until("keyboard", one_red_key,
                              "the keyboard strip does not show exactly one red key")
    check(keys.region(memo) != start.region(memo),
          "the memo did not take the new task")
    check(red_head(keys, BASS) is None, "the bass staff is not clean in keyboard mode")
    session.move(155, 101)
    session.settle()
    check(session.grab("bass-disabled").region((0, 0, STAFF_W, STAFF_H))
          == keys.region((0, 0, STAFF_W, STAFF_H)), "the disabled bass staff drew a note")

    # A click on a white key far from the red one adds it in green; a second click removes it.
    red_x = keys.mask(STRIP, RED).bbox()[0] - STRIP[0]
    white = 5 if red_x > 300 else 45
    session.move(STRIP[0] + 11 * white + 6, STRIP[1] + 42)
    session.click(1)
    green = session.grab_until("green-key", lambda s: s.mask(STRIP, GREEN).count() > 0,
                               "a click on a key added no green key")
    gx = green.mask(STRIP, GREEN).bbox()
    check(gx[0] - STRIP[0] >= 11 * white and gx[2] - STRIP[0] <= 11 * white + 12,
          f"the green key lies at x {gx[0] - STRIP[0]}..{gx[2] - STRIP[0]}, not on white key {white}")
    check(one_red_key(green), "the red key changed when a key was added")
    session.click(1)
    session.grab_until("green-removed", lambda s: s.region(STRIP) == keys.region(STRIP),
                       "a second click on the green key did not take it away")

    # "Готово" on a two-note chord: a wrong answer, told in the memo; the student's key goes.
    session.click(1)
    session.grab_until("green-again", lambda s: s.mask(STRIP, GREEN).count() > 0,
                       "a third click on the key added no green key")
    session.move(154, 448)
    session.click(1)
    session.grab_until("checked",
                       lambda s: s.region(memo) != keys.region(memo)
                       and s.mask(STRIP, GREEN).count() == 0 and one_red_key(s),
                       "after \"Готово\" the memo is unchanged or the strip does not show "
                       "the given note alone")
    session.alive()
