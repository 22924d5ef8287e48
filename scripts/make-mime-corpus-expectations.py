#!/usr/bin/env python3
"""Writes what Python's email package reads from two public message corpora into
tests/fixtures/mime/corpus-expectations.json; the corpus test of the MIME reader
(tests/mime/CorpusTest.cpp) reads every message with our reader and compares.

The corpora are Debian packages (scripts/install-deps installs them):
  libpython3.11-testsuite  /usr/lib/python3.11/test/test_email/data/msg_*.txt
  spamassassin             /usr/share/doc/spamassassin/examples/sample-*.txt

Each message is parsed with email.message_from_bytes(..., policy=email.policy.default).
Normalisation, the same on both sides:
  subject     the decoded text, runs of blanks, tabs, CR and LF as one blank, trimmed;
              "" when there is no Subject
  from, to    the decoded address list, groups flattened, as [display name, address]
              pairs (names folded like the subject); [] when absent (our message has
              one From address: a From of several would show as a difference)
  date        the instant in UTC as "YYYY-MM-DDTHH:MM:SSZ" (a date without an offset,
              "-0000", counts as UTC); null when absent or unreadable
  parts       the leaf parts in the order they stand (message/* parts are leaves, their
              content is not looked into): content type ("" without a Content-Type
              line), file name (decoded, "" when none), and for non-message parts the
              decoded bytes with CR LF taken as LF and trailing line ends dropped, as size
              and SHA-1
  headerEnded true: the header block ends at an empty line (Python has no such notion;
              our reader reports it)
  preamble    size and SHA-1 of the preamble of a multipart message (normalised the same
              way)

Where our reader and Python legitimately differ (malformed input on which both readings
can be defended), the difference is written down in ALLOWED below: the value our reader
gives and a one-line reason. The test then expects our value for that field; no other
difference passes.

Run:  python3 scripts/make-mime-corpus-expectations.py [OUTPUT_FILE]
"""

import email
import email.policy
import glob
import hashlib
import json
import os
import re
import sys
from datetime import timezone

CORPORA = [
    '/usr/lib/python3.11/test/test_email/data/msg_*.txt',
    '/usr/share/doc/spamassassin/examples/sample-*.txt',
]

# path -> {field: (our value, reason)}; values in the normalised form above.
PY = '/usr/lib/python3.11/test/test_email/data/'

COMMENT_NAME = ('old-style "address (Name)": GMime takes the comment as the display name, Python '
                'drops comments; the list shows the name the sender gave')
NO_BOUNDARY = ('multipart without a usable boundary parameter: Python keeps one unparsed leaf of that '
               'type; GMime finds no parts, so the whole body is our first text part and is shown')
NO_EMPTY_LINE = ('a line that is no header field where header fields are expected: Python starts the '
                 'body there; our header ends only at an empty line, so such lines are header lines')


def comment_name(name, address):
    return {'from': ([[name, address]], COMMENT_NAME)}


def no_boundary(preamble_size, preamble_sha1):
    return {'parts': ([], NO_BOUNDARY), 'preamble': ({'size': preamble_size, 'sha1': preamble_sha1}, NO_BOUNDARY)}


def part(type_, size, sha1, file_name=''):
    return {'type': type_, 'fileName': file_name, 'size': size, 'sha1': sha1}


OCTETS_XXX = part('application/octet-stream', 2, 'ce0313d13a737a21614b4c62cc2639fac15b9051')
CHILDHOOD = part('text/plain', 49, 'cc6d5fa5655a6524da8d55ac486b861a4ac166e5')

ALLOWED = {
    PY + 'msg_01.txt': comment_name('John X. Doe', 'bbb@ddd.com'),
    PY + 'msg_03.txt': comment_name('John X. Doe', 'bbb@ddd.com'),
    PY + 'msg_04.txt': comment_name('Barry A. Warsaw', 'barry@python.org'),
    PY + 'msg_06.txt': comment_name('Barry A. Warsaw', 'barry@python.org'),
    PY + 'msg_14.txt': comment_name('John X. Doe', 'bbb@ddd.com'),
    PY + 'msg_15.txt': {
        'parts': ([part('text/plain', 19, 'd5213363688361bfc8c3a01678675db01590abed'),
                   part('text/html', 96, 'f95ad0d720db71ed8431845589af748ca6d63662'),
                   part('image/gif', 21, '6f3636fe2477e19fb6a9aaeb49830f9206e9e65b', 'xx.gif')],
                  'the inner multipart reuses the outer boundary: GMime ends it at its end line and still '
                  'finds the GIF after it; Python keeps an empty inner part and loses the GIF'),
    },
    PY + 'msg_17.txt': no_boundary(108, '901f4f522e07ddd4399df82c6a1e61412ee1b77d'),
    PY + 'msg_19.txt': {
        'parts': ([part('', 704, '1e6799fc7f7ede7b72143f7a13fe45f6c154ca3f')],
                  NO_EMPTY_LINE + ' (this file has no header: its first two lines are taken as one)'),
    },
    PY + 'msg_20.txt': comment_name('John X. Doe', 'bbb@ddd.com'),
    PY + 'msg_25.txt': no_boundary(4208, 'aa8bfe496500e72b8aa2bc0c3cbaca58afc04e01'),
    PY + 'msg_27.txt': {
        **comment_name('Anne P. Erson', 'aperson@dom.ain'),
        'to': ([['Barney P. Erson', 'bperson@dom.ain']], COMMENT_NAME),
    },
    PY + 'msg_29.txt': comment_name('John X. Doe', 'bbb@ddd.com'),
    PY + 'msg_31.txt': no_boundary(108, '8824cfdc13dbc9d68831ccf6424210cebf48e274'),
    PY + 'msg_35.txt': {
        'headerEnded': (False, NO_EMPTY_LINE + ' (the file ends inside its header, so the body is empty)'),
        'parts': ([part('', 0, 'da39a3ee5e6b4b0d3255bfef95601890afd80709')],
                  NO_EMPTY_LINE + ' (the file ends inside its header, so the body is empty)'),
    },
    PY + 'msg_38.txt': {
        'parts': ([part('text/plain', 124, 'd972264a569ff16e6cb40ebd203b7d9fdc807c41'),
                   part('', 1555, 'd1b2a736d4923f9ae7064f417fa46bc650464f17'),
                   CHILDHOOD],
                  'a text holds the outer boundaries, each followed by a line that is no header field: '
                  'Python starts the next body there; GMime reads such lines as the new part\'s header up '
                  'to the empty line, so three lines drop out and the parts split differently'),
    },
    PY + 'msg_39.txt': {
        'parts': ([OCTETS_XXX] * 6 + [CHILDHOOD],
                  'nested multiparts reuse their parent\'s boundary: GMime reads all three inner '
                  'alternatives with their two parts each; Python keeps one empty multipart and two parts'),
    },
    PY + 'msg_41.txt': no_boundary(14, '923c63bb70307ac77f9626a0e4012fb56f05cce9'),
    PY + 'msg_43.txt': {
        'from': ([['', 'MAILER DAEMON <>']],
                 'null sender "MAILER DAEMON <>": GMime finds no mailbox, so the text stands as the address '
                 'as written; Python takes "<>" as the address'),
    },
    PY + 'msg_44.txt': comment_name('Barry A. Warsaw', 'barry@python.org'),
}


def fold(text):
    return re.sub(r'[ \t\r\n]+', ' ', text).strip()


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return []
    return [[fold(a.display_name), a.addr_spec] for a in header.addresses]


def utc_date(msg):
    header = msg['date']
    if header is None or header.datetime is None:
        return None
    dt = header.datetime
    if dt.tzinfo is None:
        dt = dt.replace(tzinfo=timezone.utc)
    return dt.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')


def normalised(data):
    data = data.replace(b'\r\n', b'\n')
    while data.endswith(b'\n'):
        data = data[:-1]
    return data


def digest(data):
    return {'size': len(data), 'sha1': hashlib.sha1(data).hexdigest()}


def leaves(part):
    if part.get_content_maintype() != 'message' and part.is_multipart():
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def part_entry(part):
    # A part without a Content-Type line has the type "" here: its default depends on
    # the enclosing multipart (message/rfc822 in a digest), which the part list does not
    # keep. The bytes of such a part are compared when the default is not message/*.
    entry = {'type': part.get_content_type() if 'content-type' in part else '',
             'fileName': part.get_filename() or ''}
    if part.get_content_maintype() != 'message':
        entry.update(digest(normalised(part.get_payload(decode=True) or b'')))
    return entry


def expectation(path):
    with open(path, 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    subject = msg['subject']
    entry = {
        'headerEnded': True,
        'subject': fold(str(subject)) if subject is not None else '',
        'from': addresses(msg, 'from'),
        'to': addresses(msg, 'to'),
        'date': utc_date(msg),
        'parts': [part_entry(p) for p in leaves(msg)],
    }
    if msg.is_multipart() and msg.get_content_maintype() == 'multipart':
        entry['preamble'] = digest(normalised((msg.preamble or '').encode('utf-8', 'surrogateescape')))
    allowed = ALLOWED.get(path)
    if allowed:
        entry['allowedDifferences'] = {
            field: {'ours': ours, 'reason': reason} for field, (ours, reason) in sorted(allowed.items())
        }
    return entry


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'tests/fixtures/mime/corpus-expectations.json')
    paths = sorted(p for pattern in CORPORA for p in glob.glob(pattern))
    if not paths:
        sys.exit('make-mime-corpus-expectations: no corpus message found; run scripts/install-deps')
    for pattern in CORPORA:
        if not glob.glob(pattern):
            sys.exit(f'make-mime-corpus-expectations: nothing matches {pattern}; run scripts/install-deps')
    missing = sorted(set(ALLOWED) - set(paths))
    if missing:
        sys.exit(f'make-mime-corpus-expectations: allowed differences for unknown files: {missing}')
    doc = {
        'generator': 'scripts/make-mime-corpus-expectations.py',
        'python': '.'.join(map(str, sys.version_info[:3])),
        'messages': {path: expectation(path) for path in paths},
    }
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(doc, f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write('\n')
    print(f'{out}: {len(paths)} messages, '
          f'{sum(len(e.get("allowedDifferences", {})) for e in doc["messages"].values())} allowed differences')


if __name__ == '__main__':
    main()
