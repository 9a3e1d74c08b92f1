"""A tour of the vantrel Python module, in cells as a notebook would hold them.

Run it from the project's root, after installing the package (docs/python.md):

    .venv/bin/python examples/python_tour.py [FOLDER]

It writes a model file and a picture into FOLDER (a new temporary folder
when none is given).
"""

# %% Load a dictionary and build a decoder under the standard model.
import sys
import tempfile
from pathlib import Path

import numpy as np

import vantrel

dictionary = vantrel.Dictionary.from_file("examples/pen_dict.txt")
decoder = vantrel.Decoder(dictionary)
print(f"{len(dictionary)} words, checksum {dictionary.checksum}")
print("first entries:", list(dictionary)[:3])

# %% Decode angles (radians, one per pen segment) ...
angles = np.array([0.1, 0.0, -0.1, 0.05, 0.0, 1.5, 1.6, 1.7, 1.55, 1.6])
result = decoder.decode(angles, top=3, position_weights=True)
print(result.word, f"{result.probability:.4f}", result.labels)
print("weights per step and position:", result.position_weights.shape)

# %% ... or pen points: resampled along their length, y up (y_down=True for
# screen coordinates).
screen = np.array([[0, 100], [10, 100], [20, 99], [30, 100], [30, 90], [31, 80], [30, 70]])
print(decoder.decode(screen, top=3, y_down=True).top)

# %% Guesses while the pen is still moving: after each new point.
for n in (3, 5, 7):
    best = decoder.live(screen[:n], top=2, y_down=True)
    print(n, "points:", [(g.word, round(g.probability, 3), g.letter) for g in best])

# %% Many strokes at once, on every core, in order.
strokes = [angles, angles[::-1], np.array([4.7, 4.7, 4.8, 0.0, 0.1])]
print([r.word for r in decoder.decode_many(strokes)])

# %% Score a labelled set: the figures of `vantrel-tool eval`.
evaluation = vantrel.evaluate(decoder, "examples/labelled.jsonl", top=3)
print(f"top-1 {evaluation.accuracy:.3f} over {evaluation.strokes} strokes;",
      "accuracy at ranks", [round(a, 3) for a in evaluation.accuracy_at_rank])
print(evaluation.per_word[:3])

# %% Fit the model's settings to labelled strokes, save and reuse the model.
fitted = vantrel.fit(dictionary, "examples/fit_strokes.jsonl", folds=5)
print(fitted.model, f"held out: {fitted.held_out.accuracy:.3f}",
      f"standard: {fitted.standard.accuracy:.3f}",
      f"suggested reject: {fitted.model.figures.suggested_reject}")
work = Path(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp())
fitted.model.save(work / "model.json")
tuned = vantrel.Decoder(dictionary, vantrel.Model.load(work / "model.json"))
print("with the fitted model:", tuned.decode(screen, y_down=True).word)

# %% Draw what the decoder saw.
(work / "stroke.svg").write_text(vantrel.render_svg(decoder, screen, y_down=True))
print("picture written to", work / "stroke.svg")
