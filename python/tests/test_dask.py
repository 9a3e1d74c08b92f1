"""vantrel.dask on a real two-process cluster on loopback: a JSON Lines file
in three partitions gives vantrel-tool batch's lines, line for line, and
the evaluation of vantrel.evaluate; each worker builds its decoder once."""

import pytest

distributed = pytest.importorskip("distributed")

import vantrel
import vantrel.dask
from conftest import batch_output, tool_error


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, host="127.0.0.1",
                                       dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0")
    with cluster, distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def strokes_file(generated, tmp_path_factory):
    """Generated strokes with a blank line and a bad one among them, which
    must keep their line numbers across partitions."""
    lines = generated["points"].read_text().splitlines()[:150]
    lines[40] = ""
    lines[100] = '{"points": [[1, 1], [1, 1]]}'
    path = tmp_path_factory.mktemp("dask") / "strokes.jsonl"
    path.write_text("\n".join(lines) + "\n")
    return path


def test_decode_bag_gives_the_batch_lines_in_order(client, tool, examples, strokes_file, tmp_path):
    model = tmp_path / "model.json"
    vantrel.Model(sigma=0.6, resample=32).save(model, vantrel.Dictionary.from_file(examples / "pen_dict.txt"))
    for top, model_arg, flags in [(0, None, []), (3, str(model), ["--model", model])]:
        want = batch_output(tool("batch", examples / "pen_dict.txt", strokes_file, "--top", top, *flags,
                                 check=False))
        bag = vantrel.dask.decode_bag(str(examples / "pen_dict.txt"), str(strokes_file), model=model_arg,
                                      top=top, partitions=3)
        assert bag.npartitions == 3
        got = bag.compute()
        assert got == want
        assert [line["line"] for line in got if "error" in line] == [101]
        assert all(n > 0 for n in bag.map_partitions(lambda p: [len(p)]).compute())

    # Two settings, two decoders per worker at most, however many tasks ran.
    built = client.run(lambda: vantrel.dask.decoders_built)
    assert len(built) == 2 and all(1 <= n <= 2 for n in built.values()), built


def test_evaluate_bag_reduces_to_the_evaluation_of_the_whole(client, examples, generated, strokes_file):
    dictionary = examples / "pen_dict.txt"
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(dictionary))
    files = [str(generated["angles"]), str(examples / "labelled.jsonl")]
    total = vantrel.dask.evaluate_bag(str(dictionary), files, top=3, partitions=3, reject=0.7).compute()
    whole = vantrel.evaluate(decoder, [(s, w) for f in files for s, w in _pairs(f)], top=3, reject=0.7)
    assert total.report(seconds=1, threads=2) == whole.report(seconds=1, threads=2)

    counted = vantrel.dask.evaluate_bag(str(dictionary), str(strokes_file), partitions=3, on_error="count").compute()
    alone = vantrel.evaluate(decoder, strokes_file, on_error="count")
    assert counted.report(seconds=1, threads=1) == alone.report(seconds=1, threads=1)
    assert counted.errors == alone.errors and counted.failed == 1
    with pytest.raises(ValueError, match=f"^{strokes_file}:101: "):
        vantrel.dask.evaluate_bag(str(dictionary), str(strokes_file), partitions=3).compute()
    unlabelled = examples / "strokes.jsonl"
    with pytest.raises(ValueError, match=f"^{unlabelled}: no labelled strokes that could be scored$"):
        vantrel.dask.evaluate_bag(str(dictionary), str(unlabelled), partitions=2, on_error="count").compute()


def _pairs(path):
    import json
    import numpy as np
    for line in open(path):
        record = json.loads(line)
        yield np.array(record.get("points", record.get("angles"))), record["word"]


def test_a_submitted_decode_returns_its_result(client, examples):
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"))
    stroke = [[0, 0], [10, 0], [10, 10]]
    got = client.submit(decoder.decode, stroke, top=3).result()
    assert got.to_json() == decoder.decode(stroke, top=3).to_json()


@pytest.mark.parametrize("settings", [{"top": 0}, {"reject": 1.5}])
def test_evaluate_bag_refuses_at_once_what_evaluate_refuses(examples, settings):
    labelled = examples / "labelled.jsonl"
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"))
    with pytest.raises(ValueError) as direct:
        vantrel.evaluate(decoder, labelled, **settings)
    with pytest.raises(ValueError) as bag:
        vantrel.dask.evaluate_bag(examples / "pen_dict.txt", labelled, **settings)
    assert str(bag.value) == str(direct.value)
