"""Batch decoding and evaluation spread over a Dask cluster.

    from dask.distributed import Client
    import vantrel.dask

    client = Client("tcp://scheduler:8786")      # or Client() on a laptop
    bag = vantrel.dask.decode_bag("/shared/dict.txt", ["/shared/strokes.jsonl"], top=3)
    for line in bag.compute():                   # the lines of `vantrel-tool batch`, in order
        ...
    print(vantrel.dask.evaluate_bag("/shared/dict.txt", "/shared/labelled.jsonl").compute())

Tasks carry paths and settings, never decoders: every worker process reads
the dictionary and builds its decoder once, on its first task, and keeps it
for the tasks after. The files must therefore be readable under the same
path on the client (which only asks for their sizes) and on every worker.

A JSON Lines file is cut into partitions of about `blocksize` bytes on line
boundaries; a first, cheap pass counts the lines of each partition so that
every line keeps the number `vantrel-tool batch` gives it.
"""

from __future__ import annotations

import copy
import json
import math
import os
import threading
from typing import Iterable, List, Optional, Sequence, Tuple, Union

import dask
import dask.bag

from . import _vantrel

StrPath = Union[str, "os.PathLike[str]"]
ModelLike = Union[None, _vantrel.Model, StrPath]

DEFAULT_BLOCKSIZE = 4 * 2**20  # bytes of JSON Lines per partition

# ---- on the workers ---------------------------------------------------------

_decoders: dict = {}
_decoders_lock = threading.Lock()
decoders_built = 0  # in this process, for tests and monitoring


def _decoder_for(dictionary_path: str, model: Optional[_vantrel.Model]) -> _vantrel.Decoder:
    """The decoder of this process for the dictionary and model, built once
    (again when the dictionary file changes)."""
    global decoders_built
    stat = os.stat(dictionary_path)
    key = (dictionary_path, stat.st_mtime_ns, stat.st_size, None if model is None else model.__getstate__())
    with _decoders_lock:
        decoder = _decoders.get(key)
        if decoder is None:
            decoder = _vantrel.Decoder(_vantrel.Dictionary.from_file(dictionary_path), model)
            _decoders[key] = decoder
            decoders_built += 1
        return decoder


def _line_start_at_or_after(f, position: int) -> int:
    """The first line start at or after `position` (the file's size at its end)."""
    if position == 0:
        return 0
    f.seek(position - 1)
    while True:
        block = f.read(1 << 16)
        if not block:
            return f.tell()
        newline = block.find(b"\n")
        if newline >= 0:
            return f.tell() - len(block) + newline + 1


def _read_part(path: str, start: int, end: int) -> bytes:
    """The whole lines that start in the bytes [start, end) of the file."""
    with open(path, "rb") as f:
        first = _line_start_at_or_after(f, start)
        last = _line_start_at_or_after(f, end)
        f.seek(first)
        return f.read(max(0, last - first))


def _count_lines(path: str, start: int, end: int) -> int:
    return _read_part(path, start, end).count(b"\n")


def _first_line(*line_counts: int) -> int:
    return 1 + sum(line_counts)


def _decode_part(dictionary_path, model, path, start, end, first_line, top, y_down, threads) -> List[dict]:
    decoder = _decoder_for(dictionary_path, model)
    lines = decoder.batch_lines(_read_part(path, start, end), top=top, y_down=y_down, threads=threads,
                                first_line=first_line, source=path)
    return [json.loads(line) for line in lines]


def _evaluate_part(dictionary_path, model, path, start, end, first_line, top, y_down, threads, reject):
    decoder = _decoder_for(dictionary_path, model)
    return [_vantrel._evaluate_text(decoder, _read_part(path, start, end), top=top, threads=threads,
                                    y_down=y_down, first_line=first_line, source=path, reject=reject)]


def _merged(evaluations: Iterable[_vantrel.Evaluation]) -> _vantrel.Evaluation:
    evaluations = iter(evaluations)
    total = copy.deepcopy(next(evaluations))  # the parts stay as they were
    for e in evaluations:
        total.merge(e)
    return total


def _checked(evaluations, on_error: str, source: str) -> _vantrel.Evaluation:
    total = _merged(evaluations)
    if on_error == "raise" and total.errors:
        raise ValueError(total.errors[0])
    if total.strokes == 0:  # as evaluate() refuses a set without one stroke to score
        raise ValueError(f"{source}: no labelled strokes" + (" that could be scored" if total.failed else ""))
    return total


# ---- on the client ------------------------------------------------------------

def _paths(jsonl_paths: Union[StrPath, Sequence[StrPath]]) -> List[str]:
    if isinstance(jsonl_paths, (str, os.PathLike)):
        jsonl_paths = [jsonl_paths]
    return [os.fspath(p) for p in jsonl_paths]


def _model(model: ModelLike) -> Optional[_vantrel.Model]:
    if model is None or isinstance(model, _vantrel.Model):
        return model
    return _vantrel.Model.load(model)


def _parts(path: str, blocksize: int, partitions: Optional[int]) -> List[Tuple[int, int]]:
    size = os.path.getsize(path)
    count = partitions if partitions is not None else max(1, math.ceil(size / blocksize))
    bounds = [size * i // count for i in range(count + 1)]
    return list(zip(bounds[:-1], bounds[1:]))


def _part_tasks(function, dictionary_path, jsonl_paths, model, blocksize, partitions, *settings):
    """One delayed `function` per partition of every file, in input order."""
    if blocksize < 1:
        raise ValueError("blocksize must be 1 byte or more")
    if partitions is not None and partitions < 1:
        raise ValueError("partitions must be 1 or more")
    dictionary_path = os.fspath(dictionary_path)
    model = _model(model)
    tasks = []
    for path in _paths(jsonl_paths):
        parts = _parts(path, blocksize, partitions)
        counts = [dask.delayed(_count_lines, pure=True)(path, start, end) for start, end in parts]
        for i, (start, end) in enumerate(parts):
            first_line = dask.delayed(_first_line, pure=True)(*counts[:i])
            tasks.append(dask.delayed(function, pure=True)(dictionary_path, model, path, start, end,
                                                           first_line, *settings))
    return tasks


def decode_bag(dictionary_path: StrPath, jsonl_paths: Union[StrPath, Sequence[StrPath]],
               model: ModelLike = None, top: int = 0, y_down: bool = False, *,
               blocksize: int = DEFAULT_BLOCKSIZE, partitions: Optional[int] = None,
               threads_per_task: int = 1) -> dask.bag.Bag:
    """A bag of the results of `vantrel-tool batch` on the JSON Lines files, in input order.

    Each element is the dict of one output line: {"line", "id", "word",
    "probability", "labels", "top"} or {"line", "error"} for a bad line.
    `model` is a Model, a model file's path or None for the standard model.
    `partitions`, when given, is the number of partitions per file instead
    of one per `blocksize` bytes.
    """
    return dask.bag.from_delayed(_part_tasks(_decode_part, dictionary_path, jsonl_paths, model,
                                             blocksize, partitions, top, y_down, threads_per_task))


def evaluate_bag(dictionary_path: StrPath, jsonl_paths: Union[StrPath, Sequence[StrPath]],
                 model: ModelLike = None, top: int = 5, y_down: bool = False, *,
                 on_error: str = "raise", reject: Optional[float] = None,
                 blocksize: int = DEFAULT_BLOCKSIZE, partitions: Optional[int] = None,
                 threads_per_task: int = 1) -> dask.delayed:
    """The evaluation of the labelled JSON Lines files, as a lazy Dask Item.

    Every partition is scored where it is read, and only its counts travel:
    they merge into the Evaluation that vantrel.evaluate() gives for the same
    strokes (its `seconds` are summed over the partitions). A line that
    cannot be scored raises ValueError at compute(), or with on_error="count"
    is counted in .failed; `reject` adds the trade-off to the report.
    """
    if on_error not in ("raise", "count"):
        raise ValueError('on_error must be "raise" or "count"')
    _vantrel._check_evaluation(top, reject)
    parts = dask.bag.from_delayed(_part_tasks(_evaluate_part, dictionary_path, jsonl_paths, model,
                                              blocksize, partitions, top, y_down, threads_per_task, reject))
    source = _paths(jsonl_paths)[0]
    return parts.reduction(_merged, lambda merged: _checked(merged, on_error, source))


__all__ = ["decode_bag", "evaluate_bag", "DEFAULT_BLOCKSIZE"]
