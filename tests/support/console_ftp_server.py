#!/usr/bin/python3
"""An FTP server that looks like a modded console's, for the tests.

Serves a root folder on a free loopback port and prints that port as the first
line of its output. The root folder holds one subfolder per console drive
(C, E, F, X, Y, Z or C:, E:, ... depending on the flavour; the tests create
them). Every command received and every finished transfer is written to the
log file at once, so a test can read what the program really sent.

Faults for the tests: refusing STOR, RNFR/RNTO or DELE, dropping the
connection part way through a RETR, sending data slowly, a "silent" host
that accepts TCP connections and never says a word, answering every command
late (--reply-delay-ms) and scripted faults on chosen commands (--fault, see
FAULT_HELP). A fault that fires writes "FAULT <its text>" to the log.

The server ends when its standard input closes or on SIGTERM.
"""

import argparse
import os
import re
import signal
import socket
import sys
import threading
import time
from collections import deque

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import RetryError
from pyftpdlib.log import logger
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


FAULT_HELP = """\
VERB[#N]:ACTION[=ARG], for the N-th VERB the server receives (counted over all
connections) or, without #N, for every one. ACTIONs: refuse=CODE (answer
"CODE VERB refused by the server.", for PASS "CODE Login incorrect."), drop
(close the connection without a reply), hang (answer nothing from then on),
delay=MS (carry the command out MS milliseconds late); for LIST
refuse-path=CODE (refuse a LIST with a path, as servers that list only the
current folder do); for STOR cut-data=BYTES
(close the data connection after BYTES, reply 426), drop-control=BYTES (close
both connections after BYTES), hang-after-data (store the upload, then answer
nothing); for RETR short=BYTES (send BYTES only, reply 226); for SIZE lie
(answer the size plus one)."""

# Action: (the only verb it works on or None for any, the kind of its argument).
FAULT_ACTIONS = {
    "refuse": (None, "code"),
    "drop": (None, None),
    "hang": (None, None),
    "delay": (None, "number"),
    "cut-data": ("STOR", "number"),
    "drop-control": ("STOR", "number"),
    "hang-after-data": ("STOR", None),
    "short": ("RETR", "number"),
    "lie": ("SIZE", None),
    "refuse-path": ("LIST", "code"),
}

# Actions carried out by the data connection of the command.
TRANSFER_ACTIONS = {"cut-data", "drop-control", "hang-after-data", "short"}


class Fault:
    """One --fault: what to do to which occurrence of a command."""

    def __init__(self, text, known_verbs):
        self.text = text.strip()
        match = re.fullmatch(r"([A-Za-z]+)(?:#(\d+))?:([A-Za-z-]+)(?:=(.*))?", self.text)
        if not match:
            raise ValueError("%r is not VERB[#N]:ACTION[=ARG]" % text)
        verb, nth, action, arg = match.groups()
        self.verb = verb.upper()
        self.nth = int(nth) if nth is not None else None
        self.action = action.lower()
        if self.verb not in known_verbs:
            raise ValueError("%r: unknown command %s" % (text, self.verb))
        if self.nth is not None and self.nth < 1:
            raise ValueError("%r: occurrences count from 1" % text)
        if self.action not in FAULT_ACTIONS:
            raise ValueError("%r: unknown action %s" % (text, self.action))
        only_verb, kind = FAULT_ACTIONS[self.action]
        if only_verb is not None and self.verb != only_verb:
            raise ValueError("%r: %s works on %s only" % (text, self.action, only_verb))
        if kind is None:
            if arg is not None:
                raise ValueError("%r: %s takes no value" % (text, self.action))
            self.arg = None
        else:
            if arg is None or not re.fullmatch(r"[0-9]+", arg):
                raise ValueError("%r: %s needs a number" % (text, self.action))
            self.arg = int(arg)
            if kind == "code" and not 400 <= self.arg <= 599:
                raise ValueError("%r: a refusal's code is 4xx or 5xx" % text)

    def fired(self):
        LOG.write("FAULT " + self.text)


class Faults:
    """The scripted faults and how often each verb has come so far."""

    def __init__(self, faults=()):
        self._faults = list(faults)
        self._seen = {}

    def next(self, verb):
        """Counts one more verb and gives the fault for it, if any."""
        count = self._seen[verb] = self._seen.get(verb, 0) + 1
        for fault in self._faults:
            if fault.verb == verb and fault.nth in (None, count):
                return fault
        return None


def drop_connection(channel):
    """Closes a control connection and its data connection at once, as a console
    that crashes or loses its network would."""
    try:
        channel.socket.shutdown(socket.SHUT_RDWR)
    except (OSError, AttributeError):
        pass
    channel.close()


class ConsoleDTPHandler(DTPHandler):
    """Data channel that can send slowly and steadily (unlike pyftpdlib's
    ThrottledDTPHandler, which sends a second's worth at once), and that can stop
    part way through a RETR and drop the whole connection, as a console that
    crashes or loses its network would. It also carries out the transfer faults
    of its command (cut-data, drop-control, hang-after-data, short)."""

    rate = 0
    drop_retr_after = -1

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._pacer = None
        self._ending = None
        if self.rate > 0:
            # A twentieth of a second's worth at a time.
            self.ac_out_buffer_size = max(512, self.rate // 20)

    def _sending_file(self):
        # Not self.cmd: pyftpdlib sets it only after the first send when the data
        # connection was open before RETR (as it is in passive mode).
        return self.file_obj is not None and not self.receive

    def _fault(self, *actions):
        fault = getattr(self.cmd_channel, "transfer_fault", None)
        return fault if fault is not None and fault.action in actions else None

    def _end_soon(self, end, *args):
        # Once, and after the current read or write is done with.
        if self._ending is None:
            self._ending = self.ioloop.call_later(0, end, *args, _errback=self.handle_error)

    def send(self, data):
        short = self._fault("short") if self._sending_file() else None
        if short is not None:
            limit = short.arg
        else:
            limit = self.drop_retr_after if self._sending_file() else -1
        end = self._send_short if short is not None else self._drop
        if limit >= 0:
            left = limit - self.tot_bytes_sent
            if left <= 0:
                self._end_soon(end)
                return 0
            data = data[:left]
        if self.rate > 0:
            data = data[:self.ac_out_buffer_size]
        sent = super().send(data)
        if limit >= 0 and self.tot_bytes_sent >= limit:
            self._end_soon(end)
        elif self.rate > 0 and sent > 0:
            self._pace()
        return sent

    def recv(self, buffer_size):
        fault = self._fault("cut-data", "drop-control")
        if fault is None:
            return super().recv(buffer_size)
        left = fault.arg - self.tot_bytes_received
        if left <= 0:
            self._end_soon(self._cut, fault)
            raise RetryError
        data = super().recv(min(buffer_size, left))
        if len(data) >= left:
            self._end_soon(self._cut, fault)
        return data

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
        drop_connection(self.cmd_channel)

    def _send_short(self):
        # Ends a RETR early as if the whole file had gone.
        if self._closed:
            return
        if self._file_left():
            self._fault("short").fired()
        self.transfer_finished = True
        self._resp = ("226 Transfer complete.", logger.debug)
        self.close()

    def _file_left(self):
        if self.producer_fifo and self.producer_fifo[0]:
            first = self.producer_fifo[0]
            if isinstance(first, (bytes, bytearray)):
                return True
        try:
            return self.file_obj.tell() < os.fstat(self.file_obj.fileno()).st_size
        except (OSError, ValueError):
            return False

    def _cut(self, fault):
        if self._closed:
            return
        fault.fired()
        if fault.action == "drop-control":
            drop_connection(self.cmd_channel)
            return
        self.transfer_finished = False
        self._resp = ("426 Connection closed; transfer aborted.", logger.debug)
        self.close()

    def close(self):
        if self._pacer is not None and not self._pacer.cancelled:
            self._pacer.cancel()
        if self._ending is not None and not self._ending.cancelled:
            self._ending.cancel()
        if not self._closed and self.receive and self.transfer_finished:
            fault = self._fault("hang-after-data")
            if fault is not None:
                fault.fired()
                self.cmd_channel.hung = True
        super().close()


class ConsoleHandler(FTPHandler):
    dtp_handler = ConsoleDTPHandler
    auth_failed_timeout = 0
    use_sendfile = False
    banner = "Console FTP server ready."
    refused = set()
    faults = Faults()
    reply_delay = 0.0  # seconds

    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds["EXECUTE"] = dict(
        perm=None, auth=True, arg=True,
        help="Syntax: EXECUTE <SP> file-name (start a program).")

    # Commands that open a data connection: a transfer fault set for one of them
    # must not linger to the next.
    transfer_cmds = {"RETR", "STOR", "APPE", "STOU", "LIST", "NLST", "MLSD"}

    def __init__(self, *args, **kwargs):
        # Set before pyftpdlib's own set-up, which may already answer.
        self.hung = False             # answers nothing more (a hang fault)
        self.transfer_fault = None    # carried out by the data channel
        self._lie = None              # SIZE answers one more than the truth
        self._held = deque()          # (due time, send) of replies held back
        self._releaser = None
        self._postponed = False       # a command waits for its delay fault
        self._backlog = deque()       # commands that came in meanwhile
        super().__init__(*args, **kwargs)

    # --- replies, held back by --reply-delay-ms and silenced by a hang

    def _after_reply_delay(self, send):
        now = time.monotonic()
        if self.reply_delay <= 0 and not self._held:
            send()
            return
        due = now + self.reply_delay
        if self._held:
            due = max(due, self._held[-1][0])
        self._held.append((due, send))
        if self._releaser is None:
            self._releaser = self.call_later(max(0.0, self._held[0][0] - now), self._release)

    def _release(self):
        self._releaser = None
        while self._held and not self._closed:
            due, send = self._held[0]
            if due > time.monotonic() + 0.001:
                self._releaser = self.call_later(due - time.monotonic(), self._release)
                return
            self._held.popleft()
            send()

    def push(self, s):
        if not self.hung:
            self._after_reply_delay(lambda: FTPHandler.push(self, s))

    def push_with_producer(self, producer):
        if not self.hung:
            self._after_reply_delay(lambda: FTPHandler.push_with_producer(self, producer))

    def close_when_done(self):
        self._after_reply_delay(lambda: FTPHandler.close_when_done(self))

    def respond(self, resp, logfun=logger.debug):
        if self._lie is not None and resp.startswith("213 ") and resp[4:].isdigit():
            self._lie.fired()
            resp = "213 %d" % (int(resp[4:]) + 1)
        return super().respond(resp, logfun)

    # --- commands

    def pre_process_command(self, line, cmd, arg):
        # Clients may put the Telnet IP/Synch bytes in front of ABOR.
        shown = re.sub(r"^[^A-Za-z]+", "", line)
        if cmd == "PASS":
            shown = "PASS ****"
        LOG.write("CMD " + shown)
        verb = cmd
        if verb not in self.proto_cmds and verb[-4:] in ("ABOR", "STAT", "QUIT"):
            verb = verb[-4:]
        fault = self.faults.next(verb)
        if self.hung:
            return
        if self._postponed:
            self._backlog.append((line, cmd, arg, verb, fault))
            return
        self._carry_out(line, cmd, arg, verb, fault)

    def _carry_out(self, line, cmd, arg, verb, fault):
        if verb in self.transfer_cmds:
            self.transfer_fault = None
        if fault is None:
            return super().pre_process_command(line, cmd, arg)
        action = fault.action
        if action == "lie":
            self._lie = fault
            try:
                return super().pre_process_command(line, cmd, arg)
            finally:
                self._lie = None
        if action in TRANSFER_ACTIONS:
            self.transfer_fault = fault
            super().pre_process_command(line, cmd, arg)
            if not self._transfer_pending():
                self.transfer_fault = None
            return
        if action == "refuse-path" and not arg:
            return super().pre_process_command(line, cmd, arg)
        fault.fired()
        if action in ("refuse", "refuse-path"):
            if verb == "PASS":
                self.username = ""
                self.respond("%d Login incorrect." % fault.arg)
            else:
                self.respond("%d %s refused by the server." % (fault.arg, verb))
        elif action == "drop":
            drop_connection(self)
        elif action == "hang":
            self.hung = True
        elif action == "delay":
            self._postponed = True
            self.call_later(fault.arg / 1000.0, self._resume, line, cmd, arg, verb)

    def _resume(self, line, cmd, arg, verb):
        self._postponed = False
        if self._closed or self.hung:
            return
        self._carry_out(line, cmd, arg, verb, None)
        while self._backlog and not self._postponed and not self.hung and not self._closed:
            self._carry_out(*self._backlog.popleft())

    def _transfer_pending(self):
        if self._closed:
            return False
        if self._in_dtp_queue is not None or self._out_dtp_queue is not None:
            return True
        return self.data_channel is not None and self.data_channel.file_obj is not None

    def _on_dtp_close(self):
        self.transfer_fault = None
        super()._on_dtp_close()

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
    parser.add_argument("--reply-delay-ms", type=int, default=0, metavar="MS",
                        help="send every reply, the greeting too, this much later")
    parser.add_argument("--fault", action="append", default=[], metavar="FAULT",
                        help="may be given several times; FAULT: " + FAULT_HELP)
    args = parser.parse_args()

    known_verbs = {cmd for cmd in ConsoleHandler.proto_cmds if " " not in cmd}
    faults = []
    for text in args.fault:
        try:
            faults.append(Fault(text, known_verbs))
        except ValueError as err:
            parser.error("--fault %s" % err)
    if args.reply_delay_ms < 0:
        parser.error("--reply-delay-ms must not be negative")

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
    ConsoleHandler.faults = Faults(faults)
    ConsoleHandler.reply_delay = args.reply_delay_ms / 1000.0
    ConsoleDTPHandler.drop_retr_after = args.drop_retr_after
    ConsoleDTPHandler.rate = args.rate

    server = FTPServer(("127.0.0.1", 0), ConsoleHandler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
