"""Decodes pen strokes against a dictionary of direction-words.

    import numpy as np
    import vantrel

    decoder = vantrel.Decoder(vantrel.Dictionary.from_file("examples/pen_dict.txt"))
    result = decoder.decode(np.array([0.1, 0.0, -0.1, 1.5, 1.6, 1.7]), top=3)
    result.word, result.probability, result.top

The classes and functions come from the extension vantrel._vantrel, which
runs the same library as the vantrel-tool command line; vantrel.dask spreads
batch decoding and evaluation over a Dask cluster.
"""

from ._vantrel import (
    CharacterDecoder,
    CharacterSession,
    CharacterTable,
    Decoder,
    Dictionary,
    Evaluation,
    FitFigures,
    FitResult,
    FitScore,
    LiveGuess,
    Model,
    Result,
    __version__,
    evaluate,
    fit,
    render_svg,
)
from ._records import Confusion, WordScore

__all__ = [
    "CharacterDecoder",
    "CharacterSession",
    "CharacterTable",
    "Confusion",
    "Decoder",
    "Dictionary",
    "Evaluation",
    "FitFigures",
    "FitResult",
    "FitScore",
    "LiveGuess",
    "Model",
    "Result",
    "__version__",
    "evaluate",
    "fit",
    "render_svg",
    "WordScore",
]
