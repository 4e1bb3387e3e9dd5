"""A real HTTP server for the download tests: Python's ThreadingHTTPServer on a free port
of 127.0.0.1, in a thread of the test process, serving what each test sets up and
recording every request it sees.

    server = HttpServer().start()       # or the `http_server` fixture (stopped after the test)
    server.route("/jre.tar.gz", body=data)                       # 200 with its Content-Length
    server.route("/missing", status=404, body=b"<html>...")      # an error status with a body
    server.route("/chunked", body=data, length=None)             # no Content-Length (chunked)
    server.route("/short", body=data, length=len(data) + 1000)   # the body ends before its length
    server.route("/stall", body=data, stall_after=65536)         # 64 KiB, then nothing until stop()
    server.route("/old", status=302, headers={"Location": server.url("/jre.tar.gz")})
    server.route("/loop", status=302, headers={"Location": "/loop"})  # relative, to itself
    server.route("/mute", silent_after=0)                        # reads the request, never answers
    server.route("/once_then_mute", body=data, length=None, silent_after=1)
    server.route("/late", body=data, header_delay=0.5)           # the headers 0.5 s after the request
    server.route("/slow", body=data, rate=300)                   # 300 bytes per second, in tenths
    server.route("/once", body=data, length=None, refuse_after=1) # then the server stops listening
    gate = server.route("/big", body=data, hold_at=50 << 20)     # gate.reached.wait(); gate.release()
    server.url("/jre.tar.gz")            # "http://127.0.0.1:<port>/jre.tar.gz"
    server.requests("/jre.tar.gz")       # [Request(path, headers, time)] in arrival order
    server.stop()

The body goes out in 64 KiB writes. `pause_at={offset: seconds}` waits once the body has been
sent up to `offset`. A held or stalled response is released by `gate.release()` or `stop()`,
a silent one by `stop()`.
"""

import http.server
import threading
import time
from dataclasses import dataclass, field

import pytest

CHUNK = 64 * 1024


@dataclass
class Request:
    path: str
    headers: dict
    time: float


@dataclass
class Gate:
    """Where a held response stands: `reached` is set once the body has gone out up to the
    hold; `release()` lets the rest follow."""
    reached: threading.Event = field(default_factory=threading.Event)
    released: threading.Event = field(default_factory=threading.Event)

    def release(self):
        self.released.set()


@dataclass
class Route:
    status: int = 200
    body: bytes = b""
    length: object = "auto"        # "auto": len(body); None: no Content-Length (chunked); or a number
    headers: dict = field(default_factory=dict)
    stall_after: object = None     # send this many body bytes, then nothing until stop()
    hold_at: object = None         # send this many body bytes, then wait for the gate
    pause_at: dict = field(default_factory=dict)
    refuse_after: object = None    # after this many answers the server stops listening
    silent_after: object = None    # after this many answers: take requests, send nothing until stop()
    header_delay: float = 0        # seconds between the request and the status line
    rate: object = None            # bytes per second of the body: a tenth of it every 0.1 s
    gate: Gate = field(default_factory=Gate)
    served: int = 0


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        path = self.path.split("?", 1)[0]
        server._record(Request(path, dict(self.headers.items()), time.monotonic()))
        route = server._routes.get(path)
        if route is None:
            self._simple(404, b"no such route\n")
            return
        if route.silent_after is not None and route.served >= route.silent_after:
            server._stopping.wait()
            self.close_connection = True
            return
        route.served += 1
        if route.header_delay:
            time.sleep(route.header_delay)
        self.send_response(route.status)
        for name, value in route.headers.items():
            self.send_header(name, value)
        chunked = route.length is None
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(route.body) if route.length == "auto" else route.length))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self._send_body(server, route, chunked)
        if route.refuse_after is not None and route.served >= route.refuse_after:
            # Later connections are refused; this one ends, so nothing is reused.
            self.close_connection = True
            server._stop_listening()

    def _simple(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _write(self, data, chunked):
        if chunked:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        else:
            self.wfile.write(data)
        self.wfile.flush()

    @staticmethod
    def _piece(route):
        return CHUNK if route.rate is None else max(1, route.rate // 10)

    def _send_body(self, server, route, chunked):
        body = route.body
        stops = sorted({o for o in (route.stall_after, route.hold_at, *route.pause_at) if o is not None})
        at = 0
        try:
            for stop in stops + [len(body)]:
                stop = min(stop, len(body))
                while at < stop:
                    piece = body[at:min(at + self._piece(route), stop)]
                    self._write(piece, chunked)
                    at += len(piece)
                    if route.rate is not None:
                        time.sleep(0.1)
                if stop in route.pause_at:
                    time.sleep(route.pause_at[stop])
                if stop == route.hold_at:
                    route.gate.reached.set()
                    while not route.gate.released.wait(0.1) and not server._stopping.is_set():
                        pass
                if stop == route.stall_after:
                    server._stopping.wait()
                    self.close_connection = True
                    return
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            if route.length not in ("auto", None) and route.length != len(body):
                # A body that ends before its announced length: the connection closes.
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class HttpServer:
    def __init__(self):
        self._routes = {}
        self._requests = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None
        self._listening = False

    def start(self):
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        self._listening = True
        return self

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def route(self, path, **options):
        """Serves `path` as described by the Route fields; returns the route's Gate."""
        route = Route(**options)
        self._routes[path] = route
        return route.gate

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def _record(self, request):
        with self._lock:
            self._requests.append(request)

    def _stop_listening(self):
        with self._lock:
            server, self._listening = self._server if self._listening else None, False
        if server is not None:
            server.shutdown()
            server.server_close()
            self._thread.join(10)

    def stop(self):
        self._stopping.set()
        self._stop_listening()


@pytest.fixture
def http_server():
    """A started HttpServer, stopped after the test."""
    server = HttpServer().start()
    yield server
    server.stop()
