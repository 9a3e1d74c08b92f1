"""Drawings of several strokes against a character table: the posteriors,
a session stroke by stroke against a whole decode, the command line's
answers, and what is refused."""

import json
import math
import pickle

import numpy as np
import pytest

import vantrel

TABLE = "一\tR\n十\tR D\n丁\tR D7\n七\tR DRU\n八\t1 3\n口\tD R 1\n"
RIGHT = np.array([[0, 50], [100, 50]])
DOWN = np.array([[50, 100], [50, 0]])
HOOK = np.array([[50, 100], [50, 10], [30, 25]])


@pytest.fixture(scope="module")
def decoder():
    return vantrel.CharacterDecoder(vantrel.CharacterTable(TABLE))


def test_the_table_reads_entries_and_weights():
    table = vantrel.CharacterTable("A\t3\tR D\nB\t1\tR\n")
    assert len(table) == 2
    assert list(table) == [("A", 0.75, ["R", "D"]), ("B", 0.25, ["R"])]
    assert table.stroke_words == ["R", "D"]
    assert list(pickle.loads(pickle.dumps(table))) == list(table)


def test_decode_gives_an_exact_posterior_over_entries_of_the_stroke_count(decoder):
    result = decoder.decode([RIGHT, HOOK], top=10)
    assert result["char"] == "丁"
    assert result["words"] == ["R", "D7"]
    assert [s["word"] for s in result["strokes"]] == ["^R$", "^D7$"]
    names = [c["char"] for c in result["top"]]
    assert sorted(names) == sorted(["十", "丁", "七", "八"])  # the two-stroke entries
    assert math.isclose(sum(c["probability"] for c in result["top"]), 1.0, rel_tol=1e-12)


def test_a_session_gives_what_a_whole_decode_of_the_same_strokes_gives(decoder):
    session = decoder.session()
    for n, stroke in enumerate([DOWN, RIGHT, np.array([[100, 50], [0, 0]])], start=1):
        session.add_stroke(stroke)
        assert len(session) == n
    drawn = [DOWN, RIGHT, np.array([[100, 50], [0, 0]])]
    assert session.candidates(top=6) == decoder.candidates(drawn, top=6)
    assert session.complete(top=6) == decoder.decode(drawn, top=6)
    assert session.complete(top=1)["char"] == "口"
    session.undo_stroke()
    assert session.candidates(top=6) == decoder.candidates(drawn[:2], top=6)
    session.clear()
    assert len(session) == 0


def test_the_same_drawing_decodes_as_the_command_line_decodes_it(decoder, tool, tmp_path):
    table = tmp_path / "table.txt"
    table.write_text(TABLE)
    drawing = tmp_path / "drawing.json"
    drawing.write_text(json.dumps({"strokes": [RIGHT.tolist(), HOOK.tolist()]}))
    done = tool("decode", "--characters", table, drawing, "--top", "4", "--format", "json")
    assert decoder.decode([RIGHT, HOOK], top=4) == json.loads(done.stdout)


def test_a_pickled_decoder_decodes_alike(decoder):
    again = pickle.loads(pickle.dumps(decoder))
    assert again.decode([RIGHT, DOWN], top=3) == decoder.decode([RIGHT, DOWN], top=3)


def test_another_stroke_count_fits_nothing(decoder):
    result = decoder.decode([RIGHT, RIGHT, RIGHT, RIGHT], top=3)
    assert result["fits"] is False and result["char"] is None and result["probability"] == 0.0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda d: d.decode([]), ValueError, "a drawing needs at least one stroke"),
        (lambda d: d.decode([RIGHT, np.zeros((0, 2))]), ValueError, "strokes[1]: "),
        (lambda d: d.decode([RIGHT, np.array([[3, 3], [3, 3]])]), ValueError, "stroke 2: the stroke has no length"),
        (lambda d: d.decode([RIGHT], top=-1), ValueError, "top must be a whole number"),
        (lambda d: d.decode(["no stroke"]), TypeError, "strokes[0]: "),
        (lambda d: d.session().add_stroke(np.array([[1, 1], [1, 1]])), ValueError, "stroke 1: "),
    ],
)
def test_bad_drawings_are_refused_with_the_tools_messages(decoder, call, error, message):
    with pytest.raises(error, match=message.replace("[", r"\[").replace("]", r"\]")):
        call(decoder)


def test_bad_tables_are_refused_naming_the_line(tmp_path):
    with pytest.raises(ValueError, match=r"the table:2: stroke 1: the word \"Rx\" holds"):
        vantrel.CharacterTable("A\tR\nB\tRx\n")
    with pytest.raises(OSError):
        vantrel.CharacterTable.from_file(tmp_path / "missing.txt")
    with pytest.raises(TypeError):
        vantrel.CharacterDecoder("not a table")
