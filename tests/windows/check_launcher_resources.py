#!/usr/bin/python3
"""Checks the welcome launcher's resources and file header in the built program.

    check_launcher_resources.py PortrimWelcome.exe i386|amd64

Reads the PE file with pefile (Debian's python3-pefile); exits 1 listing every mismatch.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

ENGLISH_US = 0x0409
RT_ICON, RT_BITMAP, RT_MENU, RT_DIALOG, RT_STRING, RT_ACCELERATOR, RT_GROUP_ICON, RT_MANIFEST = (
    3, 2, 4, 5, 6, 9, 14, 24)

WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_SYSMENU, WS_GROUP, WS_TABSTOP = 0x00C00000, 0x00080000, 0x00020000, 0x00010000
DS_SETFONT, DS_MODALFRAME, DS_FIXEDSYS = 0x40, 0x80, 0x08
BS_DEFPUSHBUTTON, SS_RIGHT, SS_ICON, SS_BITMAP, SS_NOPREFIX = 0x1, 0x2, 0x3, 0xE, 0x80
BUTTON, STATIC = 0x80, 0x82
DIALOG_STYLE = DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU
CHILD = WS_CHILD | WS_VISIBLE
NOTICE = '\u00a9 2026 Tarvell'

# (id, class, title, style, x, y, cx, cy); a title given as int is a resource ordinal.
WELCOME_CONTROLS = [
    (1000, BUTTON, 'Run Stillshow', CHILD | WS_TABSTOP, 104, 12, 70, 14),
    (1001, BUTTON, 'Run Liveshow', CHILD | WS_TABSTOP, 104, 36, 70, 14),
    (1002, BUTTON, 'Samples', CHILD | WS_TABSTOP, 104, 60, 70, 14),
    (1003, BUTTON, 'Documentation', CHILD | WS_TABSTOP, 104, 84, 70, 14),
    (1004, BUTTON, 'Order', CHILD | WS_TABSTOP, 104, 108, 70, 14),
    (-1, STATIC, NOTICE, CHILD | SS_RIGHT | WS_GROUP, 9, 68, 70, 8),
    (-1, STATIC, 904, CHILD | SS_BITMAP, 15, 1, 67, 62),
]
ABOUT_CONTROLS = [
    (-1, STATIC, 128, CHILD | SS_ICON, 14, 14, 21, 20),
    (-1, STATIC, 'Startboard, Version 1.0', CHILD | SS_NOPREFIX | WS_GROUP, 42, 14, 114, 8),
    (-1, STATIC, NOTICE, CHILD | WS_GROUP, 42, 26, 114, 8),
    (1, BUTTON, 'OK', CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 113, 41, 50, 14),
]
# (width, bits per pixel) of each icon group's images, in order.
ICON_IMAGES = [(32, 4), (16, 4), (48, 8), (32, 8), (16, 8), (48, 32), (32, 32), (16, 32)]

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
    return ok


def expect_equal(actual, expected, what):
    return expect(actual == expected, f'{what}: {actual!r}, expected {expected!r}')


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += struct.calcsize('<' + fmt)
        return values if len(values) > 1 else values[0]

    def align(self, n):
        self.pos = (self.pos + n - 1) // n * n

    def text(self):
        end = self.pos
        while self.data[end:end + 2] != b'\0\0':
            end += 2
        value = self.data[self.pos:end].decode('utf-16-le')
        self.pos = end + 2
        return value

    def text_or_ordinal(self):
        first = struct.unpack_from('<H', self.data, self.pos)[0]
        if first == 0xFFFF:
            self.pos += 2
            return self.take('H')
        return self.text()


def resources(pe):
    """{(type, id): [(language, bytes)]} for every resource in the file."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for lang in entry.directory.entries:
                rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                key = (kind.id if kind.id is not None else str(kind.name),
                       entry.id if entry.id is not None else str(entry.name))
                found.setdefault(key, []).append((lang.id, pe.get_data(rva, size)))
    return found


def one(found, kind, ident):
    entries = found.get((kind, ident), [])
    if not expect_equal(len(entries), 1, f'resource type {kind} id {ident} count'):
        return b''
    return entries[0][1]


def check_dialog(data, name, size, caption, controls):
    r = Reader(data)
    version, signature, _help, ex_style, style, count, x, y, cx, cy = r.take('HHIIIHhhhh')
    expect_equal((version, signature), (1, 0xFFFF), f'{name}: extended template')
    expect_equal(style, DIALOG_STYLE, f'{name}: style')
    expect_equal(ex_style, 0, f'{name}: extended style')
    expect_equal((x, y, cx, cy), (0, 0) + size, f'{name}: placement and size')
    expect_equal((r.text_or_ordinal(), r.text_or_ordinal()), ('', ''), f'{name}: menu and class')
    expect_equal(r.text(), caption, f'{name}: caption')
    expect_equal(r.take('HHBB'), (8, 400, 0, 1), f'{name}: point size, weight, italic, charset')
    expect_equal(r.text(), 'MS Shell Dlg', f'{name}: font')
    expect_equal(count, len(controls), f'{name}: control count')
    for index, expected in enumerate(controls[:count]):
        r.align(4)
        _help, ex_style, style, x, y, cx, cy, ident = r.take('IIIhhhhi')
        cls, title = r.text_or_ordinal(), r.text_or_ordinal()
        extra = r.take('H')
        r.pos += extra
        actual = (ident, cls, title, style, x, y, cx, cy)
        expect_equal(actual, expected, f'{name}: control {index}')
        expect_equal(ex_style, 0, f'{name}: control {index} extended style')


def check_strings(found):
    data = one(found, RT_STRING, 103 // 16 + 1)
    r, strings = Reader(data), {}
    for slot in range(16):
        length = r.take('H') if r.pos < len(data) else 0
        strings[(103 // 16) * 16 + slot] = data[r.pos:r.pos + 2 * length].decode('utf-16-le')
        r.pos += 2 * length
    expect_equal(strings[103], 'Startboard', 'string 103')
    expect_equal(strings[109], 'STARTBOARD', 'string 109')
    expect_equal(sorted(k for k, v in strings.items() if v), [103, 109], 'strings present')


def menu_items(r, depth=0):
    """Flattened (depth, flags, id or None, text) of a classic menu template."""
    items = []
    while True:
        flags = r.take('H')
        popup = flags & 0x10
        ident = None if popup else r.take('H')
        items.append((depth, flags & ~0x80, ident, r.text()))
        if popup:
            items += menu_items(r, depth + 1)
        if flags & 0x80:
            return items


def check_menu(found):
    r = Reader(one(found, RT_MENU, 109))
    expect_equal(r.take('HH'), (0, 0), 'menu 109: classic template header')
    expect_equal(menu_items(r), [(0, 0x10, None, '&File'), (1, 0, 105, 'E&xit'),
                                 (0, 0x10, None, '&Help'), (1, 0, 104, '&About ...')], 'menu 109')


def check_accelerators(found):
    data = one(found, RT_ACCELERATOR, 109)
    entries = [struct.unpack_from('<HHHH', data, offset) for offset in range(0, len(data), 8)]
    # Alt (0x10) with the character codes of "?" and "/", not virtual keys; 0x80 ends the table.
    expect_equal([e[:3] for e in entries], [(0x10, ord('?'), 104), (0x90, ord('/'), 104)],
                 'accelerators 109')


def check_icon_group(found, ident, images_of_first):
    data = one(found, RT_GROUP_ICON, ident)
    if len(data) < 6:
        return None
    reserved, kind, count = struct.unpack_from('<HHH', data)
    expect_equal((reserved, kind, count), (0, 1, len(ICON_IMAGES)), f'icon group {ident} header')
    images = []
    for index in range(count):
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
            '<BBBBHHIH', data, 6 + 14 * index)
        width, height = width or 256, height or 256
        expected_size, expected_bits = ICON_IMAGES[index] if index < len(ICON_IMAGES) else (0, 0)
        what = f'icon group {ident} image {index}'
        expect_equal((width, height, planes, bits), (expected_size, expected_size, 1, expected_bits), what)
        expect_equal(colours, 16 if bits == 4 else 0, f'{what} colour count')
        image = one(found, RT_ICON, icon_id)
        expect_equal(len(image), size, f'{what} size in group')
        if len(image) >= 40:
            header = struct.unpack_from('<IiiHH', image)
            expect_equal(header, (40, width, 2 * height, 1, bits), f'{what} bitmap header')
        images.append(image)
    if images_of_first is not None:
        expect(images == images_of_first, f'icon group {ident}: images differ from group 107')
    return images


def check_bitmap(found):
    data = one(found, RT_BITMAP, 904)
    if not expect(len(data) >= 40, 'bitmap 904: header'):
        return
    size, width, height, planes, bits, compression = struct.unpack_from('<IiiHHI', data)
    # A positive height marks bottom-up rows.
    expect_equal((size, width, height, planes, bits, compression), (40, 100, 100, 1, 32, 0),
                 'bitmap 904 header')
    pixels = data[40:]
    expect_equal(len(pixels), 100 * 100 * 4, 'bitmap 904 pixel bytes')
    alpha = set(pixels[3::4])
    expect(0 in alpha and 255 in alpha and len(alpha) > 2,
           'bitmap 904: alpha channel has no transparent, opaque and partial pixels')


def check_manifest(found, architecture):
    data = one(found, RT_MANIFEST, 1)
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        expect(False, f'manifest: {error}')
        return
    v1, v3 = '{urn:schemas-microsoft-com:asm.v1}', '{urn:schemas-microsoft-com:asm.v3}'
    levels = [(e.get('level'), e.get('uiAccess')) for e in root.iter(v3 + 'requestedExecutionLevel')]
    expect_equal(levels, [('asInvoker', 'false')], 'manifest execution level')
    identities = [dict(e.attrib) for e in root.iter(v1 + 'assemblyIdentity')]
    expect_equal(identities, [{'type': 'win32', 'name': 'Microsoft.Windows.Common-Controls',
                               'version': '6.0.0.0', 'processorArchitecture': architecture,
                               'publicKeyToken': '6595b64144ccf1df', 'language': '*'}],
                 'manifest dependency')


def check_program(pe, machine):
    expected_machine = {'i386': 0x14C, 'amd64': 0x8664}[machine]
    expect_equal(pe.FILE_HEADER.Machine, expected_machine, 'machine')
    expect_equal(pe.OPTIONAL_HEADER.Subsystem, 2, 'subsystem (2: windowed)')
    imports = {entry.dll.decode().lower(): {i.name.decode() for i in entry.imports if i.name}
               for entry in pe.DIRECTORY_ENTRY_IMPORT}
    # A static runtime leaves only system libraries to load.
    expect(set(imports) <= {'kernel32.dll', 'user32.dll', 'shell32.dll', 'msvcrt.dll', 'gdi32.dll'},
           f'imports beyond system libraries: {sorted(imports)}')
    user = imports.get('user32.dll', set()) | imports.get('shell32.dll', set())
    for name in ('DialogBoxParamW', 'ShellExecuteW', 'LoadStringW', 'RegisterClassExW', 'GetMessageW'):
        expect(name in user, f'does not import {name}')
    expect(not any(n.endswith('A') and n[:-1] + 'W' in user for n in user), 'imports ANSI functions')


def main():
    path, machine = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    check_program(pe, machine)
    found = resources(pe)
    languages = {lang for entries in found.values() for lang, _ in entries}
    expect_equal(languages, {ENGLISH_US}, 'resource languages')
    # Icon 128, which the About box names, is deliberately absent.
    expected_ids = {RT_BITMAP: [904], RT_MENU: [109], RT_DIALOG: [103, 129], RT_STRING: [7],
                    RT_ACCELERATOR: [109], RT_GROUP_ICON: [107, 108], RT_MANIFEST: [1]}
    actual_ids = {}
    for kind, ident in found:
        if kind != RT_ICON:
            actual_ids.setdefault(kind, []).append(ident)
    expect_equal({k: sorted(v) for k, v in actual_ids.items()}, expected_ids, 'resource ids')
    check_dialog(one(found, RT_DIALOG, 129), 'dialog 129', (187, 134),
                 'Welcome to Tarvell Portrim', WELCOME_CONTROLS)
    check_dialog(one(found, RT_DIALOG, 103), 'dialog 103', (170, 62), 'About Startboard',
                 ABOUT_CONTROLS)
    check_strings(found)
    check_menu(found)
    check_accelerators(found)
    first = check_icon_group(found, 107, None)
    check_icon_group(found, 108, first)
    check_bitmap(found)
    check_manifest(found, 'x86' if machine == 'i386' else 'amd64')
    for failure in failures:
        print('FAIL', failure)
    print(f'{path}: {"ok" if not failures else str(len(failures)) + " mismatches"}')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
