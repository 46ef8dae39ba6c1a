#!/usr/bin/env python3
"""Writes reference conversions made with Python's own gbk and gb18030 codecs.

    make_conversion_reference.py OUTPUT_DIR

gbk_pairs.txt          one line per character the gbk codec holds: its GBK bytes and
                       its UTF-8 bytes, both in hexadecimal
every_character.utf8   every Unicode scalar value from U+0001 up, in order, as UTF-8
every_character.gb18030  the same text encoded by the gb18030 codec
"""
import os
import sys


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            raw = bytes([lead, trail])
            try:
                char = raw.decode("gbk")
            except UnicodeDecodeError:
                continue
            if char.encode("gbk") != raw:
                continue
            lines.append(f"{raw.hex().upper()} {char.encode('utf-8').hex().upper()}\n")
    with open(os.path.join(out, "gbk_pairs.txt"), "w", encoding="ascii") as f:
        f.writelines(lines)

    text = "".join(chr(c) for c in range(1, 0x110000) if not 0xD800 <= c <= 0xDFFF)
    with open(os.path.join(out, "every_character.utf8"), "wb") as f:
        f.write(text.encode("utf-8"))
    with open(os.path.join(out, "every_character.gb18030"), "wb") as f:
        f.write(text.encode("gb18030"))


if __name__ == "__main__":
    main()
