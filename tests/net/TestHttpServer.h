/*
 * Runs a throwaway HTTP server as a child process for the network tests to talk to. The
 * constructor writes an embedded Python script to a temporary file, starts it with its standard
 * output tied to a pipe, and blocks until the script reports the port it was given or ten seconds
 * have passed. From then on the pipe is gone, and tests reach the server only over HTTP, through
 * addresses built from that port. The process id and the script path are kept so that the
 * destructor can end the child and then delete its file.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

// POSIX leaves the declaration of this variable to the program; it is handed to the spawn call so
// that the child inherits this process's environment.
extern char** environ;

namespace test {

// A small HTTP server in Python on 127.0.0.1 (port chosen by the OS) with the routes the
// network tests need. Started per test suite; ended (and waited for) by the destructor.
//
//   /echo              any method: JSON of method, path, headers and body
//   /status/N          answers status N with the body "status N"
//   /redirect/abs      302 to the absolute URL of /echo?via=abs
//   /redirect/rel      302 to "/echo?via=rel"
//   /redirect/303      303 to "/echo?via=303" (a POST turns into a GET)
//   /redirect/loop     302 to itself
//   /redirect/file     302 to file:///etc/passwd
//   /bytes/N           N bytes, byte i being i % 251, streamed in 64 KB writes
//   /png               a 2 by 1 PNG image
//   /headers           the response headers X-One: 1 and X-Two: two
//   /hang              reads the request, then says nothing for 30 seconds
//   /reset             announces 1000000 bytes, sends 1000 and resets the connection
//   /drip              announces 1000000 bytes and sends 1000 every 50 ms
//   /auth              200 with basic credentials user:secret, 401 otherwise
//   /oauth1/...        an OAuth 1.0a provider (consumer key "ck", secret "cs")
//   /oauth2/...        an OAuth 2.0 provider (client "cid", secret "csecret")
class TestHttpServer {
 public:
  // Returns with the server already listening, because the script prints its port only after
  // binding. A failure does not throw: if the pipe or the spawn fails, or the child ends without
  // printing, the port stays 0, so a test can check port() before it sends requests.
  TestHttpServer() {
    namespace fs = std::filesystem;
    // The process id keeps test binaries running side by side apart, and the counter keeps several
    // servers within one process apart: process 4242 would create brindle-http-4242-0.py, then
    // brindle-http-4242-1.py.
    script_ = fs::temp_directory_path() / ("brindle-http-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter()++) + ".py");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // script must be complete on disk before Python is started on it below.
    std::ofstream(script_) << kScript;
    int fds[2];
    // Leaving here keeps pid_ at -1 and port_ at 0, so the destructor has no process to end and
    // only removes the script.
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 becomes the write end of the pipe, so what Python prints arrives
    // at fds[0] here. Standard error is not redirected, so Python tracebacks still show up in the
    // test output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child has no use for the read end; closing it there leaves this process as the only
    // reader.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // A named copy, because argv needs a writable character pointer that stays valid until the
    // spawn call has returned.
    std::string path = script_.string();
    // An array rather than a literal, since argv holds non-const pointers.
    char python[] = "python3";
    char* argv[] = {python, path.data(), nullptr};
    // The interpreter is looked up through PATH. After a failed spawn the content of pid_ is
    // unspecified, so it is set back to -1, the value the wait loop and the destructor take as no
    // child.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end. As long as it were open, a child that died early
    // would not cause an end of file, and the loop below would sit out the full ten seconds.
    close(fds[1]);
    // The first line the server prints is its port.
    std::string line;
    // A steady clock, so that a change of the system time neither shortens nor stretches the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Without a child the loop is skipped entirely and line stays empty.
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is checked again regularly. Zero means
      // nothing has arrived yet and a negative result includes an interrupted call; both simply
      // try again.
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      // A result of 0 is the end of the pipe, meaning the child exited before finishing its line,
      // for example on a Python error. Reading one byte at a time is enough for the few digits
      // expected.
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    // The script prints nothing to standard output after the port, and its request logging is
    // silenced, so closing the reader does not disturb the running server.
    close(fds[0]);
    // The digits "40123" give port 40123; no output at all gives 0.
    port_ = line.empty() ? 0 : std::atoi(line.c_str());
  }
  // Ends the child before its script is removed. Requests still in progress, such as a sleeping
  // /hang, are cut off.
  ~TestHttpServer() {
    // The check matters beyond skipping useless work: kill with -1 would signal every process this
    // user may signal.
    if (pid_ > 0) {
      // SIGKILL cannot be caught or delayed, so the wait that follows does not depend on what the
      // handlers are doing.
      kill(pid_, SIGKILL);
      // Reaps the child so that no zombie remains, and returns only once the process has ended.
      waitpid(pid_, nullptr, 0);
    }
    // The overload with an error code reports a failed removal without throwing, which would
    // terminate the program from a destructor.
    std::error_code ec;
    std::filesystem::remove(script_, ec);
  }
  // The object owns a process and a file; a copy would kill the same process id and remove the
  // same script a second time.
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // 0 means that the server did not start or did not report in time.
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // A static inside an inline member function is one object for the whole program, so test files
  // that include this header share the numbering.
  static int& counter() {
    static int c = 0;
    return c;
  }
  // Binding to port 0 lets the system choose a free port. The print must flush, since Python
  // buffers output to a pipe and the constructor would otherwise wait in vain. Connections persist
  // under HTTP/1.1, so handlers read the request body and announce a length. The /bytes block
  // holds 251 * 261 = 65511 bytes, a whole number of patterns, so the sequence continues unbroken
  // from block to block. For /reset, a linger time of 0 turns the close into a connection reset.
  // Unknown paths answer 404.
  static constexpr const char* kScript = R"PY(
import base64, hashlib, hmac, json, socket, struct, sys, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

def pct(s):
    return urllib.parse.quote(s, safe='-._~')

def oauth1_signature(method, url, params, consumer_secret, token_secret):
    pairs = sorted((pct(k), pct(v)) for k, v in params if k != 'oauth_signature')
    base = '&'.join([method.upper(), pct(url), pct('&'.join(k + '=' + v for k, v in pairs))])
    key = pct(consumer_secret) + '&' + pct(token_secret)
    return base64.b64encode(hmac.new(key.encode(), base.encode(), hashlib.sha1).digest()).decode()

TOKENS = {'reqtok': 'reqsecret', 'acctok': 'accsecret'}

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith('do_'):
            return self.handle_any
        raise AttributeError(name)

    def body(self):
        n = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(n) if n else b''

    def send(self, status, data, ctype='text/plain', extra=()):
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(data)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(data)

    def oauth1_check(self, path, data):
        auth = self.headers.get('Authorization', '')
        if not auth.startswith('OAuth '):
            return None
        params = []
        for part in auth[6:].split(','):
            k, v = part.strip().split('=', 1)
            params.append((urllib.parse.unquote(k), urllib.parse.unquote(v.strip('"'))))
        url = 'http://127.0.0.1:%d%s' % (self.server.server_port, path)
        query = urllib.parse.urlsplit(self.path).query
        all_params = params + urllib.parse.parse_qsl(query, keep_blank_values=True)
        if self.headers.get('Content-Type', '').startswith('application/x-www-form-urlencoded'):
            all_params += urllib.parse.parse_qsl(data.decode(), keep_blank_values=True)
        p = dict(params)
        if p.get('oauth_consumer_key') != 'ck' or p.get('oauth_signature_method') != 'HMAC-SHA1':
            return None
        token = p.get('oauth_token', '')
        secret = TOKENS.get(token, '') if token else ''
        if oauth1_signature(self.command, url, all_params, 'cs', secret) != p.get('oauth_signature'):
            return None
        return p

    def handle_any(self):
        u = urllib.parse.urlsplit(self.path)
        path, q = u.path, urllib.parse.parse_qs(u.query)
        data = self.body()
        base = 'http://127.0.0.1:%d' % self.server.server_port
        if path == '/echo':
            out = {'method': self.command, 'path': self.path,
                   'headers': {k.lower(): ', '.join(self.headers.get_all(k)) for k in self.headers.keys()},
                   'body': data.decode('latin-1')}
            return self.send(200, json.dumps(out).encode(), 'application/json')
        if path.startswith('/status/'):
            n = int(path[8:])
            return self.send(n, ('status %d' % n).encode())
        if path == '/redirect/abs':
            return self.send(302, b'', extra=[('Location', base + '/echo?via=abs')])
        if path == '/redirect/rel':
            return self.send(302, b'', extra=[('Location', '/echo?via=rel')])
        if path == '/redirect/303':
            return self.send(303, b'', extra=[('Location', '/echo?via=303')])
        if path == '/redirect/loop':
            return self.send(302, b'', extra=[('Location', '/redirect/loop')])
        if path == '/redirect/file':
            return self.send(302, b'', extra=[('Location', 'file:///etc/passwd')])
        if path.startswith('/bytes/'):
            n = int(path[7:])
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(n))
            self.end_headers()
            block = bytes(i % 251 for i in range(251 * 261))
            sent = 0
            while sent < n:
                k = min(len(block), n - sent)
                self.wfile.write(block[:k] if k < len(block) else block)
                sent += k
            return
        if path == '/png':
            return self.send(200, base64.b64decode(
                'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQv8BD/kD/YURmXYAAAAASUVORK5CYII='),
                'image/png')
        if path == '/headers':
            return self.send(200, b'ok', extra=[('X-One', '1'), ('X-Two', 'two')])
        if path == '/hang':
            time.sleep(30)
            return
        if path == '/reset':
            self.send_response(200)
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            self.wfile.write(b'x' * 1000)
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if path == '/drip':
            self.send_response(200)
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b'y' * 1000)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        if path == '/auth':
            good = 'Basic ' + base64.b64encode(b'user:secret').decode()
            if self.headers.get('Authorization') == good:
                return self.send(200, b'welcome')
            return self.send(401, b'who?', extra=[('WWW-Authenticate', 'Basic realm="t"')])
        if path == '/oauth1/request_token':
            p = self.oauth1_check(path, data)
            if p is None or p.get('oauth_callback') is None:
                return self.send(401, b'bad signature')
            return self.send(200, b'oauth_token=reqtok&oauth_token_secret=reqsecret&oauth_callback_confirmed=true',
                             'application/x-www-form-urlencoded')
        if path == '/oauth1/access_token':
            p = self.oauth1_check(path, data)
            if p is None or p.get('oauth_token') != 'reqtok' or p.get('oauth_verifier') != 'ver':
                return self.send(401, b'bad signature')
            return self.send(200, b'oauth_token=acctok&oauth_token_secret=accsecret',
                             'application/x-www-form-urlencoded')
        if path == '/oauth1/resource':
            p = self.oauth1_check(path, data)
            if p is None or p.get('oauth_token') != 'acctok':
                return self.send(401, b'bad signature')
            return self.send(200, json.dumps({'user': 'alice', 'n': 3}).encode(), 'application/json')
        if path == '/oauth2/token':
            form = dict(urllib.parse.parse_qsl(data.decode()))
            auth = self.headers.get('Authorization', '')
            good = 'Basic ' + base64.b64encode(b'cid:csecret').decode()
            if auth != good and (form.get('client_id'), form.get('client_secret')) != ('cid', 'csecret'):
                return self.send(401, json.dumps({'error': 'invalid_client'}).encode(), 'application/json')
            if form.get('grant_type') == 'authorization_code' and form.get('code') == 'thecode' \
                    and form.get('redirect_uri') == 'http://app/cb':
                tok = {'access_token': 'at1', 'token_type': 'bearer', 'expires_in': 3600, 'refresh_token': 'rt1'}
            elif form.get('grant_type') == 'refresh_token' and form.get('refresh_token') == 'rt1':
                tok = {'access_token': 'at2', 'token_type': 'bearer', 'expires_in': 60}
            else:
                return self.send(400, json.dumps({'error': 'invalid_grant'}).encode(), 'application/json')
            return self.send(200, json.dumps(tok).encode(), 'application/json')
        if path == '/oauth2/resource':
            auth = self.headers.get('Authorization', '')
            if auth not in ('Bearer at1', 'Bearer at2'):
                return self.send(401, b'{"error":"invalid_token"}', 'application/json')
            return self.send(200, json.dumps({'token': auth[7:], 'method': self.command,
                                              'body': data.decode()}).encode(), 'application/json')
        if path == '/form':
            return self.send(200, b'a=1&b=two%20words&c=x&c=y', 'application/x-www-form-urlencoded')
        self.send(404, b'not found')

class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

server = Server(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
)PY";
  // Set before anything in the constructor can fail, so the destructor has a path to remove in
  // each case.
  std::filesystem::path script_;
  // Positive only while there is a child to end and reap.
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace test
