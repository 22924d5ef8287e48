#!/usr/bin/env python3
"""Writes the known-answer fixtures of the record file format to tests/fixtures/records/.

This is an independent second implementation of the stored formats: the record layout,
the row cipher (Blowfish in CFB-8, keyed with the SHA-1 of the password, register starting
at the encryption of eight 0xFF bytes, afresh for every row), the 32-byte password header
(SHA-1 + fill bytes, Blowfish keyed with all 32 bytes, CBC over four blocks from the
encryption of eight 0xFF bytes) and the password scrambling. Only the raw Blowfish block
function comes from the `cryptography` package (ECB); every mode is written out here.

Run:  python3 scripts/make-record-fixtures.py [OUTPUT_DIR]
The output is committed; the tests compare our reader and writer with it byte for byte.
"""

import base64
import hashlib
import json
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:  # cryptography >= 43 keeps Blowfish among the "decrepit" algorithms
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:  # older releases (Debian 12: 38.x)
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish

# The program's fixed values (records/StringCipher.h, records/PasswordScrambler.h).
HEADER_FILL = 0xA5
SCRAMBLE_SEED = 30817
SCRAMBLE_MULTIPLIER = 40503
SCRAMBLE_ADDEND = 13849
LEGACY_SUBTRAHEND = 7
LEGACY_MASK = 0x5C


class BlockCipher:
    def __init__(self, key: bytes):
        self._ecb = Cipher(Blowfish(key), modes.ECB()).encryptor()

    def encrypt_block(self, block: bytes) -> bytes:
        assert len(block) == 8
        return self._ecb.update(block)


def start_vector(cipher: BlockCipher) -> bytes:
    return cipher.encrypt_block(b"\xff" * 8)


class Cfb8:
    """8-bit cipher feedback; the register shifts in the ciphertext byte."""

    def __init__(self, password_bytes: bytes):
        self._cipher = BlockCipher(hashlib.sha1(password_bytes).digest())
        self._iv = start_vector(self._cipher)
        self.reset()

    def reset(self):
        self._register = bytearray(self._iv)

    def _run(self, data: bytes, deciphering: bool) -> bytes:
        out = bytearray()
        for byte in data:
            key_byte = self._cipher.encrypt_block(bytes(self._register))[0]
            result = byte ^ key_byte
            out.append(result)
            self._register = self._register[1:] + bytes([byte if deciphering else result])
        return bytes(out)

    def encrypt(self, data: bytes) -> bytes:
        return self._run(data, False)

    def decrypt(self, data: bytes) -> bytes:
        return self._run(data, True)


def password_header(password_bytes: bytes) -> bytes:
    plain = hashlib.sha1(password_bytes).digest() + bytes([HEADER_FILL]) * 12
    cipher = BlockCipher(plain)
    chain = start_vector(cipher)
    out = b""
    for i in range(0, 32, 8):
        block = bytes(a ^ b for a, b in zip(plain[i:i + 8], chain))
        chain = cipher.encrypt_block(block)
        out += chain
    return out


def record(columns, cipher=None) -> bytes:
    """One record; columns are the row's columns 1 .. (key first)."""
    if cipher:
        cipher.reset()
    body = struct.pack("<i", len(columns) + 1)
    for text in columns:
        if cipher:
            text = cipher.encrypt(text)
        body += struct.pack("<i", len(text)) + text
    return struct.pack("<i", 4 + len(body)) + body


def record_file(rows, password_bytes=None) -> bytes:
    if password_bytes is None:
        return b"".join(record(r) for r in rows)
    cipher = Cfb8(password_bytes)
    return password_header(password_bytes) + b"".join(record(r, cipher) for r in rows)


def scramble_stream(data: bytes, unscrambling: bool) -> bytes:
    state = SCRAMBLE_SEED
    out = bytearray()
    for byte in data:
        result = byte ^ (state >> 8)
        out.append(result)
        fed = byte if unscrambling else result
        state = ((state + fed) * SCRAMBLE_MULTIPLIER + SCRAMBLE_ADDEND) & 0xFFFF
    return bytes(out)


def scramble(plain: bytes) -> bytes:
    if not plain:
        return b""
    marked = plain + str(SCRAMBLE_SEED).encode("ascii")
    return b"<" + base64.b64encode(scramble_stream(marked, False)) + b">"


def legacy_scramble(plain: bytes) -> bytes:
    """The inverse of the older form's unscrambling: ((c - subtrahend) mod 256) XOR mask."""
    return bytes(((b ^ LEGACY_MASK) + LEGACY_SUBTRAHEND) & 0xFF for b in plain)


def hexes(row):
    return [c.hex() for c in row]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "records")
    os.makedirs(out_dir, exist_ok=True)

    every_byte = bytes(range(256))
    rows = [
        [b"k", b"x", b"", b"y"],                       # 27 bytes on disk
        ["Kunde-Müller".encode("utf-8"), "Straße 1".encode("utf-8"), b"", every_byte],
        [b"", b""],                                    # empty key, one empty column
        [b"1"],                                        # a key and no data
        [b"wide"] + [str(i).encode("ascii") * (i % 5) for i in range(40)],
        [b"k", b"x", b"", b"y"],                       # the same content again
    ]

    files = []

    def add(name, password, key_bytes, encoding):
        data = record_file(rows, key_bytes)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        files.append({"file": name, "password": password, "keyEncoding": encoding,
                      "rows": [hexes(r) for r in rows]})

    add("plain.rec", None, None, None)
    add("enciphered.rec", "Geheimnis", b"Geheimnis", "utf-8")
    add("enciphered-utf8.rec", "Schlüssel", "Schlüssel".encode("utf-8"), "utf-8")
    add("enciphered-cp1252.rec", "Schlüssel", "Schlüssel".encode("cp1252"), "windows-1252")

    strings = []
    for text, key in [(b"Hallo Welt\r\n.\r\n", "Ordner"), (every_byte, "Schlüssel"), (b"", "x"), (b"A", "")]:
        strings.append({"key": key, "plain": text.hex(),
                        "cipher": Cfb8(key.encode("utf-8")).encrypt(text).hex()})

    headers = [{"password": p, "header": password_header(p.encode("utf-8")).hex()}
               for p in ["Geheimnis", "Schlüssel", ""]]

    scrambled = []
    for text in ["geheim", "", "pässwort€", "a30817b", "30817", "x" * 250, "y" * 300]:
        plain = text.encode("utf-8")
        scrambled.append({"plain": text, "scrambled": scramble(plain).decode("ascii")})
    legacy = [{"stored": legacy_scramble(t.encode("cp1252")).hex(), "plain": t}
              for t in ["geheim", "Kennwort 12"]]

    manifest = {
        "generator": "scripts/make-record-fixtures.py",
        "headerFill": HEADER_FILL,
        "scrambler": {"seed": SCRAMBLE_SEED, "multiplier": SCRAMBLE_MULTIPLIER,
                      "addend": SCRAMBLE_ADDEND, "legacySubtrahend": LEGACY_SUBTRAHEND,
                      "legacyMask": LEGACY_MASK},
        "files": files,
        "strings": strings,
        "headers": headers,
        "scrambled": scrambled,
        "legacyScrambled": legacy,
    }
    with open(os.path.join(out_dir, "fixtures.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
        f.write("\n")

    # Self-checks of the script's own modes.
    assert len(record([b"k", b"x", b"", b"y"])) == 27
    c = Cfb8(b"Geheimnis")
    enc = c.encrypt(every_byte)
    c.reset()
    assert c.decrypt(enc) == every_byte
    for entry in scrambled:
        raw = base64.b64decode(entry["scrambled"][1:-1]) if entry["scrambled"] else b""
        marker = str(SCRAMBLE_SEED).encode("ascii")
        plain = scramble_stream(raw, True)
        assert not raw or plain.endswith(marker)


if __name__ == "__main__":
    main()
