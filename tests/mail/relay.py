#!/usr/bin/python3
# A mail relay for the tests, on a loopback port: each message it accepts is
# written to OUTDIR as NNNN.eml (written whole under another name first, then
# renamed), after "RCPT TO" lines naming its recipients.
#
#   relay.py PORTFILE OUTDIR [--refuse N] [--mail-delay SECONDS]
#
# It writes the port it listens on to PORTFILE once it serves. --refuse N
# answers the first N messages "451 try again later"; --mail-delay waits
# before answering each MAIL command, and writes OUTDIR/mail-started-K
# first, so that a test knows that message K has begun.
import argparse
import asyncio
import os
import signal
import socket
import sys

try:
    from aiosmtpd.controller import Controller
except ImportError:
    print("aiosmtpd missing", file=sys.stderr)
    sys.exit(77)

parser = argparse.ArgumentParser()
parser.add_argument("portfile")
parser.add_argument("outdir")
parser.add_argument("--refuse", type=int, default=0)
parser.add_argument("--mail-delay", type=float, default=0)
args = parser.parse_args()


class Handler:
    def __init__(self):
        self.stored = 0
        self.refused = 0
        self.started = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.started += 1
        open(os.path.join(args.outdir, "mail-started-%d" % self.started), "w").close()
        if args.mail_delay:
            await asyncio.sleep(args.mail_delay)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.refused < args.refuse:
            self.refused += 1
            open(os.path.join(args.outdir, "refused-%d" % self.refused), "w").close()
            return "451 4.3.0 try again later"
        self.stored += 1
        name = os.path.join(args.outdir, "%04d.eml" % self.stored)
        with open(name + ".part", "wb") as f:
            for r in envelope.rcpt_tos:
                f.write(b"RCPT TO " + r.encode() + b"\n")
            f.write(envelope.original_content)
        os.rename(name + ".part", name)
        return "250 stored"


sock = socket.socket()
sock.bind(("127.0.0.1", 0))
port = sock.getsockname()[1]
sock.close()
controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
with open(args.portfile + ".part", "w") as f:
    f.write(str(port))
os.rename(args.portfile + ".part", args.portfile)
stop = {"now": False}
signal.signal(signal.SIGTERM, lambda *a: stop.update(now=True))
signal.signal(signal.SIGINT, lambda *a: stop.update(now=True))
# Bounded: a relay left behind by a test that died ends by itself.
import time
deadline = time.time() + 600
while not stop["now"] and time.time() < deadline:
    time.sleep(0.05)
controller.stop()
