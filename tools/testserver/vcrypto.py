"""The program's text encryption on the server side: AES-128-ECB over
PKCS#7-padded bytes, carried as standard Base64.

The key is at most 16 bytes; a shorter key is padded with zero bytes, as the
program does.
"""
import base64
import binascii

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# The services' key unless the deployment names another one.
DEFAULT_KEY = b"quebarilto908172"


def _key(key):
    if isinstance(key, str):
        key = key.encode("ascii")
    if len(key) > 16:
        raise ValueError("key longer than 16 bytes")
    return key.ljust(16, b"\0")


def encrypt_text(plain, key=DEFAULT_KEY):
    """Base64 text (str) of the cipher text of `plain` (bytes, or str as UTF-8)."""
    if isinstance(plain, str):
        plain = plain.encode("utf-8")
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(_key(key)), modes.ECB()).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize()).decode("ascii")


def decrypt_text(text, key=DEFAULT_KEY):
    """The plain bytes of a Base64 text that encrypt_text made; None when the
    text is not Base64 of whole blocks or its padding is wrong."""
    if isinstance(text, str):
        text = text.encode("ascii", "replace")
    try:
        data = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return None
    if not data or len(data) % 16:
        return None
    dec = Cipher(algorithms.AES(_key(key)), modes.ECB()).decryptor()
    plain = dec.update(data) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(plain) + unpadder.finalize()
    except ValueError:
        return None
