"""Dictionaries, models, decoders, results and live guesses pickle and copy
by value, so that they cross to other processes: a decoder's bound method
maps over a process pool, and what it returns comes back whole."""

import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import vantrel

RU_ANGLES = np.array([0.1, 0.0, -0.1, 1.5, 1.6, 1.7])


@pytest.fixture(scope="module")
def decoder(examples):
    return vantrel.Decoder(vantrel.Dictionary.from_file(examples / "pen_dict.txt"), vantrel.Model(sigma=0.7))


def same_result(a, b):
    assert (a.word, a.probability, a.labels, a.top, a.fits) == (b.word, b.probability, b.labels, b.top, b.fits)
    assert (a.position_weights is None) == (b.position_weights is None)
    if a.position_weights is not None:
        assert np.array_equal(a.position_weights, b.position_weights)
    assert a.to_json() == b.to_json()


@pytest.mark.parametrize("duplicate", [lambda v: pickle.loads(pickle.dumps(v)), copy.copy, copy.deepcopy],
                         ids=["pickle", "copy", "deepcopy"])
def test_every_value_comes_back_equal(decoder, duplicate):
    d = decoder.dictionary
    again = duplicate(d)
    assert (list(again), again.source, again.checksum) == (list(d), d.source, d.checksum)

    for result in (decoder.decode(RU_ANGLES, top=3, position_weights=True), decoder.decode([0.0])):
        same_result(duplicate(result), result)

    guess = decoder.live(RU_ANGLES[:3])[0]
    back = duplicate(guess)
    assert (back.word, back.probability, back.letter) == (guess.word, guess.probability, guess.letter)

    rebuilt = duplicate(decoder)
    assert rebuilt.model == decoder.model and list(rebuilt.dictionary) == list(d)
    same_result(rebuilt.decode(RU_ANGLES, top=5), decoder.decode(RU_ANGLES, top=5))


def test_a_pool_maps_a_decoders_method_over_strokes(decoder):
    strokes = [RU_ANGLES, RU_ANGLES[::-1], [[0, 0], [10, 0], [10, 10]]]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(decoder.decode, strokes)
    for got, stroke in zip(results, strokes):
        same_result(got, decoder.decode(stroke))
