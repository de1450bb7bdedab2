"""A real SMTP server for the tests: aiosmtpd on 127.0.0.1.

    smtp_server.py --dir DIR [--tls none|starttls|implicit --cert C --key K]
                   [--user U --password P] [--refuse TEXT]

Listens on a free port below 32768 and writes it to DIR/port once it accepts connections. Every
message received is stored as DIR/NNNN.eml (the data as received) and DIR/NNNN.json (the
envelope sender and recipients, and whether the session was encrypted and
authenticated). Events the tests count are appended to DIR/events.log: "EHLO name",
"AUTH-FAILED login", "RCPT-REFUSED address". With --tls starttls the server requires
STARTTLS before MAIL and offers AUTH only after it; recipients containing the --refuse
text are refused with a 550 reply. Stops on SIGTERM.
"""

import argparse
import asyncio
import itertools
import json
import os
import random
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse
        self.counter = itertools.count(1)

    def event(self, text):
        with open(os.path.join(self.folder, "events.log"), "a", encoding="utf-8") as f:
            f.write(text + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.event("EHLO " + hostname)
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse and self.refuse in address:
            self.event("RCPT-REFUSED " + address)
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.folder, "%04d" % next(self.counter))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
        }
        # The JSON file appears last and whole: the test waits for it.
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            json.dump(info, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 2.0.0 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse", default="")
    args = parser.parse_args()

    handler = Handler(args.dir, args.refuse)
    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    options = {"hostname": "localhost", "decode_data": False, "data_size_limit": 64 * 1024 * 1024}
    if args.tls == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.user:
        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login == args.user.encode()
                  and auth_data.password == args.password.encode())
            if not ok:
                login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else "?"
                handler.event("AUTH-FAILED " + login)
            return AuthResult(success=ok, handled=False)
        # On STARTTLS AUTH is offered after the handshake only; an implicit TLS session
        # is encrypted from the start.
        options.update(authenticator=authenticator, auth_require_tls=(args.tls == "starttls"))

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    # CONFIG_MAIL.PORT is a SMALLINT: the port is taken below 32768, where the system
    # does not hand out ephemeral ports.
    for attempt in range(200):
        port = random.randint(20000, 32767)
        try:
            server = loop.run_until_complete(loop.create_server(
                lambda: SMTP(handler, loop=loop, **options), host="127.0.0.1", port=port,
                ssl=context if args.tls == "implicit" else None))
            break
        except OSError:
            continue
    else:
        raise SystemExit("no free port")
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
