#!/usr/bin/python3
"""Figures of a service that keeps examples and trains on them.

  bench/serve_learning.py BUILD DATA_DIR [WORK_DIR]

1. Throughput: every labelled stroke posted to /v1/examples on one
   connection, then again on ten, each answer a 201 after its commit.
2. Learning: a fresh store; accuracy of /v1/decode on the strokes not
   posted; 20 examples of each word posted; the server killed with SIGKILL
   right after the last 201 and started again (no example lost); one
   POST /v1/train, its time and report; accuracy again; a restart serves
   the trained model and decodes the same.
"""
import http.client
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

build, data = sys.argv[1], sys.argv[2]
work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="vantrel-learning-")
tool = os.path.join(build, "vantrel-tool")
dictionary = os.path.join(data, "real-strokes-dict.txt")
strokes = [json.loads(line) for line in open(os.path.join(data, "real-strokes-train.jsonl"))]


def start(store):
    server = subprocess.Popen([tool, "serve", dictionary, "--store", store, "--port", "0", "--quiet"],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    return server, int(line.strip().rstrip("/").rsplit(":", 1)[1])


def request(conn, method, path, body=None):
    conn.request(method, path, body=None if body is None else json.dumps(body))
    answer = conn.getresponse()
    return answer.status, answer.read()


def post_all(port, bodies, connections):
    """Posts every body, `connections` at once; the ids and the seconds."""
    ids = [None] * len(bodies)

    def work(part):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        for i in range(part, len(bodies), connections):
            status, body = request(conn, "POST", "/v1/examples", bodies[i])
            assert status == 201, (status, body)
            ids[i] = json.loads(body)["id"]

    begin = time.monotonic()
    threads = [threading.Thread(target=work, args=(c,)) for c in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return ids, time.monotonic() - begin


def accuracy(port, test):
    correct = [0] * 10

    def work(part):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        for i in range(part, len(test), 10):
            status, body = request(conn, "POST", "/v1/decode", {"points": test[i]["points"]})
            assert status == 200, (status, body)
            correct[part] += json.loads(body)["word"] == "^" + test[i]["word"] + "$"

    threads = [threading.Thread(target=work, args=(c,)) for c in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(correct) / len(test)


def decode_ms(port, test, n=300):
    """The median time of one /v1/decode, one at a time on one connection."""
    conn = http.client.HTTPConnection("127.0.0.1", port)
    times = []
    for i in range(n):
        begin = time.monotonic()
        request(conn, "POST", "/v1/decode", {"points": test[i % len(test)]["points"]})
        times.append(1000 * (time.monotonic() - begin))
    return sorted(times)[n // 2]


def example(s):
    return {"word": s["word"], "points": s["points"]}


print(f"load average at start: {os.getloadavg()}")
# 1. Throughput.
server, port = start(os.path.join(work, "throughput.db"))
for connections in (1, 10):
    _, seconds = post_all(port, [example(s) for s in strokes], connections)
    print(f"examples on {connections} connection(s): {len(strokes)} in {seconds:.2f} s, "
          f"{len(strokes) / seconds:.0f} acknowledged a second")
server.send_signal(signal.SIGTERM)
server.wait()

# 2. Learning.
posted, test, per_word = [], [], {}
for s in strokes:
    if per_word.get(s["word"], 0) < 20:
        per_word[s["word"]] = per_word.get(s["word"], 0) + 1
        posted.append(s)
    else:
        test.append(s)
store = os.path.join(work, "learning.db")
server, port = start(store)
before = accuracy(port, test)
print(f"before training: accuracy {before:.4f} on {len(test)} other strokes")
ids, _ = post_all(port, [example(s) for s in posted], 1)
server.send_signal(signal.SIGKILL)
server.wait()
server, port = start(store)
conn = http.client.HTTPConnection("127.0.0.1", port)
status, body = request(conn, "GET", "/v1/examples")
kept = [json.loads(line)["id"] for line in body.decode().splitlines()]
print(f"killed after the last 201: {len(ids)} acknowledged, {len(set(ids) & set(kept))} kept, "
      f"{len(kept)} in the store")
idle_ms = decode_ms(port, test)
begin = time.monotonic()
status, body = request(conn, "POST", "/v1/train")
assert status == 202, (status, body)
training_ms = decode_ms(port, test)
while True:
    time.sleep(0.5)
    status, body = request(conn, "GET", "/v1/train")
    state = json.loads(body)
    if state["state"] != "running":
        break
seconds = time.monotonic() - begin
print(f"training: {state['state']} in {seconds:.1f} s; report {json.dumps(state['report'])}")
print(f"decode p50 on one connection: {idle_ms:.2f} ms idle, {training_ms:.2f} ms while training; "
      f"load average {os.getloadavg()}")
after = accuracy(port, test)
print(f"after training: accuracy {after:.4f}")
server.send_signal(signal.SIGTERM)
server.wait()
server, port = start(store)
conn = http.client.HTTPConnection("127.0.0.1", port)
info = json.loads(request(conn, "GET", "/v1/info")[1])
again = accuracy(port, test)
print(f"restarted: model {json.dumps(info['model'])}, accuracy {again:.4f}")
server.send_signal(signal.SIGTERM)
server.wait()
