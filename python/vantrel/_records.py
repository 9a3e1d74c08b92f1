"""The named tuples that the extension's results are made of."""

from typing import NamedTuple


class WordScore(NamedTuple):
    """How the strokes written as one word scored: of `strokes`, `top1`
    decoded as the word and `topk` had it within the first K."""

    word: str
    strokes: int
    top1: int
    topk: int


class Confusion(NamedTuple):
    """`count` strokes written as `truth` and decoded as `decoded`."""

    truth: str
    decoded: str
    count: int
