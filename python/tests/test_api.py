"""The module's objects: dictionaries, models, decoders and their results."""

import pickle
import warnings

import numpy as np
import pytest

import vantrel


@pytest.fixture(scope="module")
def pen(examples):
    return vantrel.Dictionary.from_file(examples / "pen_dict.txt")


@pytest.fixture(scope="module")
def pen_decoder(pen):
    return vantrel.Decoder(pen)


RU_ANGLES = np.array([0.1, 0.0, -0.1, 1.5, 1.6, 1.7])


class TestDictionary:
    def test_pairs_dicts_and_files_give_the_same_normalised_list(self, examples, pen):
        pairs = [(w, 2.0 * p) for w, p in pen]  # scaled: normalised back
        for d in (vantrel.Dictionary(pairs), vantrel.Dictionary(dict(pairs)), pen):
            assert len(d) == 10
            assert list(d) == list(pen)
            assert sum(p for _, p in d) == pytest.approx(1.0)
            assert d.checksum == pen.checksum
        assert list(pen)[0] == ("R", 3 / 17)
        assert pen.source == str(examples / "pen_dict.txt")

    def test_the_checksum_covers_the_distinct_words_only(self):
        base = vantrel.Dictionary({"RU": 1, "U": 2})
        assert vantrel.Dictionary({"U": 5, "RU": 1}).checksum == base.checksum  # weights and order
        repeated = vantrel.Dictionary([("RU", 1), ("U", 1), ("RU", 1)])
        assert (len(repeated), repeated.distinct_words, repeated.checksum) == (3, 2, base.checksum)
        assert vantrel.Dictionary({"RU": 1, "D": 2}).checksum != base.checksum

    def test_the_checksum_is_the_one_a_fitted_model_records(self, examples, tool, tmp_path, pen):
        tool("fit", examples / "pen_dict.txt", examples / "labelled.jsonl", "-o", tmp_path / "m.json")
        assert vantrel.Model.load(tmp_path / "m.json").dictionary_checksum == pen.checksum


class TestModel:
    def test_the_defaults_are_the_standard_model(self):
        m = vantrel.Model()
        assert (m.sigma, m.advance_root, m.advance, m.resample) == (1.0, 0.5, 0.1, 48)
        assert m.figures is None and m.dictionary_checksum is None

    def test_save_and_load_keep_every_field(self, tmp_path, pen, examples):
        m = vantrel.Model(sigma=0.42, advance_root=0.61, advance=0.13, resample=32)
        m.save(tmp_path / "m.json", pen)
        loaded = vantrel.Model.load(tmp_path / "m.json")
        assert (loaded.sigma, loaded.advance_root, loaded.advance, loaded.resample) == (0.42, 0.61, 0.13, 32)
        assert loaded.dictionary_checksum == pen.checksum
        assert loaded.to_json() == (tmp_path / "m.json").read_text()
        loaded.save(tmp_path / "again.json")  # it knows its dictionary now
        assert (tmp_path / "again.json").read_bytes() == (tmp_path / "m.json").read_bytes()

    def test_models_pickle_with_their_figures(self, pen, examples):
        fitted = vantrel.fit(pen, examples / "labelled.jsonl").model
        for m in (vantrel.Model(sigma=0.3), fitted):
            copy = pickle.loads(pickle.dumps(m))
            assert copy == m and copy.to_json() == m.to_json()
        assert pickle.loads(pickle.dumps(fitted)).figures == fitted.figures
        assert fitted.figures.suggested_reject is None or 0 <= fitted.figures.suggested_reject <= 1

    def test_a_model_fitted_on_another_dictionary_warns(self, tmp_path, pen):
        other = vantrel.Dictionary({"RU": 1, "D": 1})
        vantrel.Model(sigma=0.5).save(tmp_path / "m.json", other)
        with pytest.warns(UserWarning, match=f"^{tmp_path / 'm.json'} was fitted on another dictionary than "):
            vantrel.Decoder(pen, vantrel.Model.load(tmp_path / "m.json"))
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            vantrel.Decoder(other, vantrel.Model.load(tmp_path / "m.json"))


class TestDecode:
    def test_angles_decode_to_the_documented_result(self, examples):
        d = vantrel.Decoder(vantrel.Dictionary.from_file(examples / "dict.txt"))
        r = d.decode(RU_ANGLES)
        assert (r.word, r.labels, r.fits, r.top) == ("^RU$", "^RRUU$", True, [])
        assert r.probability == pytest.approx(0.944522, abs=1e-6)
        assert r.position_weights is None

    def test_top_ranks_best_first_and_lists_accept_plain_sequences(self, pen_decoder):
        r = pen_decoder.decode(list(RU_ANGLES), top=4)
        assert [w for w, _ in r.top][0] == r.word and len(r.top) == 4
        assert [p for _, p in r.top] == sorted((p for _, p in r.top), reverse=True)
        assert r.top[0][1] == r.probability
        assert len(pen_decoder.decode(RU_ANGLES, top=1000).top) == pen_decoder.num_words

    def test_position_weights_have_one_row_per_step_and_column_per_position(self, pen_decoder):
        r = pen_decoder.decode(RU_ANGLES, position_weights=True)
        assert r.position_weights.shape == (len(RU_ANGLES), len(r.word))
        # each step's label is the position holding the most weight
        assert "".join(r.word[i] for i in r.position_weights.argmax(axis=1)) == r.labels

    def test_points_are_resampled_and_y_down_flips_them(self, pen):
        up = np.array([[0, 0], [10, 0], [20, 0], [20, 10], [20, 20]], dtype=float)
        down = up * [1, -1]
        for resample in (8, 48):
            d = vantrel.Decoder(pen, vantrel.Model(resample=resample))
            r = d.decode(up, top=3)
            assert len(r.labels) == resample - 1
            assert d.decode(down, y_down=True, top=3).to_dict() == r.to_dict()
            assert d.decode(up.astype(np.float32), top=3).to_dict() == r.to_dict()
        assert (d.decode(up).word, d.decode(down).word) == ("^RU$", "^RD$")

    def test_a_stroke_too_short_for_every_word_does_not_fit(self):
        d = vantrel.Decoder(vantrel.Dictionary({"RUL": 1, "LDR": 1}))
        r = d.decode([0.0], top=2, position_weights=True)
        assert not r.fits
        assert r.probability == 0 and all(p == 0 for _, p in r.top)
        assert not r.position_weights.any()

    def test_results_convert_to_the_batch_tool_objects(self, pen_decoder):
        r = pen_decoder.decode(RU_ANGLES, top=2)
        assert r.to_dict() == {"word": r.word, "probability": r.probability, "labels": r.labels,
                               "top": [{"word": w, "probability": p} for w, p in r.top]}
        assert "top" not in pen_decoder.decode(RU_ANGLES).to_dict()


def test_evaluations_merge_and_pickle_to_the_whole(pen_decoder, examples):
    lines = (examples / "labelled.jsonl").read_text().splitlines(keepends=True)
    whole = vantrel.evaluate(pen_decoder, examples / "labelled.jsonl", top=3)
    first = vantrel._vantrel._evaluate_text(pen_decoder, "".join(lines[:15]), top=3)
    second = vantrel._vantrel._evaluate_text(pen_decoder, "".join(lines[15:]).encode(), top=3, first_line=16)
    first.merge(pickle.loads(pickle.dumps(second)))
    assert first.report(seconds=1, threads=1) == whole.report(seconds=1, threads=1)
    assert first.per_word == whole.per_word and first.confusions == whole.confusions
    with pytest.raises(ValueError):
        first.merge(vantrel.evaluate(pen_decoder, examples / "labelled.jsonl", top=2))


def test_results_are_equal_when_every_field_is(pen_decoder):
    r = pen_decoder.decode(RU_ANGLES, top=2)
    assert r == pen_decoder.decode(RU_ANGLES, top=2) == pickle.loads(pickle.dumps(r))
    for other in (pen_decoder.decode(RU_ANGLES, top=3), pen_decoder.decode(RU_ANGLES, top=2, position_weights=True),
                  pen_decoder.decode(RU_ANGLES[:5], top=2), pen_decoder.decode(RU_ANGLES[::-1], top=2)):
        assert r != other and not r == other


def test_scores_per_word_and_confusions_are_named_tuples(pen_decoder, examples):
    e = vantrel.evaluate(pen_decoder, examples / "labelled.jsonl", top=3)
    first = e.per_word[0]
    assert isinstance(first, vantrel.WordScore) and first == (first.word, first.strokes, first.top1, first.topk)
    assert sum(w.strokes for w in e.per_word) == e.strokes
    assert pickle.loads(pickle.dumps(e.per_word)) == e.per_word
    mixed = vantrel.evaluate(pen_decoder, [(RU_ANGLES, "UL")], top=3)
    read = pen_decoder.decode(RU_ANGLES).word
    assert mixed.confusions == [vantrel.Confusion(truth="^UL$", decoded=read, count=1)]


def test_reprs_say_what_an_object_holds(pen, pen_decoder, examples, tmp_path, tool):
    assert repr(pen_decoder) == f"<vantrel.Decoder of {pen!r} under {pen_decoder.model!r}>"
    e = vantrel.evaluate(pen_decoder, examples / "labelled.jsonl", top=3)
    assert repr(e) == f"<vantrel.Evaluation of 40 strokes: top-1 {e.hits_at(1)}, top-3 {e.hits_at(3)}, 0 failed>"
    fitted = vantrel.fit(pen, examples / "labelled.jsonl", folds=2)
    assert repr(fitted) == (f"<vantrel.FitResult {fitted.model!r}, held out {fitted.held_out!r}, "
                            f"standard {fitted.standard!r}>")
    # Settings alone read back as the model they build; learned states are named.
    assert eval(repr(vantrel.Model()), {"Model": vantrel.Model}) == vantrel.Model()
    learned = tmp_path / "learned.json"
    data = examples.parent / "tests" / "tool_testdata"
    tool("train", data / "real_strokes_dict.txt", data / "real_strokes_sample.jsonl", "--substates", 2,
         "--word-start", "--iterations", 2, "--folds", 2, "-o", learned)
    assert repr(vantrel.Model.load(learned)).endswith(", learned states: 2 per direction, word starts apart)")


def test_render_svg_draws_the_stroke(pen_decoder):
    svg = vantrel.render_svg(pen_decoder, np.array([[0, 0], [10, 0], [10, 10]]))
    assert "<svg" in svg and svg.rstrip().endswith("</svg>")


class TestLive:
    def test_guesses_rank_every_word_and_sum_to_one(self, pen_decoder):
        guesses = pen_decoder.live(RU_ANGLES[:3], top=0)
        assert len(guesses) == pen_decoder.num_words
        assert sum(g.probability for g in guesses) == pytest.approx(1.0)
        assert [g.probability for g in guesses] == sorted((g.probability for g in guesses), reverse=True)
        assert all(0 <= g.letter < len(g.word) for g in guesses)
        assert [g.to_dict() for g in pen_decoder.live(RU_ANGLES[:3])] == [g.to_dict() for g in guesses[:3]]

    def test_a_stroke_drawn_rightwards_so_far_guesses_words_starting_with_r(self, pen_decoder):
        best = pen_decoder.live([0.05, -0.05, 0.0, 0.02], top=1)[0]
        assert best.word.startswith("^R") and best.letter == 1

    def test_points_so_far_are_resampled_and_may_be_screen_coordinates(self, pen_decoder):
        up = np.array([[0, 0], [10, 0], [20, 1], [20, 10]], dtype=float)
        want = [g.to_dict() for g in pen_decoder.live(up, top=5)]
        assert [g.to_dict() for g in pen_decoder.live(up * [1, -1], top=5, y_down=True)] == want
        with pytest.raises(ValueError, match="no length"):
            pen_decoder.live(np.zeros((3, 2)))
