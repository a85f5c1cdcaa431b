#!/usr/bin/python3
"""A scripted Hayes-compatible modem for the tests, on one end of a pty pair.

    hayes_modem.py DEVICE LOG [--answer NUMBER=RESULT]... [--silent] [--stay]

It opens DEVICE (the modem's end of the line) and answers AT command lines there as a
Hayes modem does: E0/E1 (echo), V0/V1 (verbose or numeric result codes), Q0/Q1 (quiet),
&F and Z (factory settings: E1 V1 Q0), H0, O, Sn=v, the usual set-up letters (L M X &C &D
&K), and D with a number. What a dial does is chosen by the number with --answer:
BUSY, NO ANSWER, NO DIALTONE, NO CARRIER, SILENT (never answers), or CONNECT, which starts a
login shell on a pty of its own (/bin/sh -l) and relays the line to it. Unknown numbers get
NO CARRIER. --silent makes the modem answer nothing at all.

On line, "+++" with a second of silence before and after goes back to command mode (OK);
ATH0 then hangs up (the shell ends), ATO goes back on line. When the shell ends by itself the
modem says NO CARRIER and drops the call: it closes DEVICE and exits, which is the hang-up a
pty can show. With --stay it goes back to command mode instead, as a modem on a real line
does, and can be dialed again. Every command line it receives, "+++", "hangup" and "host hung
up" go to LOG, one a line.
"""
import os
import pty
import select
import sys
import termios
import time
import tty

CODES = {"OK": 0, "CONNECT": 1, "RING": 2, "NO CARRIER": 3, "ERROR": 4,
         "NO DIALTONE": 6, "BUSY": 7, "NO ANSWER": 8}
GUARD = 1.0
SETUP_LETTERS = set("LMXNW")


class Modem:
    def __init__(self, device, log, answers, silent, stay):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.log = open(log, "a", buffering=1)
        self.answers = answers
        self.silent = silent
        self.stay = stay
        self.factory()
        self.line = b""
        self.shell = None  # (pid, fd) while on line or in command mode during a call
        self.online = False
        self.last_rx = time.monotonic()
        self.plus = 0
        self.plus_at = 0.0

    def factory(self):
        self.echo, self.verbose, self.quiet = True, True, False

    def write(self, data):
        try:
            os.write(self.fd, data)
        except OSError:
            self.done()

    def result(self, text):
        if self.silent or self.quiet:
            return
        if self.verbose:
            self.write(b"\r\n" + text.encode() + b"\r\n")
        else:
            self.write(str(CODES.get(text.split(" ")[0], CODES.get(text, 1))).encode() + b"\r")

    def record(self, text):
        self.log.write(text + "\n")

    def done(self):
        self.record("exit")
        self.end_call()
        os._exit(0)

    def end_call(self):
        if self.shell:
            pid, fd = self.shell
            try:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            except OSError:
                pass
            os.close(fd)
            self.shell = None
        self.online = False

    def run(self):
        while True:
            fds = [self.fd] + ([self.shell[1]] if self.shell else [])
            ready, _, _ = select.select(fds, [], [], 0.1)
            self.check_escape()
            if self.fd in ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    self.done()
                self.received(data)
            if self.shell and self.shell[1] in ready:
                try:
                    data = os.read(self.shell[1], 4096)
                except OSError:
                    data = b""
                if not data:
                    self.host_hung_up()
                elif self.online:
                    self.write(data)

    # A second of silence after "+++" completes the escape.
    def check_escape(self):
        if self.online and self.plus == 3 and time.monotonic() - self.plus_at >= GUARD:
            self.plus = 0
            self.online = False
            self.record("+++")
            self.result("OK")

    def received(self, data):
        now = time.monotonic()
        if self.online:
            for i, byte in enumerate(data):
                if byte == ord("+") and (self.plus > 0 or now - self.last_rx >= GUARD) and self.plus < 3:
                    self.plus += 1
                    self.plus_at = now
                    continue
                if self.plus:
                    os.write(self.shell[1], b"+" * self.plus)
                    self.plus = 0
                os.write(self.shell[1], bytes([byte]))
            self.last_rx = now
            return
        self.last_rx = now
        for byte in data:
            if self.echo and not self.silent:
                self.write(bytes([byte]))
            if byte in (13, 10):
                if self.line.strip():
                    self.command(self.line.strip().decode("latin-1"))
                self.line = b""
            elif len(self.line) < 256:
                self.line += bytes([byte])

    def command(self, text):
        self.record(text)
        if self.silent:
            return
        if not text.upper().startswith("AT"):
            self.result("ERROR")
            return
        body = text[2:]
        i = 0
        while i < len(body):
            c = body[i].upper()
            i += 1
            if c == "D":
                self.dial(body[i:].strip())
                return
            if c == "&" and i < len(body):
                letter = body[i].upper()
                i += 1
                digits = self.take_digits(body, i)
                i += len(digits)
                if letter == "F":
                    self.factory()
                elif letter not in "CDK":
                    self.result("ERROR")
                    return
                continue
            digits = self.take_digits(body, i)
            i += len(digits)
            value = int(digits) if digits else 0
            if c == "E":
                self.echo = value == 1
            elif c == "V":
                self.verbose = value == 1
            elif c == "Q":
                self.quiet = value == 1
            elif c == "Z":
                self.factory()
            elif c == "H":
                if self.shell:
                    self.record("hangup")
                self.end_call()
            elif c == "O":
                if self.shell:
                    self.online = True
                    self.result("CONNECT 115200")
                    return
                self.result("NO CARRIER")
                return
            elif c == "S":
                rest = body[i:]
                while rest and (rest[0] in "=?" or rest[0].isdigit()):
                    rest = rest[1:]
                    i += 1
            elif c in SETUP_LETTERS or c == " ":
                pass
            else:
                self.result("ERROR")
                return
        self.result("OK")

    @staticmethod
    def take_digits(body, i):
        digits = ""
        while i < len(body) and body[i].isdigit():
            digits += body[i]
            i += 1
        return digits

    def dial(self, number):
        if number[:1].upper() in ("T", "P"):
            number = number[1:]
        answer = self.answers.get(number, "NO CARRIER")
        time.sleep(0.2)
        if answer == "SILENT":
            return
        if answer != "CONNECT":
            self.result(answer)
            return
        pid, fd = pty.fork()
        if pid == 0:
            os.execv("/bin/sh", ["-sh"])
        self.shell = (pid, fd)
        self.online = True
        self.last_rx = time.monotonic()
        self.result("CONNECT 115200")

    def host_hung_up(self):
        was_online = self.online
        self.end_call()
        self.record("host hung up")
        if was_online:
            self.result("NO CARRIER")
            if self.stay:
                return
            time.sleep(0.2)
            self.done()


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    answers, silent, stay = {}, False, False
    args = argv[3:]
    while args:
        if args[0] in ("--silent", "--stay"):
            silent = silent or args[0] == "--silent"
            stay = stay or args[0] == "--stay"
            args = args[1:]
        elif args[0] == "--answer" and len(args) > 1:
            number, _, result = args[1].partition("=")
            answers[number] = result
            args = args[2:]
        else:
            sys.stderr.write(__doc__)
            return 2
    Modem(argv[1], argv[2], answers, silent, stay).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
