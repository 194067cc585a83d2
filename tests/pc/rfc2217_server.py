#!/usr/bin/env python3
"""A serial port behind pyserial's RFC 2217 server, for the rfc2217: wire's tests.

The port is a stand-in whose data loops back (what the client sends comes back to it) and whose
modem lines the test sets through standard input, one command a line:

    cd 1 | cd 0 | ri 1 | ri 0 | dsr 1 | dsr 0 | cts 1 | cts 0
    drop    close the client's connection (the server goes on listening)
    quit    (or the end of standard input) ends the server

Standard output, one line each, flushed:

    listening PORT
    connected
    settings baud=B bytesize=N parity=P stopbits=S dtr=0|1 rts=0|1 break=0|1
        (whenever the client has changed one of them)
"""
import os
import socket
import sys
import threading

import serial.rfc2217


class LoopbackPort:
    """What PortManager sets and reads on a serial port, with the data looped back."""

    def __init__(self):
        self.baudrate = 0
        self.bytesize = 0
        self.parity = '?'
        self.stopbits = 0
        self.xonxoff = False
        self.rtscts = False
        self.dtr = False
        self.rts = False
        self.break_condition = False
        self.cd = False
        self.ri = False
        self.dsr = True
        self.cts = True

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass

    def settings(self):
        return 'baud={} bytesize={} parity={} stopbits={} dtr={} rts={} break={}'.format(
            self.baudrate, self.bytesize, self.parity, self.stopbits, int(bool(self.dtr)),
            int(bool(self.rts)), int(bool(self.break_condition)))


class Connection:
    """PortManager's way to the client: a thread-safe write."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass


def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()


def main():
    port = LoopbackPort()
    lock = threading.Lock()  # the port and the current call, between the threads
    call = {'sock': None, 'manager': None}

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    say('listening {}'.format(listener.getsockname()[1]))

    def commands():
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            with lock:
                if words[0] == 'quit':
                    break
                if words[0] == 'drop':
                    if call['sock'] is not None:
                        call['sock'].shutdown(socket.SHUT_RDWR)
                    continue
                if words[0] in ('cd', 'ri', 'dsr', 'cts') and len(words) == 2:
                    setattr(port, words[0], words[1] == '1')
                    if call['manager'] is not None:
                        call['manager'].check_modem_lines()
        # quit, or the test has gone
        os._exit(0)

    threading.Thread(target=commands, daemon=True).start()

    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(sock)
        with lock:
            manager = serial.rfc2217.PortManager(port, connection)
            call['sock'], call['manager'] = sock, manager
        say('connected')
        last = None
        while True:
            try:
                data = sock.recv(4096)
            except OSError:
                data = b''
            if not data:
                break
            with lock:
                looped = b''.join(manager.filter(data))
                if looped:
                    connection.write(b''.join(manager.escape(looped)))
                now = port.settings()
            if now != last and port.baudrate != 0:
                say('settings ' + now)
                last = now
        with lock:
            call['sock'], call['manager'] = None, None
        sock.close()


if __name__ == '__main__':
    main()
