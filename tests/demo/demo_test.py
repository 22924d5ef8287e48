#!/usr/bin/python3
"""The demo of scripts/run --demo: its servers and profile (scripts/demo-servers) and the
launcher (scripts/demo) that runs Tarvio on them and stops everything when Tarvio ends.

    demo_test.py --source SRC_DIR --bin BIN_DIR [unittest arguments, e.g. Demo.test_servers]

Each case starts its own demo in a directory of its own. "No process left" is checked by
the pids the demo recorded and every process below them, each compared with its start
time (a pid that was used again is not the same process).
"""

import argparse
import json
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = BIN = None
DEADLINE = 60.0


def process_start(pid):
    """The start time of a running (not zombie) process, or None."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in ('Z', 'X') else fields[19]


def process_tree(pids):
    """{pid: start time} of the processes and all their descendants that run now."""
    found = {}
    todo = list(pids)
    while todo:
        pid = todo.pop()
        start = process_start(pid)
        if start is None or pid in found:
            continue
        found[pid] = start
        try:
            for task in os.listdir(f'/proc/{pid}/task'):
                with open(f'/proc/{pid}/task/{task}/children') as f:
                    todo.extend(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


def still_running(tree):
    return sorted(pid for pid, start in tree.items() if process_start(pid) == start)


def processes_mentioning(texts):
    """Pids of processes whose command line holds one of the texts."""
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f'/proc/{entry}/cmdline', 'rb') as f:
                    cmdline = f.read().decode(errors='replace')
            except OSError:
                continue
            if any(t in cmdline for t in texts) and process_start(int(entry)):
                found.append(int(entry))
    return found


def listening(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=2):
            return True
    except OSError:
        return False


def demo_servers(*arguments):
    return subprocess.run(['/usr/bin/python3', f'{SOURCE}/scripts/demo-servers', *arguments],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE)


class DemoCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tarvio-demo-test.')
        os.chmod(self.work, 0o711)  # as root, Dovecot's own users pass through to the demo
        self.trees = []  # process trees to end when a case fails half-way
        self.launched_dirs = []  # directories of the launcher, removed when a case fails

    def tearDown(self):
        launcher = getattr(self, 'launcher', None)
        if launcher:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
            launcher.stdout.close()
        for tree in self.trees:
            for pid in still_running(tree):
                os.kill(pid, signal.SIGKILL)
        for directory in self.launched_dirs:
            if os.path.isdir(directory):
                demo_servers('stop', directory)
                shutil.rmtree(directory, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def state(self, directory):
        with open(f'{directory}/demo.json', encoding='utf-8') as f:
            return json.load(f)

    def servers_tree(self, state):
        tree = process_tree(state['dovecot_pids'] + [state['smtp_pid']])
        self.trees.append(tree)
        return tree

    def cli(self, profile, *arguments, expect=0):
        result = subprocess.run([f'{BIN}/tarvio-cli', '--home', profile, *arguments], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE)
        self.assertEqual(result.returncode, expect, f'tarvio-cli {" ".join(arguments)}: {result.stderr.decode()}')
        return result.stdout.decode('utf-8')

    def count(self, state):
        lines = self.cli(state['profile'], 'pop3-check', state['account']).splitlines()
        self.assertTrue(lines and lines[0].startswith('count '), lines)
        return int(lines[0].split()[1])

    def start(self):
        directory = f'{self.work}/demo'
        result = demo_servers('start', directory, '--cli', f'{BIN}/tarvio-cli')
        state = self.state(directory) if os.path.exists(f'{directory}/demo.json') else None
        if state:
            self.servers_tree(state)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        # The last line names the profile.
        self.assertEqual(result.stdout.decode().splitlines()[-1], state['profile'])
        return state

    def assert_stopped(self, tree, state):
        self.assertTrue(tree, 'no server processes were found')
        self.assertEqual(still_running(tree), [])
        self.assertFalse(listening(state['pop3_port']))
        self.assertFalse(listening(state['smtp_port']))


class Demo(DemoCase):
    def test_servers(self):
        """The account sees the dozen messages; a message sent through the demo SMTP server
        comes back into the mailbox; a receive fetches all and empties it; stop leaves no
        process and no listening port."""
        state = self.start()
        tree = self.servers_tree(state)
        self.assertGreaterEqual(len(tree), 3, 'Dovecot has its helper processes below the master')
        self.assertEqual(self.count(state), 12)

        message = f'{self.work}/brief.eml'
        with open(message, 'wb') as f:
            f.write('From: Lena <lena@demo.example>\nTo: anna@example.org\nSubject: Grüße zurück aus der Demo\n'
                    'Content-Type: text/plain; charset=UTF-8\n\nKommt sie zurück?\n.Punkt am Zeilenanfang\n'
                    .encode('utf-8'))
        # The recipient is not the demo user: the server delivers into the demo mailbox anyway.
        self.cli(state['profile'], 'send-file', state['account'], message, '--to', 'anna@example.org')
        self.assertEqual(self.count(state), 13)

        received = json.loads(self.cli(state['profile'], 'receive', state['account'], '--json'))
        self.assertEqual(len(received), 1)
        self.assertEqual(received[0]['fetched'], 13)
        self.assertEqual(received[0]['deletedOnServer'], 13)
        self.assertEqual(received[0]['errors'], [])
        self.assertEqual(self.count(state), 0)
        inbox = json.loads(self.cli(state['profile'], 'folder', 'list', 'Posteingang', '--json'))
        text = json.dumps(inbox, ensure_ascii=False)
        self.assertIn('Grüße zurück aus der Demo', text)
        self.assertIn('Übergabe der Schlüssel', text)

        result = demo_servers('stop', state['dir'])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assert_stopped(tree, state)

    def test_profile_rule_and_folder(self):
        """The demo rule moves the sports club's message into the demo folder and nothing
        else; the folder exists; the account uses STARTTLS both ways and the demo CA."""
        state = self.start()
        self.assertIn('Vereine', self.cli(state['profile'], 'folders'))
        accounts = json.loads(self.cli(state['profile'], 'accounts', 'list', '--json'))
        self.assertEqual([a['name'] for a in accounts], [state['account']])
        account = accounts[0]
        self.assertEqual((account['pop3Host'], account['pop3Port'], account['pop3Security']),
                         ('127.0.0.1', str(state['pop3_port']), 'starttls'))
        self.assertEqual((account['smtpHost'], account['smtpPort'], account['smtpSecurity'], account['smtpAuth']),
                         ('127.0.0.1', str(state['smtp_port']), 'starttls', True))
        # "Alle empfangen" takes it, and a receive empties the server.
        self.assertEqual((account['autoReceive'], account['leaveOnServer']), (True, False))
        self.assertEqual(self.cli(state['profile'], 'settings', 'get', 'CA File').strip(), state['ca_file'])

        maildir = f'{state["maildir"]}/new'
        decisions = {}
        for name in sorted(os.listdir(maildir)):
            with open(f'{maildir}/{name}', 'rb') as f:
                club = state['club_address'].encode() in f.read()
            out = self.cli(state['profile'], 'rules', 'check', f'{maildir}/{name}', '--phase', 'client',
                           '--account', state['account'])
            decisions[name] = (club, out.splitlines()[-1])
        self.assertEqual(len(decisions), 12)
        self.assertEqual(sorted(d for c, d in decisions.values() if c), ['move'])
        self.assertEqual({d for c, d in decisions.values() if not c}, {'inbox'})

    def test_receive_files_club_mail_by_rule(self):
        """A receive files the sports club's message into "Vereine" alone."""
        state = self.start()
        received = json.loads(self.cli(state['profile'], 'receive', state['account'], '--json'))
        self.assertEqual(received[0]['filed'].get('Vereine'), 1, received)
        club = json.loads(self.cli(state['profile'], 'folder', 'list', state['club_folder'], '--json'))
        self.assertEqual(len(club), 1)
        self.assertIn(state['club_address'], json.dumps(club))
        inbox = json.loads(self.cli(state['profile'], 'folder', 'list', 'Posteingang', '--json'))
        self.assertNotIn(state['club_address'], json.dumps(inbox))

    def test_failed_setup_stops_servers(self):
        """When the profile cannot be written, start fails and stops the servers it had
        started."""
        directory = f'{self.work}/demo'
        broken = f'{self.work}/tarvio-cli'
        with open(broken, 'w') as f:
            f.write('#!/bin/sh\necho kaputt >&2\nexit 1\n')
        os.chmod(broken, 0o755)
        result = demo_servers('start', directory, '--cli', broken)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('kaputt', result.stderr.decode())
        state = self.state(directory)
        self.assertIn('pop3_port', state, 'both servers had been started')
        self.servers_tree(state)  # ended by tearDown should the start have left them
        self.assertEqual([pid for pid in state['dovecot_pids'] + [state['smtp_pid']] if process_start(pid)], [])
        self.assertFalse(listening(state['pop3_port']))
        self.assertFalse(listening(state['smtp_port']))
        # The Dovecot master and the SMTP server name the directory in their command lines.
        self.assertEqual(processes_mentioning([directory]), [])


class Launcher(DemoCase):
    """scripts/demo with Tarvio on Qt's offscreen platform."""

    def launch(self):
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
        self.launcher = subprocess.Popen([f'{SOURCE}/scripts/demo', BIN], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.trees.append({self.launcher.pid: process_start(self.launcher.pid)})
        self.output = b''
        self.read_until(b'"Alle empfangen"')
        directory = self.output.split(b'demo: Verzeichnis ', 1)[1].split(b'\n')[0].decode()
        self.launched_dirs.append(directory)
        state = self.state(directory)
        servers = self.servers_tree(state)
        tarvio = self.child_running(f'{BIN}/tarvio')
        self.trees.append({tarvio: process_start(tarvio)})
        return directory, state, servers, tarvio

    def read_until(self, marker):
        """Reads the launcher's output until marker; returns what follows it."""
        selector = selectors.DefaultSelector()
        selector.register(self.launcher.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + DEADLINE
        while marker not in self.output:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, f'no "{marker.decode()}" in:\n{self.output.decode(errors="replace")}')
            if selector.select(left):
                chunk = os.read(self.launcher.stdout.fileno(), 4096)
                self.assertTrue(chunk, f'the launcher ended:\n{self.output.decode(errors="replace")}')
                self.output += chunk
        return self.output.split(marker, 1)[1]

    def child_running(self, program):
        """The launcher's child once it runs program (it forks, then executes)."""
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            for pid in process_tree([self.launcher.pid]):
                try:
                    if os.readlink(f'/proc/{pid}/exe') == program:
                        return pid
                except OSError:
                    pass
            time.sleep(0.02)
        self.fail(f'{program} did not start')

    def finish(self):
        """Waits for the launcher to end (it fails the case when it does not)."""
        try:
            self.launcher.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.launcher.kill()
            self.launcher.wait()
            self.fail('the launcher did not end')
        finally:
            self.drain()

    def drain(self):
        """Takes what the launcher wrote so far without waiting: Tarvio, when it still
        runs, holds the pipe open."""
        os.set_blocking(self.launcher.stdout.fileno(), False)
        while True:
            try:
                chunk = os.read(self.launcher.stdout.fileno(), 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.output += chunk

    def test_ends_with_tarvio(self):
        """Tarvio ends: the launcher stops the servers, removes its directory and ends."""
        directory, state, servers, tarvio = self.launch()
        self.assertTrue(directory.startswith('/tmp/tarvio-demo.'), directory)
        self.assertEqual(self.count(state), 12)
        os.kill(tarvio, signal.SIGTERM)
        self.finish()
        self.assert_stopped(servers, state)
        self.assertFalse(os.path.exists(directory))
        self.assertIn(b'Server gestoppt', self.output)

    def test_interrupted_stops_tarvio_too(self):
        """Ctrl+C on the launcher (SIGINT) ends Tarvio as well and stops everything."""
        directory, state, servers, tarvio = self.launch()
        tarvio_tree = {tarvio: process_start(tarvio)}
        os.kill(self.launcher.pid, signal.SIGINT)
        self.finish()
        self.assertNotEqual(self.launcher.returncode, 0)
        self.assertEqual(still_running(tarvio_tree), [])
        self.assert_stopped(servers, state)
        self.assertFalse(os.path.exists(directory))


def main():
    global SOURCE, BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--bin', required=True)
    args, rest = parser.parse_known_args()
    SOURCE, BIN = os.path.abspath(args.source), os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
