"""A small client of build/tests/drive: one JSON request per line, answers matched by id."""
import itertools
import json
import os
import subprocess
import threading
from concurrent.futures import Future


class Refused(Exception):
    pass


class Driver:
    def __init__(self, program, data_dir):
        self.process = subprocess.Popen([program, str(data_dir)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.ids = itertools.count(1)
        self.waiting = {}
        self.lock = threading.Lock()
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for line in self.process.stdout:
                message = json.loads(line)
                if "id" not in message or "channel" in message:
                    self.events.append(message)
                    continue
                with self.lock:
                    future = self.waiting.pop(message["id"], None)
                if future is None:
                    continue
                if "ok" in message:
                    future.set_result(message["ok"])
                else:
                    future.set_exception(Refused(message.get("error")))
        finally:
            with self.lock:
                for future in self.waiting.values():
                    future.set_exception(Refused("the driver ended"))
                self.waiting.clear()

    def send(self, command, **args):
        future = Future()
        with self.lock:
            number = next(self.ids)
            self.waiting[number] = future
        line = json.dumps({"id": number, "command": command, "args": args}) + "\n"
        try:
            self.process.stdin.write(line.encode())
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            with self.lock:
                self.waiting.pop(number, None)
            future.set_exception(Refused("the driver ended"))
        return future

    def call(self, command, timeout=600, **args):
        return self.send(command, **args).result(timeout)

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def kill(self):
        self.process.kill()
        self.process.wait()

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.process.wait(600)


def program():
    return os.environ.get("QM_DRIVE", os.path.join(os.path.dirname(__file__), "..", "..", "build", "tests", "drive"))
