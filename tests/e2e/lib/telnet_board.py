#!/usr/bin/env python3
"""A small telnet board for the end-to-end tests of the built-in modem.

Usage: telnet_board.py PORT_FILE LOG_FILE DOWNLOAD_FILE

Listens on 127.0.0.1 at a port the system picks and writes the port into PORT_FILE. One caller
at a time. On a call it negotiates as telnet servers do (it offers to echo and to suppress
go-ahead, asks for BINARY both ways, TERMINAL-TYPE and NAWS) and for the terminal type, asks
for Enter every 2 seconds until it comes, then shows its ANSI screen. Keys:

    D   runs lrzsz's `sb DOWNLOAD_FILE` (Ymodem batch) through the telnet stream: what sb
        writes goes out with IAC doubled, and what comes in is the caller's data with telnet
        taken out, as a telnet server gives its programs the line
    G   says goodbye and closes the connection

Everything worth checking goes to LOG_FILE, one line each, flushed:

    connected
    local OPTION on|off      (our side: WILL agreed or refused)
    remote OPTION on|off     (the caller's side)
    ttype NAME               (its answer to TERMINAL-TYPE SEND)
    naws W H
    screen shown
    sb started | sb ended STATUS
    key CHAR
    closed                   (the caller hung up: recv gave the end of the stream)
"""
import os
import select
import socket
import subprocess
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
NAMES = {BINARY: "BINARY", ECHO: "ECHO", SGA: "SGA", TTYPE: "TTYPE", NAWS: "NAWS"}

port_file, log_file, download = sys.argv[1], sys.argv[2], sys.argv[3]
name = os.path.basename(download)
log = open(log_file, "a", buffering=1)


def note(text):
    log.write(text + "\n")
    log.flush()


class Telnet:
    """The server's side of one call: a byte-at-a-time parser of the caller's stream."""

    def __init__(self, conn):
        self.conn = conn
        self.state = "data"
        self.verb = 0
        self.sub = bytearray()
        self.local = {}   # option -> True/False once the caller has answered
        self.remote = {}
        self.asked_local = set()
        self.asked_remote = set()
        self.ttype = None
        self.naws = None

    def send(self, data):
        self.conn.sendall(bytes(data))

    def ask(self, verb, option):
        (self.asked_local if verb in (WILL, WONT) else self.asked_remote).add(option)
        self.send([IAC, verb, option])

    def option(self, verb, option):
        name = NAMES.get(option, str(option))
        if verb in (DO, DONT):
            on = verb == DO
            if option not in self.asked_local:
                # Not offered: refuse a DO, ignore a DONT of what is off.
                if on:
                    self.send([IAC, WONT, option])
                return
            self.asked_local.discard(option)
            self.local[option] = on
            note("local %s %s" % (name, "on" if on else "off"))
        else:
            on = verb == WILL
            if option not in self.asked_remote:
                if on:
                    self.send([IAC, DONT, option])
                return
            self.asked_remote.discard(option)
            self.remote[option] = on
            note("remote %s %s" % (name, "on" if on else "off"))
            if option == TTYPE and on:
                self.send([IAC, SB, TTYPE, 1, IAC, SE])

    def subnegotiation(self):
        if not self.sub:
            return
        option, body = self.sub[0], bytes(self.sub[1:])
        if option == TTYPE and body[:1] == b"\x00":
            self.ttype = body[1:].decode("latin-1")
            note("ttype " + self.ttype)
        elif option == NAWS and len(body) == 4:
            self.naws = (body[0] * 256 + body[1], body[2] * 256 + body[3])
            note("naws %d %d" % self.naws)

    def take(self, data):
        """The caller's bytes; returns its data with telnet taken out."""
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.verb, self.state = b, "option"
                elif b == SB:
                    self.sub, self.state = bytearray(), "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.option(self.verb, b)
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "subiac"
                else:
                    self.sub.append(b)
            elif self.state == "subiac":
                if b == SE:
                    self.subnegotiation()
                    self.state = "data"
                else:
                    self.sub.append(b)
                    self.state = "sub"
        return bytes(out)

    def answered(self):
        return not self.asked_local and not self.asked_remote


SCREEN = (
    "\x1b[0m\x1b[2J\x1b[H"
    "\x1b[1;33;44m\xc9" + "\xcd" * 40 + "\xbb\x1b[0m\r\n"
    "\x1b[1;33;44m\xba\x1b[1;37m      THE LOOPBACK TELNET BOARD         \x1b[1;33m\xba\x1b[0m\r\n"
    "\x1b[1;33;44m\xc8" + "\xcd" * 40 + "\xbc\x1b[0m\r\n"
    "\r\n"
    "\x1b[1;32mYour terminal: %s %sx%s\x1b[0m\r\n"
    "\x1b[36m[D]\x1b[0m Download %s (Ymodem)   \x1b[36m[G]\x1b[0m Goodbye\r\n"
    "\x1b[31mChoice: \x1b[0m"
)


def run_sb(conn, telnet):
    """sb on one end of a socketpair, relayed to and from the telnet stream."""
    mine, its = socket.socketpair()
    note("sb started")
    child = subprocess.Popen(["sb", os.path.basename(download)], stdin=its, stdout=its,
                             stderr=subprocess.DEVNULL, cwd=os.path.dirname(download) or ".")
    its.close()
    while True:
        ready, _, _ = select.select([conn, mine], [], [], 1.0)
        if mine in ready:
            data = mine.recv(65536)
            if not data:
                break
            conn.sendall(data.replace(b"\xff", b"\xff\xff"))
        if conn in ready:
            data = conn.recv(65536)
            if not data:
                note("closed")
                child.kill()
                child.wait()
                return False
            data = telnet.take(data)
            if data:
                mine.sendall(data)
    mine.close()
    note("sb ended %d" % child.wait())
    return True


def serve(conn):
    telnet = Telnet(conn)
    note("connected")
    telnet.ask(WILL, ECHO)
    telnet.ask(WILL, SGA)
    telnet.ask(DO, SGA)
    telnet.ask(WILL, BINARY)
    telnet.ask(DO, BINARY)
    telnet.ask(DO, TTYPE)
    telnet.ask(DO, NAWS)
    # Its greeting goes out with the negotiation, before any answer, as telnet boards greet:
    # a banner longer than a caller's 2 KB receive ring, then its last line.
    line = b"  -=- the loopback board's banner, line %02d of 40: a greeting to fill a ring -=-\r\n"
    banner = b"".join(line % n for n in range(1, 41))
    telnet.send(banner + b"Welcome, caller: the loopback board greets at once\r\n")
    # The caller answers every request, and its terminal type, within a few seconds.
    conn.settimeout(0.2)
    deadline = time.time() + 5
    typed = b""
    while time.time() < deadline and not (
            telnet.answered() and (telnet.ttype is not None or telnet.remote.get(TTYPE) is False)):
        try:
            data = conn.recv(4096)
        except socket.timeout:
            continue
        if not data:
            note("closed")
            return
        typed += telnet.take(data)
    # The board asks for Enter until it comes, as boards of the modem days did, and shows its
    # screen then.
    next_ask = 0
    while b"\r" not in typed:
        if time.time() >= next_ask:
            conn.sendall(b"\r\nPress ENTER to continue\r\n")
            next_ask = time.time() + 2
        try:
            data = conn.recv(4096)
        except socket.timeout:
            continue
        if not data:
            note("closed")
            return
        typed += telnet.take(data)
    typed = typed[typed.index(b"\r") + 1:]
    conn.settimeout(None)
    width, height = telnet.naws or ("?", "?")
    conn.sendall((SCREEN % (telnet.ttype or "?", width, height, name)).encode("latin-1"))
    note("screen shown")
    while True:
        for ch in typed:
            c = chr(ch).upper()
            if c not in "DG":
                continue
            note("key " + c)
            if c == "D":
                conn.sendall(("D\r\nStarting Ymodem batch: %s\r\n" % name).encode())
                if not run_sb(conn, telnet):
                    return
                conn.sendall(b"\r\nTransfer complete.\r\n\x1b[31mChoice: \x1b[0m")
            else:
                conn.sendall(b"G\r\nGoodbye!\r\n")
                conn.shutdown(socket.SHUT_RDWR)
                note("goodbye")
                return
            break  # what was typed with the key went to sb, or is dropped
        data = conn.recv(4096)
        if not data:
            note("closed")
            return
        typed = telnet.take(data)


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(2)
with open(port_file + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".new", port_file)
while True:
    conn, _ = listener.accept()
    try:
        serve(conn)
    except (ConnectionError, OSError) as e:
        note("error " + str(e))
    finally:
        try:
            conn.close()
        except OSError:
            pass
