#!/usr/bin/env python3
"""How soon a stopped request ends: `cancel_speech` while the speech provider, on loopback, holds its reply
after the head (or before it), timed from the cancel to the call's answer.

    tests/bench/stops.py [--rounds 20]   (QM_DRIVE names the driver; default build/tests/drive)

Not part of ctest: its figures depend on the machine."""
import argparse
import socket
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import Driver, Refused, program  # noqa: E402


class HoldingProvider:
    """Reads each request, sends the head of an MP3 reply when `head` is set (or nothing), and then holds the
    connection until the client leaves."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.head = True
        self.asked = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            connection, _ = self.socket.accept()
            threading.Thread(target=self._hold, args=(connection,), daemon=True).start()

    def _hold(self, connection):
        with connection:
            connection.recv(65536)
            if self.head:
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 5000\r\n\r\n")
            self.asked.set()
            while connection.recv(65536):
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=20)
    args = parser.parse_args()
    provider = HoldingProvider()
    driver = Driver(program(), tempfile.mkdtemp())
    profile = driver.call("add_ai_profile", name="P", protocol="openai",
                          baseUrl=f"http://127.0.0.1:{provider.port}/v1", apiKey="k")["id"]
    preview = {"profile_id": profile, "model": "tts-1", "voice": "alloy", "speed": 1.0}
    for head in (True, False):
        provider.head = head
        waits = []
        for round_number in range(args.rounds):
            session = f"{head}-{round_number}"
            provider.asked.clear()
            answer = driver.send("synthesize_speech", text="一句。", sessionId=session, preview=preview)
            provider.asked.wait(30)
            time.sleep(0.05)  # let the request settle into its wait
            started = time.monotonic()
            driver.call("cancel_speech", sessionId=session)
            try:
                answer.result(30)
            except Refused:
                pass
            waits.append(1000 * (time.monotonic() - started))
        what = "after the head" if head else "before the head"
        print(f"cancel_speech, provider silent {what}: median {statistics.median(waits):.1f} ms, "
              f"worst {max(waits):.1f} ms")
    driver.close()


if __name__ == "__main__":
    main()
