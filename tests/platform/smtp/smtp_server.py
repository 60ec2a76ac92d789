#!/usr/bin/python3
"""SMTP server for the SMTP client's tests, on 127.0.0.1 and a free port.

Prints one JSON object a line on stdout: first {"port": N}, then an "auth" event for every AUTH
command that reaches it and a "message" event for every message it accepts (envelope, headers
as a reader decodes them, the body decoded from quoted-printable, the raw data).
"""
import argparse
import asyncio
import binascii
import email
import email.policy
import json
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def emit(event):
    print(json.dumps(event), flush=True)


class Recorder:
    def __init__(self, refused):
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        sender = message["From"].addresses[0] if message["From"] else None
        to = [a.addr_spec for a in message["To"].addresses] if message["To"] else []
        head, _, body = raw.partition(b"\r\n\r\n")
        emit({
            "event": "message",
            "tls": session.ssl is not None,
            "authenticated": bool(session.authenticated),
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from_name": sender.display_name if sender else None,
            "from_address": sender.addr_spec if sender else None,
            "to": to,
            "subject": str(message["Subject"]) if message["Subject"] is not None else None,
            "headers": {k: str(v) for k, v in message.items()},
            "body": binascii.a2b_qp(body).decode("utf-8"),
            "raw": raw.decode("utf-8", "replace"),
        })
        return "250 Message accepted"


class RecordingSMTP(SMTP):
    starttls = "accept"
    ehlo_delay = 0.0

    async def smtp_EHLO(self, hostname):
        # A slow greeting keeps a client's message on its way for a while.
        if self.ehlo_delay:
            await asyncio.sleep(self.ehlo_delay)
        return await super().smtp_EHLO(hostname)

    async def smtp_AUTH(self, arg):
        emit({"event": "auth", "tls": self._tls_protocol is not None})
        return await super().smtp_AUTH(arg)

    async def smtp_STARTTLS(self, arg):
        if self.starttls == "refuse":
            return await self.push("454 4.7.0 TLS not available due to temporary reason")
        if self.starttls == "stall":
            # Agrees, then never takes part in the handshake.
            await self.push("220 Ready to start TLS")
            return await asyncio.sleep(3600)
        return await super().smtp_STARTTLS(arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", help="offer AUTH and accept this user with --password")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth-required", action="store_true", help="no MAIL before a login")
    parser.add_argument("--cert", help="offer STARTTLS with this certificate chain (and --key)")
    parser.add_argument("--key")
    parser.add_argument("--starttls", choices=["accept", "refuse", "stall"], default="accept",
                        help="what to do with STARTTLS (offered with --cert): refuse it, or answer"
                             " and never shake hands")
    parser.add_argument("--refuse", action="append", default=[], help="refuse this recipient")
    parser.add_argument("--ehlo-delay", type=float, default=0.0,
                        help="answer EHLO only after this many seconds")
    parser.add_argument("--port", type=int, default=0,
                        help="listen on this port (a server that replaces another); 0: a free one")
    args = parser.parse_args()
    # Expected failures (an unknown CA, a login required over plain) are the tests' business.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        # handled=False: the server itself answers 235 or 535.
        return AuthResult(success=ok, handled=False)

    RecordingSMTP.starttls = args.starttls
    RecordingSMTP.ehlo_delay = args.ehlo_delay

    def factory():
        options = {}
        if args.user is not None:
            # Logging in is offered over plain connections too unless STARTTLS is on offer.
            options.update(authenticator=authenticator, auth_require_tls=context is not None,
                           auth_required=args.auth_required)
        return RecordingSMTP(Recorder(args.refuse), hostname="test.invalid", tls_context=context,
                             **options)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", args.port))
    emit({"port": server.sockets[0].getsockname()[1]})
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
