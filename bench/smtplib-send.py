#!/usr/bin/python3
"""The reference client of bench_smtp: sends the messages of a manifest through one SMTP
session with Python's smtplib and prints the seconds from connect to the end of QUIT.

    smtplib-send.py HOST PORT MANIFEST

MANIFEST has one message a line: FILE, TAB, envelope sender, TAB, the recipients separated
by blanks. The files are read into memory before the clock starts; smtplib adds the
dot-stuffing and the final "." itself.
"""

import smtplib
import sys
import time


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: smtplib-send.py HOST PORT MANIFEST')
    host, port, manifest = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    messages = []
    with open(manifest, encoding='utf-8') as f:
        for line in f:
            path, sender, recipients = line.rstrip('\n').split('\t')
            with open(path, 'rb') as m:
                messages.append((sender, recipients.split(' '), m.read()))

    start = time.perf_counter()
    with smtplib.SMTP(host, port, local_hostname='tarvio-bench') as smtp:
        for sender, recipients, data in messages:
            refused = smtp.sendmail(sender, recipients, data)
            if refused:
                sys.exit(f'refused: {refused}')
    elapsed = time.perf_counter() - start
    print(f'messages {len(messages)}')
    print(f'seconds {elapsed:.6f}')


if __name__ == '__main__':
    main()
