"""Ctrl-C stops a long call (decoding or evaluating): the decoding stops between two steps and
KeyboardInterrupt is raised at once, not when the call would have ended,
and the decoder goes on working."""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Uninterrupted, each call runs for minutes; the child is given far less.
CHILD = textwrap.dedent("""
    import random, sys, numpy as np, vantrel
    random.seed(1)
    words = {}
    while len(words) < 2000:
        words["".join(random.choice("R9U7L1D3") for _ in range(random.randint(3, 8)))] = 1
    decoder = vantrel.Decoder(vantrel.Dictionary(words))
    angles = np.random.default_rng(1).uniform(-3, 3, 4000)
    calls = {
        "decode": lambda: decoder.decode(np.tile(angles, 500)),
        "decode_many": lambda: decoder.decode_many([angles] * 2000, threads=2),
        "batch_lines": lambda: decoder.batch_lines('{"angles": %s}\\n' % angles.tolist() * 2000, threads=2),
        "evaluate": lambda: vantrel.evaluate(decoder, [(angles, "RUL")] * 2000, threads=2),
    }
    print("started", flush=True)
    try:
        calls[sys.argv[1]]()
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", decoder.decode([1.6] * 8, top=1).top[0][1] > 0)
""")


@pytest.mark.parametrize("call", ["decode", "decode_many", "batch_lines", "evaluate"])
def test_ctrl_c_interrupts_a_long_call(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.5)  # well inside the call
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out == "interrupted True\n"
