"""An HTTP server for the remote-cache tests: every GET waits a little and
answers with its path; /max answers the most requests it served at once."""
import http.server
import sys
import threading
import time

lock = threading.Lock()
active = 0
most = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global active, most
        if self.path == "/max":
            body = str(most).encode()
        else:
            with lock:
                active += 1
                most = max(most, active)
            time.sleep(0.05)
            with lock:
                active -= 1
            body = self.path.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
