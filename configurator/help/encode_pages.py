#!/usr/bin/env python3
"""Writes UTF-8 help pages in Windows-1251, the code page in which the help
viewer reads the pages of a Russian help file: each page's charset
declaration is changed to match, and characters outside the code page
become numeric character references.

usage: encode_pages.py OUTPUT_FOLDER PAGE...
"""
import os
import re
import sys

UTF8_DECLARATION = re.compile(r'<meta\s+charset="utf-8"\s*/?>', re.IGNORECASE)
CP1251_DECLARATION = '<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">'


def encode_page(source, folder):
    with open(source, encoding="utf-8") as page_file:
        page = page_file.read()
    page, declarations = UTF8_DECLARATION.subn(CP1251_DECLARATION, page, count=1)
    if declarations != 1:
        sys.exit(f'{source}: no <meta charset="utf-8"> declaration to replace')
    with open(os.path.join(folder, os.path.basename(source)), "wb") as encoded:
        encoded.write(page.encode("cp1251", "xmlcharrefreplace"))


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    for source in arguments[1:]:
        encode_page(source, arguments[0])


if __name__ == "__main__":
    main(sys.argv[1:])
