#!/usr/bin/python3
"""SMTP servers for the transport tests: aiosmtpd on loopback ports.

Started by mailservers.py as   smtpserver.py CONFIG READY
CONFIG (JSON) names the endpoints, the users and the store directory. Every endpoint
listens on 127.0.0.1 on a port the system chooses; when all of them listen, the ports
are written to READY (JSON, written aside and renamed). The process runs until SIGTERM.

Every accepted message is stored under the store directory as three files:
  NNNNNN.eml   the message as the server took it (dot-stuffing removed, bytes as sent)
  NNNNNN.wire  the DATA bytes exactly as they came over the line, without the final ".\\r\\n"
  NNNNNN.json  the envelope and the session (written last: when it exists, the rest is complete)
An endpoint with "deliver_maildir" stores nothing: it delivers every accepted message into
that Maildir instead, as a local delivery agent would (the demo's mailbox).
"""

import asyncio
import itertools
import json
import logging
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from mailservers import deliver_into


def write_aside(path, data):
    temp = path + '.tmp'
    with open(temp, 'wb') as f:
        f.write(data)
    os.replace(temp, path)


class RecordingSMTP(SMTP):
    """aiosmtpd's server that also keeps the DATA bytes as they arrived."""

    async def smtp_DATA(self, arg):
        reader = self._reader
        original = reader.readuntil
        wire = bytearray()

        async def recording(separator=b'\n'):
            line = await original(separator)
            wire.extend(line)
            return line

        reader.readuntil = recording
        self.session.tarvio_wire = wire
        try:
            await super().smtp_DATA(arg)
        finally:
            try:
                del reader.readuntil
            except AttributeError:
                pass


class Store:
    counter = itertools.count(1)

    def __init__(self, name, directory):
        self.name = name
        self.directory = directory

    async def handle_DATA(self, server, session, envelope):
        base = '%06d' % next(Store.counter)
        wire = bytes(getattr(session, 'tarvio_wire', b''))
        if wire.endswith(b'.\r\n'):
            wire = wire[:-3]
        write_aside(os.path.join(self.directory, base + '.eml'), envelope.original_content or b'')
        write_aside(os.path.join(self.directory, base + '.wire'), wire)
        auth_user = None
        if session.authenticated and session.auth_data is not None:
            data = session.auth_data
            auth_user = data.decode('utf-8', 'replace') if isinstance(data, bytes) else str(data)
        transport = server.transport
        record = {
            'server': self.name,
            'mail_from': envelope.mail_from,
            'rcpt_tos': list(envelope.rcpt_tos),
            'mail_options': list(envelope.mail_options),
            'rcpt_options': list(envelope.rcpt_options),
            'helo': session.host_name,
            'auth_user': auth_user,
            'tls': transport is not None and transport.get_extra_info('ssl_object') is not None,
            'peer': list(session.peer) if session.peer else None,
            'content': base + '.eml',
            'wire': base + '.wire',
        }
        write_aside(os.path.join(self.directory, base + '.json'),
                    json.dumps(record, indent=1).encode())
        return '250 2.0.0 Message accepted for delivery'


class MaildirDelivery:
    """Delivers into one Maildir whatever the recipients: a "Return-Path" line with the
    envelope sender first, then the message with LF line ends (the Maildir convention; the
    POP3 server sends CR LF again). Answers 250 only after the file is in new/."""

    def __init__(self, maildir):
        self.maildir = maildir

    async def handle_DATA(self, server, session, envelope):
        content = (envelope.original_content or b'').replace(b'\r\n', b'\n')
        sender = (envelope.mail_from or '').replace('\r', '').replace('\n', '')
        deliver_into(self.maildir, b'Return-Path: <' + sender.encode('utf-8') + b'>\n' + content)
        return '250 2.0.0 Message delivered'


def make_authenticator(users):
    passwords = {u['name'].encode(): u['password'].encode() for u in users}

    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = passwords.get(auth_data.login) == auth_data.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    return authenticate


def server_context(certificate):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certificate['cert'], certificate['key'])
    return context


async def serve(config, ready_path):
    loop = asyncio.get_running_loop()
    authenticator = make_authenticator(config['users'])
    ports = {}
    servers = []
    for endpoint in config['endpoints']:
        if endpoint.get('deliver_maildir'):
            handler = MaildirDelivery(endpoint['deliver_maildir'])
        else:
            handler = Store(endpoint['name'], config['store'])
        cert = endpoint.get('certificate')

        def factory(implicit, handler=handler, endpoint=endpoint, cert=cert):
            return RecordingSMTP(
                handler,
                hostname=endpoint.get('hostname', 'tarvio-test.localdomain'),
                tls_context=None if implicit or not cert else server_context(cert),
                auth_required=endpoint.get('auth_required', False),
                auth_require_tls=False,
                auth_exclude_mechanism=endpoint.get('auth_exclude', []),
                authenticator=authenticator,
                loop=loop)

        entry = {}
        server = await loop.create_server(lambda f=factory: f(False), '127.0.0.1', 0)
        servers.append(server)
        entry['port'] = server.sockets[0].getsockname()[1]
        if endpoint.get('implicit_tls') and cert:
            server = await loop.create_server(lambda f=factory: f(True), '127.0.0.1', 0,
                                              ssl=server_context(cert))
            servers.append(server)
            entry['tls_port'] = server.sockets[0].getsockname()[1]
        ports[endpoint['name']] = entry

    write_aside(ready_path, json.dumps(ports).encode())

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    for server in servers:
        server.close()


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: smtpserver.py CONFIG READY')
    with open(sys.argv[1], 'rb') as f:
        config = json.load(f)
    logging.basicConfig(level=logging.INFO, format='%(asctime)s %(name)s %(levelname)s %(message)s')
    asyncio.run(serve(config, sys.argv[2]))


if __name__ == '__main__':
    main()
