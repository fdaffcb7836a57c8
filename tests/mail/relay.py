#!/usr/bin/python3
# A mail relay for the tests, on a loopback port: each message it accepts is
# written to OUTDIR as NNNN.eml (written whole under another name first, then
# renamed), after "RCPT TO" lines naming its recipients.
#
#   relay.py PORTFILE OUTDIR [--refuse N] [--mail-delay SECONDS]
#            [--tls CERT KEY] [--auth USER:PASSWORD]
#
# It writes the port it listens on to PORTFILE once it serves. --refuse N
# answers the first N messages "451 try again later"; --mail-delay waits
# before answering each MAIL command, and writes OUTDIR/mail-started-K
# first, so that a test knows that message K has begun. --tls offers
# STARTTLS and requires it before MAIL; --auth requires a login (over TLS
# when --tls is given), writing each attempt to OUTDIR/auth-K as
# "USER:PASSWORD".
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
parser.add_argument("--tls", nargs=2)
parser.add_argument("--auth")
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
options = {}
if args.tls:
    import ssl
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.tls[0], args.tls[1])
    options.update(tls_context=context, require_starttls=True)
if args.auth:
    from aiosmtpd.smtp import AuthResult

    attempts = {"n": 0}

    def authenticator(server, session, envelope, mechanism, auth_data):
        attempts["n"] += 1
        given = auth_data.login.decode() + ":" + auth_data.password.decode()
        with open(os.path.join(args.outdir, "auth-%d" % attempts["n"]), "w") as f:
            f.write(given)
        return AuthResult(success=given == args.auth, handled=False)

    options.update(authenticator=authenticator, auth_required=True, auth_require_tls=bool(args.tls))
controller = Controller(Handler(), hostname="127.0.0.1", port=port, **options)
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
