"""Errors are Python exceptions carrying the command lines' one-line
messages: OSError for a file that cannot be used, ValueError for bad input."""

import json
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vantrel
from conftest import tool_error


def write(folder, name, text):
    path = folder / name
    path.write_text(text)
    return path


@pytest.fixture
def files(tmp_path, examples):
    """Bad inputs, and the good ones to pair them with."""
    good_line = (examples / "labelled.jsonl").read_text().splitlines()[0]
    return {
        "dict": examples / "pen_dict.txt",
        "stroke": examples / "pen_ru.txt",
        "labelled": examples / "labelled.jsonl",
        "missing": tmp_path / "absent.txt",
        "folder": tmp_path,
        "bad weight": write(tmp_path, "w.txt", "2\nRU 1\nU heavy\n"),
        "bad word": write(tmp_path, "x.txt", "2\nRU 1\nUX 1\n"),
        "bad model": write(tmp_path, "m.json", '{"vantrel_model": 1, "settings": {"sigma": 0}}'),
        "not json": write(tmp_path, "n.json", "sigma=1\n"),
        "bad line": write(tmp_path, "l.jsonl", good_line + "\n{\"points\": [[0, 0]], \"word\": \"U\"}\n"),
        "no word": write(tmp_path, "nw.jsonl", good_line + "\n" + '{"angles": [0.1, 1.5]}\n'),
        "foreign word": write(tmp_path, "fw.jsonl", good_line + "\n" + '{"angles": [0.1], "word": "LLL"}\n'),
        "no length": write(tmp_path, "z.txt", "1 1\n1 1\n1 1\n"),
        "zero weight": write(tmp_path, "zw.txt", "2\nRU 1\nU 0\n"),
        "all bad": write(tmp_path, "ab.jsonl", "{}\nnot json\n"),
    }


def dictionary(files, key):
    return vantrel.Dictionary.from_file(files[key])


def decoder(files, dict_key="dict", model_key=None):
    model = vantrel.Model.load(files[model_key]) if model_key else None
    return vantrel.Decoder(dictionary(files, dict_key), model)


# (what, the Python call, the vantrel-tool arguments, the exception)
CASES = [
    ("missing dictionary", lambda f: dictionary(f, "missing"), ["decode", "missing", "stroke"], OSError),
    ("dictionary is a folder", lambda f: dictionary(f, "folder"), ["decode", "folder", "stroke"], OSError),
    ("weight not a number", lambda f: dictionary(f, "bad weight"), ["decode", "bad weight", "stroke"], ValueError),
    ("word off the alphabet", lambda f: dictionary(f, "bad word"), ["decode", "bad word", "stroke"], ValueError),
    ("word without weight", lambda f: dictionary(f, "zero weight"), ["decode", "zero weight", "stroke"],
     ValueError),
    ("no labelled stroke at all", lambda f: vantrel.evaluate(decoder(f), f["all bad"], on_error="count"),
     ["eval", "dict", "all bad"], ValueError),
    ("missing model", lambda f: vantrel.Model.load(f["missing"]),
     ["decode", "dict", "stroke", "--model", "missing"], OSError),
    ("model out of range", lambda f: vantrel.Model.load(f["bad model"]),
     ["decode", "dict", "stroke", "--model", "bad model"], ValueError),
    ("model not JSON", lambda f: vantrel.Model.load(f["not json"]),
     ["decode", "dict", "stroke", "--model", "not json"], ValueError),
    ("missing labelled set", lambda f: vantrel.evaluate(decoder(f), f["missing"]),
     ["eval", "dict", "missing"], OSError),
    ("a line with one point", lambda f: vantrel.evaluate(decoder(f), f["bad line"]),
     ["eval", "dict", "bad line"], ValueError),
    ("a line without word", lambda f: vantrel.evaluate(decoder(f), f["no word"]),
     ["eval", "dict", "no word"], ValueError),
    ("fit: a word not in the dictionary", lambda f: vantrel.fit(dictionary(f, "dict"), f["foreign word"]),
     ["fit", "dict", "foreign word"], ValueError),
    ("fit: too few strokes", lambda f: vantrel.fit(dictionary(f, "dict"), f["labelled"], folds=50),
     ["fit", "dict", "labelled", "--folds", 50], ValueError),
]


@pytest.mark.parametrize("what, call, args, exception", CASES, ids=[c[0] for c in CASES])
def test_errors_carry_the_command_lines_message(tool, files, what, call, args, exception):
    done = tool(*[files.get(a, a) if isinstance(a, str) else a for a in args], check=False)
    with pytest.raises(exception) as raised:
        call(files)
    message = tool_error(done)
    if what.startswith("fit: a word"):  # fit lists every unusable line, then gives up
        message = done.stderr.splitlines()[0][len("vantrel-tool: "):]
    assert str(raised.value) == message


def test_a_stroke_without_length_is_refused_as_the_tool_refuses_it(tool, files):
    done = tool("decode", files["dict"], files["no length"], check=False)
    with pytest.raises(ValueError) as raised:
        decoder(files).decode(np.loadtxt(files["no length"]))
    assert tool_error(done) == f"{files['no length']}: {raised.value}"


@pytest.mark.parametrize("call, message", [
    (lambda d: d.decode(np.zeros((3, 3))), "a stroke must be angles of shape (T,) or points of shape (N, 2), not (3, 3)"),
    (lambda d: d.decode(np.zeros((1, 2))), "a stroke needs at least two points, found 1"),
    (lambda d: d.decode(np.array([[0, 0], [np.nan, 1]])), "point 2 of 2 is not finite"),
    (lambda d: d.decode(np.array([[0, 0], [2e9, 1]])), "point 2 of 2 lies beyond +-1e9"),
    (lambda d: d.decode(np.array([])), "the stroke has no angles"),
    (lambda d: d.decode([0.1, np.inf]), "angle 2 of 2 is not finite"),
    (lambda d: d.decode([0.1], top=-1), "top must be a whole number from 0 to 1000000, got -1"),
    (lambda d: d.decode([0.1], top=2000000), "top must be a whole number from 0 to 1000000, got 2000000"),
    (lambda d: d.live([0.1], top=-1), "top must be a whole number from 0 to 1000000, got -1"),
    (lambda d: d.decode_many([[0.1], [[0, 0], [0, 0]]]), "strokes[1]: the stroke has no length (all its points coincide)"),
    (lambda d: d.decode_many([[0.1]], threads=-2), "threads must be a whole number from 0 to 1024, got -2"),
    (lambda d: vantrel.evaluate(d, [([0.1], "RU"), ([0.2], "R X")]),
     'labelled[1]: "word" must be a direction-word over R9U7L1D3*, got "R X"'),
    (lambda d: vantrel.evaluate(d, [([0.1], "RU")], top=0), "top must be a whole number from 1 to 1000000, got 0"),
    (lambda d: vantrel.evaluate(d, [[0.1]]), "labelled[0]: expected a (stroke, word) pair"),
    (lambda d: vantrel.Model(sigma=0), "sigma must lie in (0, 100]"),
    (lambda d: vantrel.Model(advance=1.5), "advance must lie in (0, 1]"),
    (lambda d: vantrel.Model(resample=1), "resample must be a whole number from 2 to 10000, got 1"),
    (lambda d: vantrel.Model().save("unused.json"), "a model file names its dictionary: save(path, dictionary)"),
    (lambda d: vantrel.Dictionary({"RU": 1, "U^": 1}),
     'the dictionary: entry 2 of 2: the word "U^" holds \'^\', which is not one of R9U7L1D3*'),
    (lambda d: vantrel.Dictionary([("RU", float("nan"))]), 'the dictionary: entry 1: the weight of "RU" is not finite'),
    (lambda d: vantrel.Dictionary([("RU", 1e308), ("U", 1e308)]), "the dictionary: the sum of the weights overflows"),
    (lambda d: vantrel.Dictionary([("", 1)]), "the dictionary: entry 1: the word is empty"),
    (lambda d: vantrel.Dictionary({"RU": 1, "U": -1}),
     'the dictionary: entry 2 of 2: the word "U" has the weight -1; every word needs a weight above 0'),
    (lambda d: vantrel.evaluate(d, []), "labelled: no labelled strokes"),
    (lambda d: vantrel.evaluate(d, [([0.1], "RU")], reject=1.5), "reject must be a number from 0 to 1, got 1.5"),
    (lambda d: vantrel.Dictionary({"R\0U": 1}), 'the dictionary: entry 1: the word "R\\x00U" holds a NUL byte'),
    (lambda d: vantrel.Dictionary({"U": 1, "\0RU": 1}), 'the dictionary: entry 2: the word "\\x00RU" holds a NUL byte'),
    (lambda d: vantrel.Dictionary({"R" * 100000: 1, "U": 1}), "the dictionary: entry 1: the word is longer than 999 characters"),
    (lambda d: vantrel.Decoder(vantrel.Dictionary({})), "the word list is empty"),
    (lambda d: vantrel.fit(d.dictionary, [([0.1, 1.5], "RU")] * 4, folds=1), "folds must be a whole number from 2 to 1000"),
])
def test_bad_python_values_raise_value_error(files, call, message):
    with pytest.raises(ValueError) as raised:
        call(decoder(files))
    assert str(raised.value) == message


def test_counting_errors_scores_the_rest_as_eval_does(tool, files):
    done = tool("eval", files["dict"], files["bad line"], check=False)
    e = vantrel.evaluate(decoder(files), files["bad line"], on_error="count")
    assert (e.strokes, e.failed) == (1, 1)
    assert e.errors == [tool_error(done)]
    assert [l for l in e.report().splitlines() if not l.startswith("speed")] == \
        [l for l in done.stdout.splitlines() if not l.startswith("speed")]


def test_a_bad_batch_line_becomes_an_error_line(tool, files):
    text = files["bad line"].read_text()
    done = tool("batch", files["dict"], files["bad line"], check=False)
    lines = decoder(files).batch_lines(text, source=str(files["bad line"]))
    assert [json.loads(l) for l in lines] == [json.loads(l) for l in done.stdout.splitlines()]
    assert "error" in json.loads(lines[1])


def test_running_out_of_memory_raises_memory_error(examples):
    # A child process with little address space left asks for the weights of
    # a long stroke (200,000 steps by 40 positions, 64 MB); the failed
    # allocation must surface as MemoryError, not crash the interpreter.
    script = textwrap.dedent("""
        import resource, numpy as np, vantrel
        decoder = vantrel.Decoder(vantrel.Dictionary({"R" * 38: 1.0, "U": 1.0}))
        stroke = np.zeros(200000)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (48 << 20), hard))
        try:
            decoder.decode_many([stroke], position_weights=True, threads=1)
        except MemoryError as e:
            print("MemoryError", e)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout.strip() == "MemoryError out of memory", done.stderr


def test_a_word_as_long_as_a_dictionary_file_may_hold_decodes(tool, tmp_path):
    longest = "R" * 999
    (tmp_path / "d.txt").write_text(f"2\n{longest} 1\nU 1\n")
    (tmp_path / "d+1.txt").write_text(f"2\n{longest}R 1\nU 1\n")
    assert vantrel.Decoder(vantrel.Dictionary({longest: 1, "U": 1})).decode([1.6] * 6).word == "^U$"
    refused = tool_error(tool("decode", tmp_path / "d+1.txt", "-", check=False))
    assert refused.endswith(": entry 1 of 2: the word is longer than 999 characters")
    with pytest.raises(ValueError, match="longer than 999 characters$"):
        vantrel.Dictionary({longest + "R": 1, "U": 1})


class Lazy:
    """An array-like whose conversion raises what it was given."""

    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error


@pytest.mark.parametrize("call, message", [
    (lambda d: d.decode([True, False]), "a stroke must be an array of numbers, not of bool"),
    (lambda d: d.decode(np.array([1 + 2j, 1])), "a stroke must be an array of numbers, not of complex128"),
    (lambda d: d.decode(["1", "2"]), "a stroke must be an array of numbers, not of <U1"),
    (lambda d: d.decode(np.array(["2020-01-01"], dtype="datetime64[D]")),
     "a stroke must be an array of numbers, not of datetime64[D]"),
    (lambda d: d.decode([0.1, None]), "a stroke must be an array of numbers, not of object"),
    (lambda d: d.decode_many([[0.1], "up"]), "strokes[1]: a stroke must be an array of numbers, not of <U2"),
    (lambda d: d.decode([0.1], top="3"), None),
    (lambda d: vantrel.Decoder(5), "dictionary must be a vantrel.Dictionary, not int"),
    (lambda d: vantrel.Decoder(d.dictionary, "model.json"), "model must be a vantrel.Model, not str"),
    (lambda d: vantrel.Dictionary(5), None),
    (lambda d: vantrel.Dictionary([("RU", 1, 2)]), "the dictionary: entry 1: expected a (word, weight) pair"),
    (lambda d: vantrel.Dictionary({"RU": "heavy"}), "the dictionary: entry 1: expected a (word, weight) pair"),
    (lambda d: vantrel.Dictionary.from_file(5), None),
])
def test_bad_python_types_raise_type_error(files, call, message):
    with pytest.raises(TypeError) as raised:
        call(decoder(files))
    if message is not None:
        assert str(raised.value) == message


def test_what_numpy_raises_converting_a_stroke_is_kept(files):
    d = decoder(files)
    with pytest.raises(TypeError, match="^a stroke must be an array of numbers$") as raised:
        d.decode([[0, 0], [1]])  # ragged
    assert isinstance(raised.value.__cause__, ValueError)
    broken = ValueError("the source went away")
    with pytest.raises(TypeError) as raised:
        d.decode(Lazy(broken))
    assert raised.value.__cause__ is broken
    for error in (KeyboardInterrupt(), MemoryError(), OSError("disk")):
        with pytest.raises(type(error)) as raised:
            d.decode_many([[0.1], Lazy(error)])
        assert raised.value is error


def test_a_bytes_path_reads_as_its_text(files):
    with pytest.raises(OSError) as as_text:
        vantrel.Dictionary.from_file(str(files["missing"]))
    with pytest.raises(OSError) as as_bytes:
        vantrel.Dictionary.from_file(bytes(files["missing"]))
    assert str(as_bytes.value) == str(as_text.value)
    assert vantrel.Dictionary.from_file(bytes(files["dict"])).source == str(files["dict"])
