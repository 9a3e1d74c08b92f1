#!/usr/bin/python3
"""Load on `vantrel-tool serve` for bench/serve_hostile_load.sh.

CONNECTIONS keep-alive connections each POST /v1/decode in a loop, one
body after the other from BODIES, and check every 200 against EXPECTED
(batch's line for the same stroke, found by its id). A 503 is an answer
too: the client waits its Retry-After (capped at BACKOFF seconds) and goes
on. Beside them, one connection asks GET /healthz every 50 ms, and for
the hostile mix SLOW connections send a header line every 3 s (started
again when the server cuts them off) and IDLE connections ask once and
then stay open doing nothing (opened again when the server closes them).
The server's RSS is read from /proc every half second.

Prints one JSON object: per connection the longest wait for any answer,
the 200s' p50 and p99, /healthz's p99, answers per second, the peak RSS.
"""
import http.client
import json
import os
import re
import socket
import sys
import threading
import time


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


class Load:
    def __init__(self, host, port, bodies, expected, seconds, backoff):
        self.host, self.port = host, port
        self.bodies, self.expected = bodies, expected
        self.stop_at = time.monotonic() + seconds
        self.backoff = backoff
        self.lock = threading.Lock()
        self.ok_latencies, self.health_latencies = [], []
        self.longest_wait = []  # per decoding connection
        self.counts = {"200": 0, "503": 0, "504": 0, "wrong": 0, "errors": 0, "other": 0}
        self.next_body = 0

    def running(self):
        return time.monotonic() < self.stop_at

    def body(self):
        with self.lock:
            self.next_body += 1
            return self.bodies[self.next_body % len(self.bodies)]

    def count(self, key, latency=None):
        with self.lock:
            self.counts[key] += 1
            if latency is not None:
                self.ok_latencies.append(latency)

    def decoder_connection(self):
        longest = 0.0
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        while self.running():
            body = self.body()
            start = time.monotonic()
            try:
                conn.request("POST", "/v1/decode", body, {"Content-Type": "application/json"})
                res = conn.getresponse()
                text = res.read().decode()
                waited = time.monotonic() - start
                longest = max(longest, waited)
                if res.status == 200:
                    sid = str(json.loads(body)["id"])
                    self.count("200" if self.expected.get(sid) == text else "wrong", waited)
                elif res.status in (503, 504):
                    self.count(str(res.status))
                    time.sleep(min(self.backoff, float(res.getheader("Retry-After", "1"))))
                else:
                    self.count("other")
                if res.getheader("Connection", "").lower() == "close":
                    conn.close()
                    conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
            except (OSError, http.client.HTTPException):
                longest = max(longest, time.monotonic() - start)
                self.count("errors")
                conn.close()
                conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        conn.close()
        with self.lock:
            self.longest_wait.append(longest)

    def health_connection(self):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        while self.running():
            start = time.monotonic()
            try:
                conn.request("GET", "/healthz")
                res = conn.getresponse()
                res.read()
                with self.lock:
                    self.health_latencies.append(time.monotonic() - start)
            except (OSError, http.client.HTTPException):
                with self.lock:
                    self.health_latencies.append(time.monotonic() - start)
                conn.close()
                conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
            time.sleep(0.05)
        conn.close()

    def connect(self):
        s = socket.create_connection((self.host, self.port), timeout=5)
        s.setblocking(False)
        return s

    def slow_connections(self, n):
        """Slowloris: a header line every 3 s, started again when cut off."""
        socks = [None] * n
        line = 0
        while self.running():
            for i in range(n):
                try:
                    if socks[i] is None:
                        socks[i] = self.connect()
                        socks[i].send(b"POST /v1/decode HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                    else:
                        socks[i].send(b"X-Slow-%d: 1\r\n" % line)
                except OSError:
                    if socks[i] is not None:
                        socks[i].close()
                    socks[i] = None
            line += 1
            time.sleep(3)
        for s in socks:
            if s is not None:
                s.close()

    def idle_connections(self, n):
        """One request each, then nothing; opened again when closed."""
        socks = [None] * n
        while self.running():
            for i in range(n):
                s = socks[i]
                try:
                    if s is not None:
                        data = s.recv(65536)  # answers, or b"" once closed
                        if data == b"":
                            s.close()
                            socks[i] = None
                    if socks[i] is None:
                        socks[i] = self.connect()
                        socks[i].send(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                except BlockingIOError:
                    pass
                except OSError:
                    if socks[i] is not None:
                        socks[i].close()
                    socks[i] = None
            time.sleep(0.5)
        for s in socks:
            if s is not None:
                s.close()


def watch_rss(pid, load, peak):
    while load.running():
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        peak[0] = max(peak[0], int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.5)


def main():
    url = os.environ["URL"]  # http://127.0.0.1:PORT/
    host, port = url.split("//")[1].rstrip("/").split(":")
    bodies = [l.rstrip("\n") for l in open(os.environ["BODIES"]) if l.strip()]
    expected = {}
    for line in open(os.environ["EXPECTED"]):
        sid = re.search(r'"id":(\d+)', line).group(1)
        expected[sid] = re.sub(r'^\{"line":\d+,', '{"line":1,', line.rstrip("\n"), count=1) + "\n"
    connections = int(os.environ.get("CONNECTIONS", "200"))
    seconds = float(os.environ.get("SECONDS_OF_LOAD", "30"))
    load = Load(host, int(port), bodies, expected, seconds, float(os.environ.get("BACKOFF", "0.1")))
    threads = [threading.Thread(target=load.decoder_connection) for _ in range(connections)]
    threads.append(threading.Thread(target=load.health_connection))
    if int(os.environ.get("SLOW", "0")):
        threads.append(threading.Thread(target=load.slow_connections, args=(int(os.environ["SLOW"]),)))
    if int(os.environ.get("IDLE", "0")):
        threads.append(threading.Thread(target=load.idle_connections, args=(int(os.environ["IDLE"]),)))
    peak = [0]
    threads.append(threading.Thread(target=watch_rss, args=(int(os.environ["SERVER_PID"]), load, peak)))
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started
    ms = lambda s: None if s is None else round(s * 1000, 1)
    print(json.dumps({
        "connections": connections, "slow": int(os.environ.get("SLOW", "0")), "idle": int(os.environ.get("IDLE", "0")),
        "seconds": round(elapsed, 1), "answers": load.counts,
        "ok_per_second": round(load.counts["200"] / elapsed, 1),
        "longest_wait_ms": {"max": ms(max(load.longest_wait)), "p50": ms(percentile(load.longest_wait, 50))},
        "ok_ms": {"p50": ms(percentile(load.ok_latencies, 50)), "p99": ms(percentile(load.ok_latencies, 99))},
        "healthz_ms": {"p50": ms(percentile(load.health_latencies, 50)), "p99": ms(percentile(load.health_latencies, 99)),
                       "max": ms(max(load.health_latencies, default=None))},
        "peak_rss_mb": round(peak[0] / 1024, 1),
    }))


if __name__ == "__main__":
    main()
