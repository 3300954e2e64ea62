#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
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

It also behaves, on request, as the small servers of the consoles' dashboards do:
one --quirk per behaviour (QUIRKS), and --profile for a dashboard's set of them
(PROFILES). A command the server reads but acts on not (one command per read)
is logged as "LOST <command line>".

The server ends when its standard input closes or on SIGTERM.
"""

import argparse
import codecs
import os
import posixpath
import re
import signal
import socket
import sys
import threading
import time
from collections import deque

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import RetryError
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer


class Log:
    def __init__(self, path):
        # Names that are not UTF-8 (latin1-names) are written as escapes.
        self._file = open(path, "a", encoding="utf-8", errors="backslashreplace") \
            if path else None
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
connections) or, without #N, for every one; VERB * stands for any command, and
*#N for the N-th command of all. ACTIONs: refuse=CODE (answer
"CODE VERB refused by the server.", for PASS "CODE Login incorrect."), bare=CODE
(the same refusal with no line end at all), drop
(close the connection without a reply), hang (answer nothing from then on),
delay=MS (carry the command out MS milliseconds late), hold (carry it out only once
the file --release names is there: the test holds the client at a known step),
reply=TEXT (answer TEXT as
it is, \\xHH escapes for any byte, instead of carrying the command out: "SIZE:reply=213
lots", "PASV:reply=227"), endless-line (answer with a reply line that never ends,
as fast as it is taken), endless-reply (a multi-line reply whose last line never
comes), extra-after (carry the command out and send the unasked reply "200 Extra"
right after its last reply, in the same write), extra-before (the same, right
before its first reply), extra-later=MS (the same, MS milliseconds after its last
reply); for LIST
refuse-path=CODE (refuse a LIST with a path, as servers that list only the
current folder do); for STOR cut-data=BYTES
(close the data connection after BYTES, reply 426), drop-control=BYTES (close
both connections after BYTES), hang-after-data (store the upload, then answer
nothing); for RETR short=BYTES (send BYTES only, reply 226), endless (send the
file, then zeros without end); for SIZE lie (answer the size plus one); for DELE
and RNTO pretend (answer 250 and do nothing); silent-after (carry the command out,
then answer nothing from then on)."""

# Action: (the only verb it works on or None for any, the kind of its argument).
FAULT_ACTIONS = {
    "refuse": (None, "code"),
    "bare": (None, "code"),
    "drop": (None, None),
    "hang": (None, None),
    "delay": (None, "number"),
    "hold": (None, None),
    "cut-data": ("STOR", "number"),
    "drop-control": ("STOR", "number"),
    "hang-after-data": ("STOR", None),
    "short": ("RETR", "number"),
    "lie": ("SIZE", None),
    "refuse-path": ("LIST", "code"),
    "endless": ("RETR", None),
    "pretend": (None, None),
    "silent-after": (None, None),
    "reply": (None, "text"),
    "endless-line": (None, None),
    "endless-reply": (None, None),
    "extra-after": (None, None),
    "extra-before": (None, None),
    "extra-later": (None, "number"),
}

# Actions that send the unasked reply EXTRA_REPLY besides the command's own.
EXTRA_ACTIONS = {"extra-after", "extra-before", "extra-later"}
EXTRA_REPLY = "200 Extra"


def unescape(text):
    """The bytes of a text given on the command line, with \\xHH (and \\\\) escapes."""
    return codecs.escape_decode(text.encode("utf-8", "surrogateescape"))[0]


class Flood:
    """A producer that sends head, then body again and again: a reply that does not end
    (up to a bound, for a client that never stops reading)."""

    def __init__(self, head, body, limit=256 << 20):
        self._head = head
        self._body = body
        self._left = limit

    def more(self):
        if self._head:
            head, self._head = self._head, b""
            return head
        if self._left <= 0:
            return b""
        self._left -= len(self._body)
        return self._body

# Actions carried out by the data connection of the command.
TRANSFER_ACTIONS = {"cut-data", "drop-control", "hang-after-data", "short", "endless"}


class EndlessFile:
    """A file read as itself and then as zeros without end."""

    def __init__(self, file):
        self._file = file
        self.name = file.name

    def read(self, size=-1):
        data = self._file.read(size)
        return data if data else b"\0" * max(size, 1)

    def __getattr__(self, name):
        return getattr(self._file, name)


class Fault:
    """One --fault: what to do to which occurrence of a command."""

    def __init__(self, text, known_verbs):
        self.text = text.strip()
        match = re.fullmatch(r"([A-Za-z]+|\*)(?:#(\d+))?:([A-Za-z-]+)(?:=(.*))?", self.text)
        if not match:
            raise ValueError("%r is not VERB[#N]:ACTION[=ARG]" % text)
        verb, nth, action, arg = match.groups()
        self.verb = verb.upper()
        self.nth = int(nth) if nth is not None else None
        self.action = action.lower()
        if self.verb != "*" and self.verb not in known_verbs:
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
        elif kind == "text":
            if not arg:
                raise ValueError("%r: %s needs a text" % (text, self.action))
            self.arg = unescape(arg)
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
        self._all = 0

    def next(self, verb):
        """Counts one more verb and gives the fault for it, if any."""
        count = self._seen[verb] = self._seen.get(verb, 0) + 1
        self._all += 1
        for fault in self._faults:
            if fault.verb == "*" and fault.nth in (None, self._all):
                return fault
            if fault.verb == verb and fault.nth in (None, count):
                return fault
        return None


QUIRK_HELP = """\
NAME[=VALUE]; one behaviour of a console's own server each:
list-ignores-path (LIST, NLST and MLSD list the working folder whatever path they
are given), list-options-cwd (LIST with options before its path lists the working
folder), no-pasv, no-size, no-abor, no-noop, no-quit, no-rest, no-feat, no-mdtm
(answered "502 ... not implemented."), no-epsv, no-eprt (answered 500),
pasv-ports=N (N passive ports in turn; the next one still in use within 30 s gets
"425 Can't set connection management to passive" and the PASV after that a 227
for a port nobody listens on), pasv-address=ADDRESS (PASV advertises it),
ok-after-failure (RETR of a missing file: 150, no data, 226; STOR into a missing
folder: 226 and nothing kept; a broken data connection: 226), one-command-per-read
(of commands that arrive in one read only the first is carried out), lf-only
(replies and listings end their lines with LF alone), silent-without-data (LIST,
NLST, MLSD, RETR and STOR without PASV or PORT first get no reply),
cwd-appends-slash (CWD keeps its argument with "/" appended: a folder written with
a trailing "/" is refused; PWD always ends in "/"), cwd-failure=CODE (a failed CWD
is answered 550, 553 or 530 "Not logged in."), cwd-failure-moves (a failed CWD
still moves the working folder), paths-move-cwd (a command with an absolute file
path moves the working folder to the file's folder), feat-211-space (FEAT answers
"211 " first, then the features and "211 End."), silent-before-login (commands
before USER and PASS get no reply), 503-after-user (after USER every command but
PASS gets 503), banner-lines (a greeting of several "220-" lines),
rnto-no-overwrite (RNTO onto a name that is taken, compared without case: 553),
rnto-without-rnfr-drops (RNTO without RNFR ends the connection), name-limit=N (names
longer than N characters), long-names=refuse|cut (those names are refused with 450,
or cut to N with the characters "*+,/:;<=>?\\| taken out), max-users=N ("421 Too
many users"), one-session-at-a-time (while one session transfers, the others wait),
idle-timeout=SECONDS, listing=unix|numeric|bare|mlsd (the style of the listing
lines), listing-junk=N (N lines no client can read at the end of every listing),
failing-drive=D (transfers on drive D are answered 426), generated-listing=N[:LENGTH]
(every LIST answers N generated file lines, named with LENGTH characters, instead of
the folder's entries), latin1-names (names are the bytes on disk: a name that is not
UTF-8, such as one in Latin-1, is listed and taken as those bytes), greeting=TEXT (the
greeting is the line TEXT, \\xHH escapes for any byte), slow-greeting=MS (the greeting
"220 OK" sent one byte each MS milliseconds), endless-greeting=MS (a greeting "220
Welcome..." sent one byte each MS milliseconds that never ends)."""

# Quirk: the kind of its value (None: it takes none).
QUIRKS = {
    "list-ignores-path": None, "list-options-cwd": None,
    "no-pasv": None, "no-size": None, "no-abor": None, "no-noop": None, "no-quit": None,
    "no-rest": None, "no-feat": None, "no-mdtm": None, "no-epsv": None, "no-eprt": None,
    "pasv-ports": "number", "pasv-address": "text",
    "ok-after-failure": None, "one-command-per-read": None, "lf-only": None,
    "silent-without-data": None,
    "cwd-appends-slash": None, "cwd-failure": "code", "cwd-failure-moves": None,
    "paths-move-cwd": None, "feat-211-space": None,
    "silent-before-login": None, "503-after-user": None, "banner-lines": None,
    "rnto-no-overwrite": None, "rnto-without-rnfr-drops": None,
    "name-limit": "number", "long-names": ("refuse", "cut"),
    "max-users": "number", "one-session-at-a-time": None, "idle-timeout": "number",
    "listing": ("unix", "numeric", "bare", "mlsd"), "listing-junk": "number",
    "failing-drive": "text", "generated-listing": "text", "latin1-names": None,
    "greeting": "text", "slow-greeting": "number", "endless-greeting": "number",
}

# The dashboards' servers as the tests play them.
PROFILES = {
    "standard": [],
    "nevolutionx": [
        "no-pasv", "no-size", "no-abor", "no-noop", "no-quit", "no-rest", "no-feat",
        "no-epsv", "no-eprt", "list-ignores-path", "ok-after-failure", "cwd-appends-slash",
        "cwd-failure=530", "one-session-at-a-time", "one-command-per-read",
        "silent-without-data", "listing=numeric",
    ],
    "lithiumx": [
        "list-ignores-path", "lf-only", "feat-211-space", "no-abor", "no-epsv", "no-eprt",
        "cwd-failure=553", "cwd-failure-moves", "paths-move-cwd", "pasv-ports=25",
    ],
    "unleashx": [
        "banner-lines", "silent-before-login", "503-after-user", "no-feat", "no-mdtm",
        "no-epsv", "no-eprt", "max-users=2", "name-limit=42", "long-names=refuse",
        "rnto-no-overwrite", "rnto-without-rnfr-drops", "list-options-cwd",
    ],
    "emulator": ["pasv-address=10.0.2.15", "max-users=1", "no-epsv", "no-eprt"],
}


def parse_quirks(profile, texts):
    """The quirks of a profile and of --quirk texts, as {name: value}."""
    quirks = {}
    for text in PROFILES[profile] + list(texts):
        name, _, value = text.partition("=")
        if name not in QUIRKS:
            raise ValueError("unknown quirk %r" % name)
        kind = QUIRKS[name]
        if kind is None:
            if value:
                raise ValueError("%s takes no value" % name)
            quirks[name] = True
        elif kind in ("number", "code"):
            if not re.fullmatch(r"[0-9]+", value):
                raise ValueError("%s needs a number" % name)
            quirks[name] = int(value)
        elif kind == "text":
            if not value:
                raise ValueError("%s needs a value" % name)
            quirks[name] = value
        else:
            if value not in kind:
                raise ValueError("%s is one of %s" % (name, ", ".join(kind)))
            quirks[name] = value
    return quirks


class ConsoleFS(AbstractedFS):
    """The listing lines in the style the server is set to (quirk listing)."""

    style = "unix"
    lf_only = False
    junk = 0
    generated = None  # (count, name length) of generated-listing

    def format_list(self, basedir, listing, ignore_err=True):
        if self.generated is not None:
            yield from self._generated()
            return
        lines = list(self._lines(basedir, listing, ignore_err))
        lines += [b"?? %d cannot be read ??\r\n" % i for i in range(self.junk)]
        for line in lines:
            yield line.replace(b"\r\n", b"\n") if self.lf_only else line

    def _generated(self):
        count, length = self.generated
        end = b"\n" if self.lf_only else b"\r\n"
        for start in range(0, count, 1000):
            yield b"".join(
                b"-rw-r--r-- 1 xbox xbox 1024 Jan 01 2020 %s.xbe%s" %
                ((b"e%07d" % i).ljust(length, b"x"), end)
                for i in range(start, min(count, start + 1000)))

    def _lines(self, basedir, listing, ignore_err):
        if self.style == "unix":
            yield from super().format_list(basedir, listing, ignore_err)
            return
        for name in listing:
            try:
                st = self.lstat(os.path.join(basedir, name))
            except (OSError, ValueError):
                continue
            is_dir = os.path.isdir(os.path.join(basedir, name))
            t = time.localtime(st.st_mtime)
            size = 0 if is_dir else st.st_size
            if self.style == "bare":
                line = name
            elif self.style == "mlsd":
                line = "type=%s;size=%d;modify=%s; %s" % (
                    "dir" if is_dir else "file", size, time.strftime("%Y%m%d%H%M%S", t), name)
            else:
                # numeric, unpadded: 2020-3-2 9:41
                line = "%s 1 XBOX XBOX %d %d-%d-%d %d:%02d %s" % (
                    "drwxr-xr-x" if is_dir else "-rw-r--r--", size, t.tm_year, t.tm_mon,
                    t.tm_mday, t.tm_hour, t.tm_min, name)
            yield (line + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)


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
        if self._resp and self._resp[0].startswith("426") and \
                self.cmd_channel.quirk("ok-after-failure"):
            self._resp = ("226 Transfer complete.", logger.debug)
        super().close()


class ConsoleHandler(FTPHandler):
    dtp_handler = ConsoleDTPHandler
    abstracted_fs = ConsoleFS
    auth_failed_timeout = 0
    use_sendfile = False
    banner = "Console FTP server ready."
    refused = set()
    faults = Faults()
    quirks = {}
    reply_delay = 0.0  # seconds
    release = None  # the file whose coming lets held commands go

    # The sessions logged in or logging in (max-users), the one whose transfer runs
    # and those that wait for it (one-session-at-a-time).
    sessions = set()
    transferring = None
    frozen = []
    # pasv-ports: the ports handed out in turn, when each was last used, and whether
    # the next PASV gets a port nobody listens on.
    pasv_pool = []
    pasv_next = 0
    pasv_used = {}
    pasv_confused = False
    PASV_COOLDOWN = 30.0

    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds["EXECUTE"] = dict(
        perm=None, auth=True, arg=True,
        help="Syntax: EXECUTE <SP> file-name (start a program).")

    # Commands that open a data connection: a transfer fault set for one of them
    # must not linger to the next.
    transfer_cmds = {"RETR", "STOR", "APPE", "STOU", "LIST", "NLST", "MLSD"}
    # Commands answered "502 ... not implemented." by the no-<command> quirks, and
    # those answered 500 as unknown.
    not_implemented = {"PASV", "SIZE", "ABOR", "NOOP", "QUIT", "REST", "FEAT", "MDTM"}
    not_understood = {"EPSV", "EPRT"}
    # Commands whose path moves the working folder (paths-move-cwd).
    file_cmds = {"RETR", "STOR", "DELE", "SIZE", "RNFR", "RNTO", "MDTM", "APPE"}

    def __init__(self, *args, **kwargs):
        # Set before pyftpdlib's own set-up, which may already answer.
        self.hung = False             # answers nothing more (a hang fault)
        self.transfer_fault = None    # carried out by the data channel
        self._lie = None              # SIZE answers one more than the truth
        self._extra = None            # the extra-... fault whose reply is still to go
        self._held = deque()          # (due time, send) of replies held back
        self._releaser = None
        self._postponed = False       # a command waits for its delay fault
        self._backlog = deque()       # commands that came in meanwhile
        self._commands_in_read = 0
        super().__init__(*args, **kwargs)

    def quirk(self, name):
        return self.quirks.get(name)

    # --- the session

    def handle(self):
        limit = self.quirk("max-users")
        if limit and len(ConsoleHandler.sessions) >= limit:
            self.respond("421 Too many users.")
            self.close_when_done()
            return
        ConsoleHandler.sessions.add(self)
        slow = self.quirk("slow-greeting")
        endless = self.quirk("endless-greeting")
        text = self.quirk("greeting")
        if not (slow or endless or text is not None or self.quirk("banner-lines")):
            return super().handle()
        self.on_connect()
        if self._closed or self._closing:
            return
        if slow:
            self._trickle(b"220 OK\r\n", slow / 1000.0)
        elif endless:
            self._trickle(None, endless / 1000.0)
        elif text is not None:
            self.push_bytes(unescape(text) + b"\r\n")
        else:
            self.push("220-Console FTP server\r\n220-C: 212 MB free\r\n"
                      "220-E: 3904 MB free\r\n220-F: 0 MB free\r\n")
            self.respond("220 Ready.")

    def _trickle(self, text, interval, sent=0):
        """Sends text one byte each interval seconds; text None: "220 Welcome..." for
        as long as the connection lasts."""
        if self._closed:
            return
        if text is None:
            endless = b"Welcome to the console "
            byte = b"220 "[sent:sent + 1] if sent < 4 else \
                endless[(sent - 4) % len(endless):][:1]
        elif sent < len(text):
            byte = text[sent:sent + 1]
        else:
            return
        self.push_bytes(byte)
        self.call_later(interval, self._trickle, text, interval, sent + 1)

    def close(self):
        ConsoleHandler.sessions.discard(self)
        self._thaw()
        if self in ConsoleHandler.frozen:
            ConsoleHandler.frozen.remove(self)
        super().close()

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
        extra = self._extra
        if extra is not None and extra.action == "extra-before":
            self._extra = None
            extra.fired()
            s = EXTRA_REPLY + "\r\n" + s
        # Names that are not UTF-8 (latin1-names) go out as the bytes they came as.
        self.push_bytes(s.encode("utf8", "surrogateescape"))

    def push_bytes(self, data):
        if self.quirk("lf-only"):
            data = data.replace(b"\r\n", b"\n")
        if not self.hung:
            # Past FTPHandler.push, which takes text: asynchat's own, which takes bytes.
            self._after_reply_delay(lambda: super(FTPHandler, self).push(data))

    def push_with_producer(self, producer):
        if not self.hung:
            self._after_reply_delay(lambda: FTPHandler.push_with_producer(self, producer))

    def close_when_done(self):
        self._after_reply_delay(lambda: FTPHandler.close_when_done(self))

    def respond(self, resp, logfun=logger.debug):
        if self._lie is not None and resp.startswith("213 ") and resp[4:].isdigit():
            self._lie.fired()
            resp = "213 %d" % (int(resp[4:]) + 1)
        extra = self._extra
        if extra is not None and extra.action != "extra-before" and not resp.startswith("1"):
            # After the command's last reply (a transfer's preliminary one is not).
            self._extra = None
            if extra.action == "extra-after":
                extra.fired()
                resp += "\r\n" + EXTRA_REPLY
            else:
                self.call_later(extra.arg / 1000.0, self._send_extra, extra)
        return super().respond(resp, logfun)

    def _send_extra(self, fault):
        if self._closed:
            return
        self.push(EXTRA_REPLY + "\r\n")
        fault.fired()

    # --- commands

    def handle_read(self):
        self._commands_in_read = 0
        super().handle_read()

    def found_terminator(self):
        if self.quirk("one-command-per-read"):
            self._commands_in_read += 1
            if self._commands_in_read > 1:
                LOG.write("LOST " + b"".join(self._in_buffer).decode("utf8", "replace"))
                self._in_buffer = []
                self._in_buffer_len = 0
                return
        super().found_terminator()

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
        # Commands wait while an earlier one waits for its delay fault, or while
        # another session transfers (one-session-at-a-time); they keep their order.
        if self._postponed or self._backlog or self._frozen_by_other():
            if self._frozen_by_other():
                self._freeze()
            self._backlog.append((line, cmd, arg, verb, fault))
            return
        self._carry_out(line, cmd, arg, verb, fault)

    def _carry_out(self, line, cmd, arg, verb, fault):
        if verb in self.transfer_cmds:
            self.transfer_fault = None
        quirked = self._quirks(verb, arg)
        if quirked is None:
            return
        if quirked != arg:
            arg = quirked
            line = cmd + " " + arg if arg else cmd
        if fault is None:
            super().pre_process_command(line, cmd, arg)
            self._moved_by_path(verb, arg)
            return
        action = fault.action
        if action == "lie":
            self._lie = fault
            try:
                return super().pre_process_command(line, cmd, arg)
            finally:
                self._lie = None
        if action in EXTRA_ACTIONS:
            self._extra = fault
            super().pre_process_command(line, cmd, arg)
            self._moved_by_path(verb, arg)
            return
        if action in TRANSFER_ACTIONS:
            self.transfer_fault = fault
            super().pre_process_command(line, cmd, arg)
            if not self._transfer_pending():
                self.transfer_fault = None
            return
        if action == "refuse-path" and not arg:
            return super().pre_process_command(line, cmd, arg)
        fault.fired()
        if action in ("refuse", "refuse-path", "bare"):
            if verb == "PASS":
                self.username = ""
                text = "%d Login incorrect." % fault.arg
            else:
                text = "%d %s refused by the server." % (fault.arg, verb)
            if action == "bare":
                self.push(text)
            else:
                self.respond(text)
        elif action == "reply":
            self.push_bytes(fault.arg + b"\r\n")
        elif action == "endless-line":
            self.push_with_producer(Flood(b"200 ", b"x" * 65536))
        elif action == "endless-reply":
            self.push_with_producer(
                Flood(b"211-", b"A reply whose last line never comes.\r\n211-" * 1024))
        elif action == "drop":
            drop_connection(self)
        elif action == "hang":
            self.hung = True
        elif action == "silent-after":
            self.hung = True
            super().pre_process_command(line, cmd, arg)
        elif action == "pretend":
            if verb == "RNTO":
                self._rnfr = None
                self.respond("250 Renaming ok.")
            elif verb == "DELE":
                self.respond("250 File removed.")
            else:
                self.respond("200 %s done." % verb)
        elif action == "delay":
            self._postponed = True
            self.call_later(fault.arg / 1000.0, self._resume, line, cmd, arg, verb)
        elif action == "hold":
            self._postponed = True
            self._resume_when_released(line, cmd, arg, verb)

    def _quirks(self, verb, arg):
        """Carries out what the quirks do to a command before the server sees it: the
        argument to use, or None when the command has had its answer (or none)."""
        q = self.quirk
        if not self.authenticated and verb not in ("USER", "PASS"):
            if q("503-after-user") and self.username:
                self.respond("503 Login with PASS first.")
                return None
            if q("silent-before-login"):
                return None
        if q("no-" + verb.lower()) and verb in self.not_understood:
            self.respond('500 "%s": command not understood.' % verb)
            return None
        if q("no-" + verb.lower()) and verb in self.not_implemented:
            self.respond("502 %s not implemented." % verb)
            return None
        if verb in ("LIST", "NLST", "MLSD", "RETR", "STOR") and \
                q("silent-without-data") and self._dtp_acceptor is None and \
                self._dtp_connector is None and self.data_channel is None:
            return None
        if verb in ("LIST", "NLST", "MLSD") and arg:
            if q("list-ignores-path") or (q("list-options-cwd") and arg.startswith("-")):
                return ""
        if verb == "CWD" and q("cwd-appends-slash") and arg.endswith("/") and arg != "/":
            self._cwd_failed(arg)
            return None
        drive = q("failing-drive")
        if drive and verb in ("RETR", "STOR") and \
                posixpath.normpath(posixpath.join(self.fs.cwd, arg)).startswith("/%s/" % drive):
            self._close_data()
            self.respond("426 Transfer failed: the drive cannot be read.")
            return None
        limit = q("name-limit")
        if limit and verb in ("STOR", "RNTO", "MKD"):
            folder, name = posixpath.split(arg)
            if len(name) > limit:
                if q("long-names") == "cut":
                    name = "".join(c for c in name if c not in '"*+,/:;<=>?\\|')[:limit]
                    return posixpath.join(folder, name)
                self._close_data()
                self.respond("450 File name too long.")
                return None
        return arg

    def _moved_by_path(self, verb, arg):
        if self.quirk("paths-move-cwd") and verb in self.file_cmds and arg.startswith("/"):
            self.fs.cwd = posixpath.dirname(posixpath.normpath(arg)) or "/"

    def _cwd_failed(self, arg):
        code = self.quirk("cwd-failure") or 550
        if self.quirk("cwd-failure-moves"):
            self.fs.cwd = posixpath.normpath(posixpath.join(self.fs.cwd, arg))
        texts = {530: "530 Not logged in.", 553: "553 Requested action not taken."}
        self.respond(texts.get(code, "%d No such folder." % code))

    def _close_data(self):
        self._shutdown_connecting_dtp()
        if self.data_channel is not None:
            self.data_channel.close()
            self.data_channel = None

    def _resume(self, line, cmd, arg, verb):
        self._postponed = False
        if self._closed or self.hung:
            return
        self._carry_out(line, cmd, arg, verb, None)
        self._run_backlog()

    def _resume_when_released(self, line, cmd, arg, verb):
        if self._closed:
            return
        if self.release and os.path.exists(self.release):
            self._resume(line, cmd, arg, verb)
        else:
            self.call_later(0.02, self._resume_when_released, line, cmd, arg, verb)

    def _run_backlog(self):
        while self._backlog and not self._postponed and not self.hung and not self._closed:
            if self._frozen_by_other():
                self._freeze()
                return
            self._carry_out(*self._backlog.popleft())

    # --- one session at a time: while one session transfers, the others wait

    def _frozen_by_other(self):
        return self.quirk("one-session-at-a-time") and \
            ConsoleHandler.transferring not in (None, self)

    def _freeze(self):
        if self not in ConsoleHandler.frozen:
            ConsoleHandler.frozen.append(self)

    def _thaw(self):
        if ConsoleHandler.transferring is not self:
            return
        ConsoleHandler.transferring = None
        waiting, ConsoleHandler.frozen = ConsoleHandler.frozen, []
        for session in waiting:
            if not session._closed:
                session.call_later(0, session._run_backlog)

    def _on_dtp_connection(self):
        if self.quirk("one-session-at-a-time"):
            ConsoleHandler.transferring = self
        super()._on_dtp_connection()

    def _transfer_pending(self):
        if self._closed:
            return False
        if self._in_dtp_queue is not None or self._out_dtp_queue is not None:
            return True
        return self.data_channel is not None and self.data_channel.file_obj is not None

    def _on_dtp_close(self):
        self.transfer_fault = None
        super()._on_dtp_close()
        self._thaw()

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

    # --- commands the quirks change

    def ftp_PASV(self, line):
        count = self.quirk("pasv-ports")
        if not count:
            return super().ftp_PASV(line)
        cls = ConsoleHandler
        if not cls.pasv_pool:
            cls.pasv_pool = free_ports(count)
        port = cls.pasv_pool[cls.pasv_next]
        cls.pasv_next = (cls.pasv_next + 1) % len(cls.pasv_pool)
        if cls.pasv_confused:
            cls.pasv_confused = False
            self.respond("227 Entering passive mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
            return
        now = time.monotonic()
        if now - cls.pasv_used.get(port, -cls.PASV_COOLDOWN) < cls.PASV_COOLDOWN:
            cls.pasv_confused = True
            self.respond("425 Can't set connection management to passive")
            return
        cls.pasv_used[port] = now
        self.passive_ports = [port]
        super().ftp_PASV(line)

    def ftp_CWD(self, path):
        if self.quirk("cwd-failure") is None and not self.quirk("cwd-failure-moves"):
            return super().ftp_CWD(path)
        if not self.fs.isdir(path):
            self._cwd_failed(self.fs.fs2ftp(path))
            return None
        return super().ftp_CWD(path)

    def ftp_PWD(self, line):
        if not self.quirk("cwd-appends-slash"):
            return super().ftp_PWD(line)
        cwd = self.fs.cwd if self.fs.cwd.endswith("/") else self.fs.cwd + "/"
        self.respond('257 "%s" is the current directory.' % cwd.replace('"', '""'))

    def ftp_FEAT(self, line):
        if not self.quirk("feat-211-space"):
            return super().ftp_FEAT(line)
        self.push("211 Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n")
        self.respond("211 End.")

    def ftp_RETR(self, file):
        if self.quirk("ok-after-failure") and not self.fs.isfile(file):
            self.respond("150 Opening BINARY mode data connection.")
            self._close_data()
            self.respond("226 Transfer complete.")
            return None
        fault = self.transfer_fault
        if fault is not None and fault.action == "endless":
            fault.fired()
            opened = self.fs.open
            self.fs.open = lambda *args: EndlessFile(opened(*args))
            try:
                return super().ftp_RETR(file)
            finally:
                del self.fs.open
        return super().ftp_RETR(file)

    def ftp_STOR(self, file, mode="w"):
        if self._refuse("STOR"):
            return
        if self.quirk("ok-after-failure") and not self.fs.isdir(os.path.dirname(file)):
            # Taken in, and kept nowhere.
            return super().ftp_STOR(os.devnull, mode)
        return super().ftp_STOR(file, mode)

    def ftp_RNFR(self, path):
        if self._refuse("RNFR"):
            return
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        if self._refuse("RNTO"):
            return
        if not self._rnfr and self.quirk("rnto-without-rnfr-drops"):
            LOG.write("FAULT RNTO without RNFR")
            drop_connection(self)
            return
        if self._rnfr and self.quirk("rnto-no-overwrite"):
            folder, name = os.path.split(path)
            try:
                taken = any(n.lower() == name.lower() for n in os.listdir(folder))
            except OSError:
                taken = False
            if taken:
                self._rnfr = None
                self.respond("553 Requested action not taken.")
                return
        return super().ftp_RNTO(path)

    def ftp_DELE(self, path):
        if self._refuse("DELE"):
            return
        return super().ftp_DELE(path)

    def ftp_EXECUTE(self, line):
        LOG.write("EXECUTE " + line)
        self.respond("200 Executing %s." % line)


def free_ports(count):
    """count loopback ports that nothing listens on now."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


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
    parser.add_argument("--release", metavar="FILE",
                        help="commands held by the hold fault go on once this file is there")
    parser.add_argument("--fault", action="append", default=[], metavar="FAULT",
                        help="may be given several times; FAULT: " + FAULT_HELP)
    parser.add_argument("--profile", choices=sorted(PROFILES), default="standard",
                        help="behave as a dashboard's server: a set of quirks")
    parser.add_argument("--quirk", action="append", default=[], metavar="QUIRK",
                        help="may be given several times; QUIRK: " + QUIRK_HELP)
    args = parser.parse_args()
    try:
        quirks = parse_quirks(args.profile, args.quirk)
    except ValueError as err:
        parser.error("--quirk: %s" % err)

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
    ConsoleHandler.quirks = quirks
    ConsoleFS.style = quirks.get("listing", "unix")
    ConsoleFS.lf_only = bool(quirks.get("lf-only"))
    ConsoleFS.junk = quirks.get("listing-junk", 0)
    if "generated-listing" in quirks:
        match = re.fullmatch(r"(\d+)(?::(\d+))?", quirks["generated-listing"])
        if not match:
            parser.error("--quirk: generated-listing is N or N:LENGTH")
        ConsoleFS.generated = (int(match.group(1)), int(match.group(2) or 8))
    if quirks.get("latin1-names"):
        ConsoleHandler.unicode_errors = "surrogateescape"
    if "pasv-address" in quirks:
        ConsoleHandler.masquerade_address = quirks["pasv-address"]
    if "idle-timeout" in quirks:
        ConsoleHandler.timeout = quirks["idle-timeout"]
    ConsoleHandler.reply_delay = args.reply_delay_ms / 1000.0
    ConsoleHandler.release = args.release
    ConsoleDTPHandler.drop_retr_after = args.drop_retr_after
    ConsoleDTPHandler.rate = args.rate

    server = FTPServer(("127.0.0.1", 0), ConsoleHandler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
