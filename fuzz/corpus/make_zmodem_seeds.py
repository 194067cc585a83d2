#!/usr/bin/env python3
"""Writes the seed inputs of the two Zmodem fuzz targets (run it from anywhere; it replaces
the files it writes and leaves others alone).

zmodem_receive/: scripts for zmodem_receive_fuzz's sender, as that target reads them: a first
byte for the download directory, then pieces (F0 header, F1 subpacket, F2 file offer, F3 five
CANs, F4 Esc, FF carrier dropped, any other value that many raw bytes). Each is a whole session
or most of one, so that the fuzzer starts from inputs that reach the data phase, the end of a
file, resumes and replacements, and the ending of the session.

zmodem_frames/: what lrzsz's sz and rz put on the line in a short session between them
(captured here when lrzsz is installed), after a control byte that has the decoder expect data
after every header.
"""
import os
import struct
import subprocess
import sys
import threading

here = os.path.dirname(os.path.abspath(__file__))
HEADER, SUBPACKET, OFFER, CANCEL, ESC, DROP = 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xFF
HEX, BIN16, BIN32 = 0, 1, 2
ZRQINIT, ZSINIT, ZFILE, ZDATA, ZEOF, ZFIN, ZFREECNT, ZCOMMAND, ZCHALLENGE = 0, 2, 4, 10, 11, 8, 17, 18, 14
CRCE, CRCG, CRCQ, CRCW = 0, 1, 2, 3


def header(form, kind, value):
    return bytes([HEADER, form, kind]) + struct.pack("<I", value)


def subpacket(end, body):
    assert len(body) % 8 == 0 and len(body) <= 255 * 8
    return bytes([SUBPACKET, end, len(body) // 8]) + body


def offer(name, size, zf0=1, zf1=0, crc32=True):
    assert size < 256 * 251
    return bytes([OFFER, zf0, zf1, 1 if crc32 else 0]) + name + b"\0" + bytes([size // 251, size % 251])


def raw(data):
    assert len(data) < 0xF0
    return bytes([len(data)]) + data


def data_of(size, seed):
    out, x = bytearray(), seed
    for _ in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    # ZDLE, XON, XOFF and CR after '@' among them, for the escapes.
    out[0:8] = b"\x18\x11\x13\x91\x93@\r\x7f"
    return bytes(out)


def file_frames(form, data, ends, start=0):
    """ZDATA at `start`, the data in 256-byte subpackets ending as `ends` says (the last
    ZCRCE), then ZEOF."""
    out = header(form, ZDATA, start)
    chunks = [data[i:i + 256] for i in range(start, len(data), 256)]
    for i, chunk in enumerate(chunks):
        end = CRCE if i == len(chunks) - 1 else ends[i % len(ends)]
        out += subpacket(end, chunk)
    return out + header(form, ZEOF, len(data))


def end_session(form=HEX):
    return header(form, ZFIN, 0) + raw(b"OO")


def receive_seeds():
    one = data_of(600, 1)
    two = data_of(1024, 2)
    seeds = {
        # One file, CRC-32 binary headers, streamed.
        "one_file_crc32": bytes([0]) + offer(b"DATA.BIN", len(one)) +
        file_frames(BIN32, one, [CRCG]) + end_session(),
        # Two files with CRC-16 headers and acknowledged subpackets.
        "two_files_crc16": bytes([0]) + offer(b"ONE.TXT", len(one), crc32=False) +
        file_frames(BIN16, one, [CRCQ, CRCW]) + offer(b"TWO.BIN", len(two), crc32=False) +
        file_frames(BIN16, two, [CRCG, CRCW]) + end_session(),
        # DATA.BIN is there already: the sender asks for it to be replaced (ZMCLOB).
        "replace_existing": bytes([0x10]) + offer(b"DATA.BIN", len(one), zf1=4) +
        file_frames(BIN32, one, [CRCG]) + end_session(),
        # DATA.BIN holds 7 bytes: crash recovery resumes from there.
        "resume_existing": bytes([0x10]) + offer(b"DATA.BIN", 599, zf0=3) +
        file_frames(BIN32, b"partial" + one[7:599], [CRCG], start=7) + end_session(),
        # A name with directories and a device in it, and a subdirectory in the download one.
        "unsafe_name": bytes([0x20]) + offer(b"../SUB/con.txt", len(one)) +
        file_frames(BIN32, one, [CRCG]) + end_session(),
        # ZSINIT (escape everything, an attention string), ZFREECNT, ZCHALLENGE and a ZCOMMAND
        # before the file; hex headers throughout.
        "session_extras": bytes([0]) + header(HEX, ZSINIT, 0x40000000) +
        subpacket(CRCW, b"\x03\x8e\x00\x00\x00\x00\x00\x00") + header(HEX, ZFREECNT, 0) +
        header(HEX, ZCHALLENGE, 0x12345678) + header(HEX, ZCOMMAND, 0) +
        subpacket(CRCW, b"rm -rf /" + bytes(8)) + offer(b"X.BIN", len(one)) +
        file_frames(HEX, one, [CRCG]) + end_session(),
        # Damage mid-file: raw noise inside the data, then the frame again from where it broke.
        "damage_and_resend": bytes([0]) + offer(b"DATA.BIN", len(one)) + header(BIN32, ZDATA, 0) +
        subpacket(CRCG, one[:256]) + raw(b"\x18\x05noise") + subpacket(CRCG, one[256:512]) +
        file_frames(BIN32, one, [CRCG], start=256) + end_session(),
        # The sender cancels mid-file; another presses Esc; another loses carrier.
        "sender_cancels": bytes([0]) + offer(b"DATA.BIN", len(one)) + header(BIN32, ZDATA, 0) +
        subpacket(CRCG, one[:256]) + bytes([CANCEL]),
        "esc_mid_file": bytes([0]) + offer(b"DATA.BIN", len(one)) + header(BIN32, ZDATA, 0) +
        subpacket(CRCG, one[:256]) + bytes([ESC]) + subpacket(CRCG, one[256:512]),
        "carrier_lost": bytes([0]) + offer(b"DATA.BIN", len(one)) + header(BIN32, ZDATA, 0) +
        subpacket(CRCG, one[:256]) + bytes([DROP]),
        # The download directory is missing, or a file stands in its place.
        "directory_missing": bytes([1]) + offer(b"DATA.BIN", len(one)) +
        file_frames(BIN32, one, [CRCG]) + end_session(),
    }
    out_dir = os.path.join(here, "zmodem_receive")
    os.makedirs(out_dir, exist_ok=True)
    for name, seed in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(seed)


def relay(src, dst, record, limit):
    while True:
        data = os.read(src, 4096)
        if not data:
            break
        if len(record) < limit:
            record += data[:limit - len(record)]
        try:
            os.write(dst, data)
        except OSError:
            break
    try:
        os.close(dst)
    except OSError:
        pass


def frames_seeds():
    if subprocess.run(["sh", "-c", "command -v sz && command -v rz"], capture_output=True).returncode:
        print("lrzsz is not installed: no zmodem_frames seeds captured", file=sys.stderr)
        return
    import tempfile
    out_dir = os.path.join(here, "zmodem_frames")
    os.makedirs(out_dir, exist_ok=True)
    for label, options in (("plain", []), ("escape_all", ["-e"]), ("windowed", ["-w", "2048"])):
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "in"))
            path = os.path.join(work, "FILE.BIN")
            with open(path, "wb") as f:
                f.write(data_of(3000, 7))
            sz_in_r, sz_in_w = os.pipe()
            sz_out_r, sz_out_w = os.pipe()
            sz = subprocess.Popen(["sz", "-q"] + options + [path], stdin=sz_in_r, stdout=sz_out_w,
                                  stderr=subprocess.DEVNULL)
            rz_in_r, rz_in_w = os.pipe()
            rz_out_r, rz_out_w = os.pipe()
            rz = subprocess.Popen(["rz", "-q"], stdin=rz_in_r, stdout=rz_out_w,
                                  stderr=subprocess.DEVNULL, cwd=os.path.join(work, "in"))
            for fd in (sz_in_r, sz_out_w, rz_in_r, rz_out_w):
                os.close(fd)
            from_sz, from_rz = bytearray(), bytearray()
            threads = [threading.Thread(target=relay, args=(sz_out_r, rz_in_w, from_sz, 8000)),
                       threading.Thread(target=relay, args=(rz_out_r, sz_in_w, from_rz, 8000))]
            for t in threads:
                t.start()
            sz.wait(timeout=30)
            rz.wait(timeout=30)
            for t in threads:
                t.join(timeout=30)
        for who, line in (("sz", from_sz), ("rz", from_rz)):
            with open(os.path.join(out_dir, "%s_%s" % (who, label)), "wb") as f:
                f.write(b"\xff" + bytes(line))


receive_seeds()
frames_seeds()
