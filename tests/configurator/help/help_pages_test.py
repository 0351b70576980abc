#!/usr/bin/env python3
"""Reads the pages back out of the built help file (chmlib's extract_chmLib,
Debian package libchm-bin) and checks that each one declares Windows-1251,
the code page the help viewer reads a Russian help file in, decodes under it
with its Russian title and says what its UTF-8 source says.

usage: help_pages_test.py HELP_FILE SOURCE_FOLDER
Exits 77 (skipped) when extract_chmLib is not installed.
"""
import html
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

TITLES = {
    "index.html": "Конфигуратор сервера OPC UA для устройств Modbus",
    "configuration.html": "Составление конфигурации",
    "start.html": "Запуск и остановка сервера",
    "connect.html": "Подключение к серверу",
    "monitoring.html": "Мониторинг тегов",
    "certificates.html": "Сертификаты",
    "users.html": "Пользователи",
}
SKIPPED = 77

CHARSET = re.compile(rb'<meta[^>]*charset=["\']?([A-Za-z0-9_-]+)', re.IGNORECASE)
TITLE = re.compile(r"<title>(.*?)</title>", re.DOTALL)
DECLARATION = re.compile(r"<meta[^>]*charset[^>]*>", re.IGNORECASE)


def shown_text(page):
    """The page as a reader sees it: references resolved, no declaration."""
    return html.unescape(DECLARATION.sub("", page))


def page_faults(name, page, source):
    declared = CHARSET.findall(page)
    if len(declared) != 1:
        return [f"{name}: {len(declared)} charset declarations"]
    charset = declared[0].decode("ascii")
    faults = []
    if charset.lower() != "windows-1251":
        faults.append(f"{name}: declares {charset}, the viewer reads Windows-1251")
    try:
        text = page.decode(charset)
    except (LookupError, UnicodeDecodeError) as error:
        return faults + [f"{name}: does not decode as {charset}: {error}"]
    title = TITLE.search(text)
    shown = title.group(1) if title else None
    if shown != TITLES[name]:
        faults.append(f"{name}: title {shown!r}, expected {TITLES[name]!r}")
    if shown_text(text) != shown_text(source.read_text(encoding="utf-8")):
        faults.append(f"{name}: says something else than its source")
    return faults


def main(help_file, sources):
    extractor = shutil.which("extract_chmLib")
    if not extractor:
        print("extract_chmLib (package libchm-bin) is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([extractor, help_file, folder], check=True, stdout=subprocess.DEVNULL)
        pages = {path.name: path.read_bytes() for path in pathlib.Path(folder).glob("*.html")}
    faults = [] if set(pages) == set(TITLES) else [f"pages {sorted(pages)}, expected {sorted(TITLES)}"]
    for name in sorted(set(pages) & set(TITLES)):
        faults += page_faults(name, pages[name], pathlib.Path(sources) / name)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
