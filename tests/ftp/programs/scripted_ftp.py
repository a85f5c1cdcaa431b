#!/usr/bin/python3
"""A scripted FTP server for what the real servers cannot be made to do: stop answering,
ask for an account, name another host in its PASV reply, refuse passive mode, or open the
active data connection from another address. It serves one connection after the other;
each connection ("connected") and every command it receives is appended to the log file.

    scripted_ftp.py PORT MODE LOG [FILE_TEXT]

MODE: silent (accepts, never greets; the first connection is held), stall (greets, logs in, then stops answering),
acct (PASS answered with 332), pasv-elsewhere (227 names 192.0.2.7), active (EPSV and PASV
refused), active-foreign (as active, but connects from 127.0.0.2).
"""
import socket
import sys
import time

port, mode, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
text = sys.argv[4] if len(sys.argv) > 4 else "F1=transmit=hello\r\n"

def log_line(text):
    with open(log, "a") as f:
        f.write(text + "\n")


def serve(conn):
    out = conn.makefile("rwb", buffering=0)

    def say(line):
        out.write((line + "\r\n").encode())

    say("220-scripted server")
    say("220 ready")
    data_listener = None
    data_port = None
    while True:
        line = out.readline()
        if not line:
            return
        command = line.decode("latin-1").rstrip("\r\n")
        log_line(command)
        verb = command.split(" ")[0].upper()
        if mode == "stall" and verb not in ("USER", "PASS"):
            time.sleep(60)
            return
        if verb == "USER":
            say("331 password please")
        elif verb == "PASS":
            say("332 account please" if mode == "acct" else "230 logged in")
        elif verb == "ACCT":
            say("230 fine")
        elif verb == "TYPE":
            say("200 ok")
        elif verb in ("EPSV", "PASV") and mode.startswith("active"):
            say("502 not here")
        elif verb == "EPSV":
            say("502 not here")
        elif verb == "PASV":
            data_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            p = data_listener.getsockname()[1]
            say("227 Entering Passive Mode (192,0,2,7,%d,%d)" % (p // 256, p % 256))
        elif verb == "PORT":
            parts = [int(x) for x in command[5:].split(",")]
            data_port = ("%d.%d.%d.%d" % tuple(parts[:4]), parts[4] * 256 + parts[5])
            say("200 ok")
        elif verb == "RETR":
            say("150 opening")
            if data_listener is not None:
                data, _ = data_listener.accept()
            else:
                data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                if mode == "active-foreign":
                    data.bind(("127.0.0.2", 0))
                data.connect(data_port)
            try:
                data.sendall(text.encode())
            except OSError:
                pass
            data.close()
            say("226 done")
        elif verb == "QUIT":
            say("221 bye")
            return
        else:
            say("500 what")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(4)
while True:
    conn, _ = listener.accept()
    log_line("connected")
    if mode == "silent":
        time.sleep(60)
        continue
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()
