"""The module's results are vantrel-tool's, bit for bit: the bundled examples
and a few hundred generated strokes go through both, and every figure is
compared exactly (JSON numbers round-trip doubles exactly)."""

import json
import pickle

import numpy as np
import pytest

import vantrel
from conftest import ROOT, batch_output

DATA = ROOT / "tests" / "tool_testdata"


def strokes_of(path):
    """The strokes of a JSON Lines file as numpy arrays, with ids and words."""
    out = []
    for line in open(path):
        if line.strip():
            record = json.loads(line)
            shape = np.array(record["points"] if "points" in record else record["angles"], dtype=float)
            out.append((record.get("id"), shape, record.get("word")))
    return out


def expected_lines(results, records):
    lines = []
    for number, (result, (id_, _, _)) in enumerate(zip(results, records), start=1):
        line = {"line": number}
        if id_ is not None:
            line["id"] = id_
        line.update(result.to_dict())
        lines.append(line)
    return lines


@pytest.fixture(scope="module")
def fitted_model(tool, examples, tmp_path_factory):
    path = tmp_path_factory.mktemp("model") / "model.json"
    tool("fit", examples / "pen_dict.txt", examples / "fit_strokes.jsonl", "-o", path, "-j", 2)
    return path


@pytest.mark.parametrize("source", ["strokes.jsonl", "labelled.jsonl", "fit_strokes.jsonl",
                                    "generated:angles", "generated:points"])
@pytest.mark.parametrize("top, y_down, with_model", [(0, False, False), (3, False, False),
                                                      (2, True, False), (3, False, True)])
def test_batch_decode_and_decode_many_give_the_tools_lines(tool, examples, generated, fitted_model,
                                                          source, top, y_down, with_model):
    path = generated[source.split(":")[1]] if source.startswith("generated:") else examples / source
    flags = ["--top", top] + (["--y-down"] if y_down else []) + (["--model", fitted_model] if with_model else [])
    want = batch_output(tool("batch", examples / "pen_dict.txt", path, *flags))

    model = vantrel.Model.load(fitted_model) if with_model else None
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"), model)
    records = strokes_of(path)
    one_by_one = [decoder.decode(shape, top=top, y_down=y_down) for _, shape, _ in records]
    many = decoder.decode_many([shape for _, shape, _ in records], top=top, y_down=y_down, threads=3)
    lines = decoder.batch_lines(path.read_text(), top=top, y_down=y_down, source=str(path))

    assert expected_lines(one_by_one, records) == want
    assert expected_lines(many, records) == want
    assert [json.loads(line) for line in lines] == want


def test_a_learned_model_with_word_start_states_decodes_as_the_tool(tool, tmp_path):
    dictionary, strokes = DATA / "real_strokes_dict.txt", DATA / "real_strokes_sample.jsonl"
    model = tmp_path / "learned.json"
    tool("train", dictionary, strokes, "--substates", 2, "--turn", "--chord", "--word-start",
         "--iterations", 10, "--folds", 2, "-o", model)
    assert json.loads(model.read_text())["vantrel_model"] == 3
    want = batch_output(tool("batch", dictionary, strokes, "--top", 3, "--model", model))

    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(dictionary), vantrel.Model.load(model))
    records = strokes_of(strokes)
    assert expected_lines([decoder.decode(shape, top=3) for _, shape, _ in records], records) == want
    # Pickled, the learned model keeps its states.
    decoder = pickle.loads(pickle.dumps(decoder))
    assert decoder.model.to_json() == model.read_text()
    assert expected_lines([decoder.decode(shape, top=3) for _, shape, _ in records], records) == want


def without_speed(report):
    return [line for line in report.splitlines() if not line.startswith("speed:")]


@pytest.mark.parametrize("source, top, reject", [("labelled.jsonl", 5, None), ("generated:angles", 3, 0.6),
                                                 ("generated:points", 5, None), ("generated:points", 1, 0.9)])
def test_evaluate_reports_the_figures_of_eval(tool, examples, generated, tmp_path, source, top, reject):
    path = generated[source.split(":")[1]] if source.startswith("generated:") else examples / source
    csv = tmp_path / "matrix.csv"
    flags = ["--reject", reject] if reject is not None else []
    done = tool("eval", examples / "pen_dict.txt", path, "--top", top, "--csv", csv, *flags)
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"))

    from_file = vantrel.evaluate(decoder, path, top=top, threads=2, reject=reject)
    from_arrays = vantrel.evaluate(decoder, [(shape, word) for _, shape, word in strokes_of(path)], top=top,
                                   reject=reject)
    for e in (from_file, from_arrays):
        assert without_speed(e.report()) == without_speed(done.stdout)
        assert e.confusion_csv() == csv.read_text()
    assert from_file.strokes == len(strokes_of(path))
    assert from_file.accuracy_at_rank[0] == from_file.hits_at(1) / from_file.strokes


@pytest.mark.parametrize("source, folds", [("fit_strokes.jsonl", 5), ("generated:angles", 3)])
def test_fit_writes_the_model_file_of_fit(tool, examples, generated, tmp_path, source, folds):
    path = generated[source.split(":")[1]] if source.startswith("generated:") else examples / source
    theirs = tmp_path / "tool.json"
    done = tool("fit", examples / "pen_dict.txt", path, "-o", theirs, "--folds", folds,
                "--target-accuracy", 0.9)

    result = vantrel.fit(vantrel.Dictionary.from_file(examples / "pen_dict.txt"), path, folds=folds,
                         target_accuracy=0.9, threads=2)
    ours = tmp_path / "python.json"
    result.model.save(ours)
    assert ours.read_bytes() == theirs.read_bytes()
    assert result.model == vantrel.Model.load(theirs)
    assert result.searched_resample == source.endswith("points") or source == "fit_strokes.jsonl"
    assert result.training.accuracy == result.model.figures.accuracy
    assert result.report() + f"model written to {theirs}\n" == done.stdout
    from_arrays = vantrel.fit(vantrel.Dictionary.from_file(examples / "pen_dict.txt"),
                              [(shape, word) for _, shape, word in strokes_of(path)], folds=folds,
                              target_accuracy=0.9)
    assert from_arrays.model == result.model and from_arrays.report() == result.report()


def test_decode_and_render_of_one_stroke_match_the_tool(tool, examples, tmp_path):
    dictionary, stroke = examples / "pen_dict.txt", examples / "pen_ru.txt"
    points = np.loadtxt(stroke, comments="#").reshape(-1, 2)
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(dictionary))

    want = json.loads(tool("decode", dictionary, stroke, "--top", 4, "--format", "json").stdout)
    assert decoder.decode(points, top=4).to_dict() == want

    for flags, y_down in [([], False), (["--y-down"], True)]:
        svg = tmp_path / "stroke.svg"
        tool("render", dictionary, stroke, "-o", svg, *flags)
        assert vantrel.render_svg(decoder, points, y_down=y_down) == svg.read_text()
