"""decode_many spreads strokes over threads with the GIL released; one
decoder serves many Python threads at once, with the results of one."""

import json
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vantrel


@pytest.fixture(scope="module")
def workload(examples, generated):
    decoder = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"))
    strokes = []
    for path in (generated["points"], generated["angles"]):
        for line in open(path):
            record = json.loads(line)
            strokes.append(np.array(record.get("points", record.get("angles")), dtype=float))
    serial = [r.to_dict() for r in decoder.decode_many(strokes, top=3, position_weights=True, threads=1)]
    return decoder, strokes, serial


@pytest.mark.parametrize("threads", [2, 7, 0, 1000])
def test_any_number_of_threads_gives_the_serial_results_in_order(workload, threads):
    decoder, strokes, serial = workload
    results = decoder.decode_many(strokes, top=3, position_weights=True, threads=threads)
    assert [r.to_dict() for r in results] == serial
    assert all(r.position_weights.shape == (len(r.labels), len(r.word)) for r in results)


def test_python_threads_share_one_decoder(workload):
    decoder, strokes, serial = workload

    def run(i):
        if i % 2:
            return [r.to_dict() for r in decoder.decode_many(strokes, top=3, threads=3)]
        return [decoder.decode(s, top=3).to_dict() for s in strokes]

    with ThreadPoolExecutor(max_workers=6) as pool:
        for got in pool.map(run, range(12)):
            assert got == serial


def test_other_python_threads_run_while_strokes_are_decoded(workload):
    decoder, strokes, _ = workload
    ticks = 0
    stop = threading.Event()

    def count():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = ticks
        decoder.decode_many(strokes * 20, threads=1)
        during = ticks - before
    finally:
        stop.set()
        counter.join()
    # With the GIL held for the whole call the counter would stand still.
    assert during > 1000
