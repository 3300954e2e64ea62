#!/usr/bin/python3
"""An FTP server that looks like a modded console's, for the tests.

Serves a root folder on a free loopback port and prints that port as the first
line of its output. The root folder holds one subfolder per console drive
(C, E, F, X, Y, Z or C:, E:, ... depending on the flavour; the tests create
them). Every command received and every finished transfer is written to the
log file at once, so a test can read what the program really sent.

Faults for the tests: refusing STOR, RNFR/RNTO or DELE, dropping the
connection part way through a RETR, sending data slowly, and a "silent" host
that accepts TCP connections and never says a word.

The server ends when its standard input closes or on SIGTERM.
"""

import argparse
import os
import re
import signal
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class Log:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()

    def write(self, line):
        if self._file is None:
            return
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


LOG = Log(None)


def exit_when_stdin_closes():
    def watch():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))


def announce(port):
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()


class ConsoleDTPHandler(DTPHandler):
    """Data channel that can send slowly and steadily (unlike pyftpdlib's
    ThrottledDTPHandler, which sends a second's worth at once), and that can stop
    part way through a RETR and drop the whole connection, as a console that
    crashes or loses its network would."""

    rate = 0
    drop_retr_after = -1

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._pacer = None
        if self.rate > 0:
            # A twentieth of a second's worth at a time.
            self.ac_out_buffer_size = max(512, self.rate // 20)

    def _sending_file(self):
        # Not self.cmd: pyftpdlib sets it only after the first send when the data
        # connection was open before RETR (as it is in passive mode).
        return self.file_obj is not None and not self.receive

    def send(self, data):
        limit = self.drop_retr_after if self._sending_file() else -1
        if limit >= 0:
            left = limit - self.tot_bytes_sent
            if left <= 0:
                return 0
            data = data[:left]
        if self.rate > 0:
            data = data[:self.ac_out_buffer_size]
        sent = super().send(data)
        if limit >= 0 and self.tot_bytes_sent >= limit:
            self.ioloop.call_later(0, self._drop)
        elif self.rate > 0 and sent > 0:
            self._pace()
        return sent

    def _pace(self):
        ahead = self.tot_bytes_sent / self.rate - self.get_elapsed_time()
        if ahead <= 0:
            return
        self.del_channel()

        def wake():
            self._pacer = None
            if not self._closed:
                self.add_channel(events=self.ioloop.WRITE)

        self._pacer = self.ioloop.call_later(ahead, wake, _errback=self.handle_error)

    def _drop(self):
        channel = self.cmd_channel
        try:
            channel.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        channel.close()

    def close(self):
        if self._pacer is not None and not self._pacer.cancelled:
            self._pacer.cancel()
        super().close()


class ConsoleHandler(FTPHandler):
    dtp_handler = ConsoleDTPHandler
    auth_failed_timeout = 0
    use_sendfile = False
    banner = "Console FTP server ready."
    refused = set()

    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds["EXECUTE"] = dict(
        perm=None, auth=True, arg=True,
        help="Syntax: EXECUTE <SP> file-name (start a program).")

    def pre_process_command(self, line, cmd, arg):
        # Clients may put the Telnet IP/Synch bytes in front of ABOR.
        shown = re.sub(r"^[^A-Za-z]+", "", line)
        if cmd == "PASS":
            shown = "PASS ****"
        LOG.write("CMD " + shown)
        return super().pre_process_command(line, cmd, arg)

    def log_transfer(self, cmd, filename, receive, completed, elapsed, bytes):
        word = "RECV" if receive else "SENT"
        path = self.fs.fs2ftp(filename)
        LOG.write("%s %s %d%s" % (word, path, bytes, "" if completed else " incomplete"))
        return super().log_transfer(cmd, filename, receive, completed, elapsed, bytes)

    def _refuse(self, cmd):
        if cmd in self.refused:
            self.respond("550 %s refused by the server." % cmd)
            return True
        return False

    def ftp_STOR(self, file, mode="w"):
        if self._refuse("STOR"):
            return
        return super().ftp_STOR(file, mode)

    def ftp_RNFR(self, path):
        if self._refuse("RNFR"):
            return
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        if self._refuse("RNTO"):
            return
        return super().ftp_RNTO(path)

    def ftp_DELE(self, path):
        if self._refuse("DELE"):
            return
        return super().ftp_DELE(path)

    def ftp_EXECUTE(self, line):
        LOG.write("EXECUTE " + line)
        self.respond("200 Executing %s." % line)


def serve_silently():
    """Accepts connections and never sends anything."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    accepted = []
    while True:
        connection, _ = listener.accept()
        accepted.append(connection)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="folder served as /")
    parser.add_argument("--user", default="xbox")
    parser.add_argument("--password", default="xbox")
    parser.add_argument("--log", help="file that receives one line per command and transfer")
    parser.add_argument("--refuse", default="",
                        help="comma-separated commands answered with 550: STOR, RNFR, RNTO, DELE")
    parser.add_argument("--drop-retr-after", type=int, default=-1, metavar="BYTES",
                        help="drop the connection after sending this many bytes of a RETR")
    parser.add_argument("--rate", type=int, default=0, metavar="BYTES_PER_SECOND",
                        help="send file data no faster than this")
    parser.add_argument("--silent", action="store_true",
                        help="accept TCP connections and never send a greeting")
    args = parser.parse_args()

    exit_when_stdin_closes()

    if args.silent:
        serve_silently()
        return

    if not args.root:
        parser.error("--root is required")

    global LOG
    LOG = Log(args.log)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    ConsoleHandler.authorizer = authorizer
    ConsoleHandler.refused = {c.strip().upper() for c in args.refuse.split(",") if c.strip()}
    if "RNFR" in ConsoleHandler.refused or "RNTO" in ConsoleHandler.refused:
        ConsoleHandler.refused |= {"RNFR", "RNTO"}
    ConsoleDTPHandler.drop_retr_after = args.drop_retr_after
    ConsoleDTPHandler.rate = args.rate

    server = FTPServer(("127.0.0.1", 0), ConsoleHandler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
