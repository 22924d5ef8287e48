#!/usr/bin/python3
"""Mail servers for the transport tests, on 127.0.0.1, started and stopped by CTest.

  mailservers.py start DIR              starts everything and writes DIR/servers.json
  mailservers.py stop DIR               stops what start started
  mailservers.py deliver DIR USER FILE  puts a message (FILE, "-" for standard input) into
                                        USER's mailbox

Started are: Dovecot (POP3 with STLS, and POP3S) three times, once with a good certificate,
once with one for another host name and once with one from a CA the tests do not know;
aiosmtpd (smtpserver.py) with AUTH LOGIN/PLAIN, STARTTLS and SMTPS. The test CA and the
certificates are made with openssl on every start. Postfix's smtp-sink is not started: tests
start it with their own flags (servers.json says how). Works as root and as a normal user;
nothing outside DIR and one private directory under /tmp is written.
"""

import json
import os
import pwd
import grp
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
START_DEADLINE = 30.0
STOP_DEADLINE = 10.0

# Test users: the same names and passwords for POP3 (Dovecot) and SMTP AUTH (aiosmtpd).
# Each test program uses its own users, so that programs running side by side never see
# each other's messages (tests/servers/README.md).
USERS = [
    ('netz', 'netz-Geheim-1'),
    ('pop1', 'pop1-Geheim-1'),
    ('pop2', 'pop2-Geheim-2'),
    ('pop3', 'pop3-Geheim-3'),
    ('pop4', 'pop4-Geheim-4'),
    ('pop5', 'pop5-Geheim-5'),
    ('pop6', 'pop6-Geheim-6'),
    ('smtp1', 'smtp1-Geheim-1'),
    ('smtp2', 'smtp2-Geheim-2'),
    ('cli1', 'cli1-Geheim-1'),
    ('cli2', 'cli2-Geheim-2'),
    ('bench', 'bench-Geheim-1'),
    # tests/send
    *[(f'send{i}', f'send{i}-Geheim-{i}') for i in range(1, 5)],
    # tests/receive: one mailbox per case
    *[(f'recv{i}', f'recv{i}-Geheim-{i}') for i in range(1, 13)],
    # a password with non-ASCII characters and a blank (UTF-8 on the wire)
    ('umlaut', 'Grüße Päß-1'),
]

DOVECOT_INSTANCES = [
    # name in servers.json, certificate
    ('pop3', 'good'),
    ('pop3_wrong_host', 'wrong_host'),
    ('pop3_unknown_ca', 'unknown_ca'),
]

SMTP_ENDPOINTS = [
    {'name': 'smtp', 'cert': 'good', 'implicit_tls': True},
    {'name': 'smtp_plain_only', 'cert': 'good', 'auth_exclude': ['LOGIN']},
    {'name': 'smtp_auth_required', 'cert': 'good', 'auth_required': True},
    {'name': 'smtp_wrong_host', 'cert': 'wrong_host', 'implicit_tls': True},
    {'name': 'smtp_unknown_ca', 'cert': 'unknown_ca', 'implicit_tls': True},
    {'name': 'smtp_expired', 'cert': 'expired', 'implicit_tls': True},
]

WRONG_HOST_NAME = 'wrong-host.invalid'


def fail(message):
    sys.exit('mailservers: ' + message)


def find_program(name):
    path = shutil.which(name, path=os.environ.get('PATH', '') + ':/usr/sbin:/sbin:/usr/lib/dovecot')
    if not path:
        fail(f'{name} not found; run scripts/install-deps')
    return path


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        fail(' '.join(args) + ' failed:\n' + result.stdout.decode(errors='replace'))


def write_file(path, text, mode=0o644):
    temp = path + '.tmp'
    with open(temp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.chmod(temp, mode)
    os.replace(temp, path)


# ---------------------------------------------------------------------------------------
# certificates


def make_certificates(tls):
    """A test CA with a server certificate for localhost/127.0.0.1, one for another host
    name and an expired one, and a second CA that nobody trusts with a certificate for
    localhost. Returns {kind: {'cert': path, 'key': path}} and the two CA files."""
    openssl = find_program('openssl')
    ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']

    def make_ca(name, subject):
        run([openssl, 'req', '-x509', *ec, '-keyout', f'{tls}/{name}.key', '-out', f'{tls}/{name}.crt',
             '-days', '3650', '-subj', subject, '-sha256',
             '-addext', 'basicConstraints=critical,CA:TRUE',
             '-addext', 'keyUsage=critical,keyCertSign,cRLSign'])

    make_ca('ca', '/O=Tarvio Tests/CN=Tarvio Test CA')
    make_ca('other-ca', '/O=Somebody Else/CN=Unknown Test CA')

    def extensions(name, dns, ip):
        alt = ','.join([f'DNS:{d}' for d in dns] + [f'IP:{i}' for i in ip])
        write_file(f'{tls}/{name}.ext',
                   '[server]\n'
                   'basicConstraints = critical,CA:FALSE\n'
                   'keyUsage = critical,digitalSignature,keyEncipherment\n'
                   'extendedKeyUsage = serverAuth\n'
                   f'subjectAltName = {alt}\n')

    def make_server(name, ca, cn, dns, ip, serial):
        run([openssl, 'req', '-new', *ec, '-keyout', f'{tls}/{name}.key', '-out', f'{tls}/{name}.csr',
             '-subj', f'/O=Tarvio Tests/CN={cn}'])
        extensions(name, dns, ip)
        run([openssl, 'x509', '-req', '-in', f'{tls}/{name}.csr', '-CA', f'{tls}/{ca}.crt',
             '-CAkey', f'{tls}/{ca}.key', '-set_serial', str(serial), '-days', '825', '-sha256',
             '-extfile', f'{tls}/{name}.ext', '-extensions', 'server', '-out', f'{tls}/{name}.crt'])

    make_server('good', 'ca', 'localhost', ['localhost'], ['127.0.0.1'], 2)
    make_server('wrong_host', 'ca', WRONG_HOST_NAME, [WRONG_HOST_NAME], [], 3)
    make_server('unknown_ca', 'other-ca', 'localhost', ['localhost'], ['127.0.0.1'], 4)

    # Expired: "openssl x509" cannot set a start date, "openssl ca" can.
    run([openssl, 'req', '-new', *ec, '-keyout', f'{tls}/expired.key', '-out', f'{tls}/expired.csr',
         '-subj', '/O=Tarvio Tests/CN=localhost'])
    extensions('expired', ['localhost'], ['127.0.0.1'])
    os.makedirs(f'{tls}/ca-db', exist_ok=True)
    write_file(f'{tls}/ca-db/index.txt', '')
    write_file(f'{tls}/ca-db/serial', '05\n')
    write_file(f'{tls}/ca.cnf',
               '[ca]\ndefault_ca = test_ca\n'
               '[test_ca]\n'
               f'database = {tls}/ca-db/index.txt\n'
               f'new_certs_dir = {tls}/ca-db\n'
               f'serial = {tls}/ca-db/serial\n'
               f'certificate = {tls}/ca.crt\n'
               f'private_key = {tls}/ca.key\n'
               'default_md = sha256\npolicy = any\nunique_subject = no\n'
               '[any]\ncommonName = supplied\norganizationName = optional\n')
    run([openssl, 'ca', '-batch', '-notext', '-config', f'{tls}/ca.cnf', '-in', f'{tls}/expired.csr',
         '-startdate', '20200101120000Z', '-enddate', '20210101120000Z',
         '-extfile', f'{tls}/expired.ext', '-extensions', 'server', '-out', f'{tls}/expired.crt'],
        stdin=subprocess.DEVNULL)

    certs = {kind: {'cert': f'{tls}/{kind}.crt', 'key': f'{tls}/{kind}.key'}
             for kind in ('good', 'wrong_host', 'unknown_ca', 'expired')}
    for kind in certs:
        os.chmod(certs[kind]['cert'], 0o644)
        os.chmod(certs[kind]['key'], 0o600)
    os.chmod(f'{tls}/ca.crt', 0o644)
    os.chmod(f'{tls}/other-ca.crt', 0o644)
    return certs, f'{tls}/ca.crt', f'{tls}/other-ca.crt'


# ---------------------------------------------------------------------------------------
# accounts of the processes


def identities():
    """Who the Dovecot processes run as. A normal user runs everything as itself. Root may
    not run Dovecot's login and mail processes as root: those run as Dovecot's own users
    and the mailboxes belong to nobody."""
    if os.geteuid() != 0:
        me = pwd.getpwuid(os.geteuid())
        group = grp.getgrgid(os.getegid()).gr_name
        return {'login': me.pw_name, 'internal': me.pw_name, 'internal_group': group,
                'mail_uid': me.pw_uid, 'mail_gid': me.pw_gid}

    def user(name, fallback):
        try:
            return pwd.getpwnam(name).pw_name
        except KeyError:
            return fallback

    nobody = pwd.getpwnam('nobody')
    internal = user('dovecot', 'nobody')
    return {'login': user('dovenull', 'nobody'), 'internal': internal,
            'internal_group': grp.getgrgid(pwd.getpwnam(internal).pw_gid).gr_name,
            'mail_uid': nobody.pw_uid, 'mail_gid': nobody.pw_gid}


# ---------------------------------------------------------------------------------------
# Dovecot


def free_ports(count):
    """Ports that are free now; kept bound together so that they differ."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(('127.0.0.1', 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def dovecot_config(name, rt, log, cert, ports, ids):
    dh = '/usr/share/dovecot/dh.pem'
    return f"""# Written by mailservers.py for the transport tests; nothing here is shared with a
# system Dovecot.
protocols = pop3
listen = 127.0.0.1
base_dir = {rt}/{name}
state_dir = {rt}/{name}/state
instance_name = tarvio-{name}-{os.path.basename(rt)}
log_path = {log}
info_log_path = {log}
ssl = yes
ssl_cert = <{cert['cert']}
ssl_key = <{cert['key']}
{f'ssl_dh = <{dh}' if os.path.exists(dh) else ''}
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
default_login_user = {ids['login']}
default_internal_user = {ids['internal']}
default_internal_group = {ids['internal_group']}
first_valid_uid = {ids['mail_uid']}
last_valid_uid = 0
first_valid_gid = {ids['mail_gid']}
mail_uid = {ids['mail_uid']}
mail_gid = {ids['mail_gid']}
mail_location = maildir:{rt}/mail/%n
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%n {rt}/passwd
}}
userdb {{
  driver = passwd-file
  args = username_format=%n {rt}/passwd
}}
protocol pop3 {{
  mail_max_userip_connections = 1000
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {ports[0]}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {ports[1]}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service ipc {{
  chroot =
}}
service imap-login {{
  chroot =
}}
service auth-worker {{
  user = $default_internal_user
}}
"""


def greets(port, deadline):
    """True once a POP3 greeting arrives on the port (the server is ready)."""
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=2) as s:
                s.settimeout(max(0.1, deadline - time.monotonic()))
                data = b''
                while b'\n' not in data:
                    chunk = s.recv(512)
                    if not chunk:
                        break
                    data += chunk
                if data.startswith(b'+OK'):
                    return True
        except OSError:
            pass
        time.sleep(0.02)
    return False


def start_dovecot(name, directory, rt, cert, ids, deadline):
    dovecot = find_program('dovecot')
    for attempt in range(5):
        ports = free_ports(2)
        log = f'{directory}/dovecot-{name}.log'
        conf = f'{directory}/dovecot-{name}.conf'
        write_file(conf, dovecot_config(name, rt, log, cert, ports, ids))
        os.makedirs(f'{rt}/{name}/state', exist_ok=True)
        os.chmod(f'{rt}/{name}', 0o755)
        with open(f'{directory}/dovecot-{name}.out', 'wb') as out:
            result = subprocess.run([dovecot, '-c', conf], stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        with open(f'{directory}/dovecot-{name}.out', 'rb') as out:
            output = out.read().decode(errors='replace')
        if result.returncode != 0:
            if 'Address already in use' in output and attempt < 4:
                continue  # a port was taken in between; choose others
            fail(f'dovecot ({name}) did not start:\n{output}')
        if not greets(ports[0], deadline) or not greets_tls(ports[1], deadline):
            fail(f'dovecot ({name}) does not answer; see {log}')
        with open(f'{rt}/{name}/master.pid') as f:
            pid = int(f.read().strip())
        return {'pid': pid, 'conf': conf, 'port': ports[0], 'tls_port': ports[1]}
    fail(f'dovecot ({name}): no free ports')


def greets_tls(port, deadline):
    # Readiness of the POP3S listener: it accepts (the handshake is the client's business).
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def make_mailboxes(rt, ids, users=USERS):
    """A Maildir per user under rt/mail and Dovecot's password file rt/passwd."""
    os.makedirs(f'{rt}/mail', exist_ok=True)
    lines = []
    for name, password in users:
        maildir = f'{rt}/mail/{name}'
        for sub in ('cur', 'new', 'tmp'):
            os.makedirs(f'{maildir}/{sub}', exist_ok=True)
        lines.append(f"{name}:{{PLAIN}}{password}:{ids['mail_uid']}:{ids['mail_gid']}::{maildir}::")
    if os.geteuid() == 0:
        for root, dirs, files in os.walk(f'{rt}/mail'):
            os.chown(root, ids['mail_uid'], ids['mail_gid'])
    # Read by Dovecot's auth process, which runs as its internal user; test passwords only.
    write_file(f'{rt}/passwd', '\n'.join(lines) + '\n', 0o644)


# ---------------------------------------------------------------------------------------
# aiosmtpd


def start_smtp(directory, certs, deadline, endpoints_wanted=SMTP_ENDPOINTS, users=USERS):
    """Starts smtpserver.py with the endpoints (see SMTP_ENDPOINTS; an endpoint with
    'deliver_maildir' delivers into that Maildir instead of storing) and waits until it
    listens. Returns its pid, the store directory and the ports by endpoint name."""
    store = f'{directory}/smtp-received'
    os.makedirs(store, exist_ok=True)
    endpoints = []
    for e in endpoints_wanted:
        endpoint = dict(e)
        endpoint['certificate'] = certs[endpoint.pop('cert')]
        endpoints.append(endpoint)
    config = {'endpoints': endpoints, 'store': store,
              'users': [{'name': n, 'password': p} for n, p in users]}
    write_file(f'{directory}/smtp.json', json.dumps(config, indent=1), 0o600)
    ready = f'{directory}/smtp-ready.json'
    if os.path.exists(ready):
        os.remove(ready)
    with open(f'{directory}/smtp.log', 'wb') as log:
        process = subprocess.Popen([sys.executable, f'{HERE}/smtpserver.py', f'{directory}/smtp.json', ready],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    while not os.path.exists(ready):
        if process.poll() is not None:
            with open(f'{directory}/smtp.log', errors='replace') as f:
                fail('the SMTP server did not start:\n' + f.read())
        if time.monotonic() > deadline:
            process.kill()
            fail(f'the SMTP server did not get ready; see {directory}/smtp.log')
        time.sleep(0.02)
    with open(ready) as f:
        ports = json.load(f)
    return process.pid, store, ports


# ---------------------------------------------------------------------------------------
# start and stop


def process_alive(pid, marker):
    """True when pid is a running (not zombie) process whose command line holds marker."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            state = f.read().rsplit(')', 1)[1].split()[0]
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            cmdline = f.read()
    except OSError:
        return False
    return state not in ('Z', 'X') and marker.encode() in cmdline


def stop_processes(processes):
    """Sends SIGTERM to every (pid, marker) that still runs, waits for all of them, and
    kills what is left at the deadline."""
    running = [(pid, marker) for pid, marker in processes if process_alive(pid, marker)]
    for pid, _ in running:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + STOP_DEADLINE
    while running:
        running = [(pid, marker) for pid, marker in running if process_alive(pid, marker)]
        if running and time.monotonic() > deadline:
            for pid, _ in running:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            break
        time.sleep(0.02)


def stop(directory):
    state_path = f'{directory}/state.json'
    if not os.path.exists(state_path):
        return
    with open(state_path) as f:
        state = json.load(f)
    processes = [(pid, 'dovecot') for pid in state.get('dovecot_pids', [])]
    if 'smtp_pid' in state:
        processes.append((state['smtp_pid'], 'smtpserver.py'))
    stop_processes(processes)
    rt = state.get('runtime_dir', '')
    if rt.startswith(tempfile.gettempdir() + '/tarvio-mail-') and os.path.isdir(rt):
        shutil.rmtree(rt, ignore_errors=True)
    os.remove(state_path)
    for name in ('servers.json',):
        if os.path.exists(f'{directory}/{name}'):
            os.remove(f'{directory}/{name}')


def start(directory):
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    stop(directory)  # whatever an interrupted run left behind
    for entry in os.listdir(directory):
        path = f'{directory}/{entry}'
        if entry == 'smtp-received':
            shutil.rmtree(path)
        elif entry.startswith(('dovecot-', 'smtp')) or entry.endswith('.crt'):
            os.remove(path)
    deadline = time.monotonic() + START_DEADLINE

    # Dovecot's sockets and the mailboxes live in a short private path under /tmp: socket
    # paths have a length limit, and Dovecot's unprivileged processes must reach them when
    # root runs the tests from a directory only root may enter.
    rt = tempfile.mkdtemp(prefix='tarvio-mail-')
    os.chmod(rt, 0o755)
    state = {'runtime_dir': rt, 'dovecot_pids': []}

    def save_state():
        write_file(f'{directory}/state.json', json.dumps(state, indent=1), 0o600)

    save_state()
    try:
        tls = f'{rt}/tls'
        os.makedirs(tls)
        os.chmod(tls, 0o755)
        certs, ca_file, other_ca_file = make_certificates(tls)
        shutil.copy(ca_file, f'{directory}/ca.crt')
        shutil.copy(other_ca_file, f'{directory}/other-ca.crt')
        ids = identities()
        make_mailboxes(rt, ids)

        smtp_pid, store, smtp_ports = start_smtp(directory, certs, deadline)
        state['smtp_pid'] = smtp_pid
        save_state()

        pop3 = {}
        for name, cert in DOVECOT_INSTANCES:
            instance = start_dovecot(name, directory, rt, certs[cert], ids, deadline)
            state['dovecot_pids'].append(instance['pid'])
            save_state()
            pop3[name] = {'port': instance['port'], 'tls_port': instance['tls_port'],
                          'config': instance['conf']}
    except BaseException:
        stop(directory)
        raise

    smtp_sink_args = ['-u', 'nobody'] if os.geteuid() == 0 else []
    servers = {
        'version': 1,
        'dir': directory,
        'host': '127.0.0.1',
        'tls_host': 'localhost',
        'wrong_host_name': WRONG_HOST_NAME,
        'ca_file': f'{directory}/ca.crt',
        'other_ca_file': f'{directory}/other-ca.crt',
        **pop3,
        **smtp_ports,
        # the servers' certificates and keys, for servers of a test's own
        'certificates': certs,
        'users': [{'name': n, 'password': p, 'maildir': f'{rt}/mail/{n}'} for n, p in USERS],
        'smtp_store': store,
        'smtp_sink': {'program': find_program('smtp-sink'), 'args': smtp_sink_args},
        'deliver': [sys.executable, os.path.abspath(__file__), 'deliver', directory],
    }
    write_file(f'{directory}/servers.json', json.dumps(servers, indent=1, ensure_ascii=False))
    print(f'mailservers: ready, see {directory}/servers.json')


def deliver(directory, user, source):
    with open(f'{directory}/servers.json', encoding='utf-8') as f:
        servers = json.load(f)
    maildir = next((u['maildir'] for u in servers['users'] if u['name'] == user), None)
    if maildir is None:
        fail(f'no test user {user}')
    data = sys.stdin.buffer.read() if source == '-' else open(source, 'rb').read()
    deliver_into(maildir, data)


def deliver_into(maildir, data):
    """Writes data into tmp/ of the Maildir, flushed, and moves it into new/ (as root the
    file is handed to the mailbox's owner first)."""
    name = f'{time.time_ns()}.P{os.getpid()}R{secrets.token_hex(6)}.tarvio'
    temp = f'{maildir}/tmp/{name}'
    with open(temp, 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(temp, 0o644)
    if os.geteuid() == 0:
        st = os.stat(maildir)
        os.chown(temp, st.st_uid, st.st_gid)
    os.rename(temp, f'{maildir}/new/{name}')


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'start':
        start(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == 'stop':
        stop(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) == 5 and sys.argv[1] == 'deliver':
        deliver(os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
