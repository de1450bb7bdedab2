"""Reads a stored message with Python's e-mail parser and prints what the tests check.

    mail_parse.py MESSAGE.eml EXTRACT_DIR

Prints one JSON object: the header names in order, the raw and the decoded value of
every header, the addresses of From, To and Cc (display name and address), the parser's
defects, and the leaf parts (content type, charset, transfer encoding, disposition, file
name, the decoded text of text parts that are not attachments). The decoded bytes of each
attachment are written to EXTRACT_DIR/<part number>.
"""

import email
import email.policy
import json
import os
import sys


def addresses(message, name):
    header = message[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def main():
    path, extract = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)

    defects = [type(d).__name__ for d in message.defects]
    headers = []
    for name, value in message.raw_items():
        decoded = message.policy.header_fetch_parse(name, value)  # unfolds first
        defects += [type(d).__name__ for d in decoded.defects]
        headers.append({"name": name, "raw": value, "decoded": str(decoded)})

    parts = []
    for number, part in enumerate(p for p in message.walk() if not p.is_multipart()):
        info = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
        }
        defects += [type(d).__name__ for d in part.defects]
        if part.get_content_disposition() == "attachment":
            data = part.get_payload(decode=True)
            info["size"] = len(data)
            info["extracted"] = os.path.join(extract, str(number))
            with open(info["extracted"], "wb") as out:
                out.write(data)
        elif part.get_content_maintype() == "text":
            info["text"] = part.get_content()
        parts.append(info)

    json.dump({
        "headers": headers,
        "from": addresses(message, "From"),
        "to": addresses(message, "To"),
        "cc": addresses(message, "Cc"),
        "defects": defects,
        "parts": parts,
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
