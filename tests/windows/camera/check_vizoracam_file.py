#!/usr/bin/python3
"""Checks what vizoracam.dll shows from outside: machine, exports, imports, version and manifest.

    check_vizoracam_file.py vizoracam.dll i386|amd64

Reads the PE file with pefile (Debian's python3-pefile); exits 1 listing every mismatch.
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

EXPORTS = sorted([
    'VZRK_InitializeCapturing', 'VZRK_GetCameraList', 'VZRK_GetVideoFormatList', 'VZRK_SetVideoFormat',
    'VZRK_OpenVideoCamera', 'VZRK_GrabFrame', 'VZRK_CloseVideoCamera', 'VZRK_FinalizeCapturing'])
VERSION_STRINGS = {
    'FileDescription': 'VizoraCam Dynamic Link Library',
    'FileVersion': '2, 0, 0, 0',
    'ProductVersion': '2, 0, 0, 0',
    'InternalName': 'vizora',
    'OriginalFilename': 'vizoracam.dll',
    'ProductName': 'Vizora',
}
# Beside vizora.dll, only system libraries: the runtime is linked in statically.
SYSTEM_DLLS = {'kernel32.dll', 'gdi32.dll', 'ole32.dll', 'oleaut32.dll', 'msvcrt.dll', 'user32.dll',
               'advapi32.dll'}
RT_MANIFEST = 24

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


def check_exports(pe):
    exports = getattr(pe, 'DIRECTORY_ENTRY_EXPORT', None)
    names = sorted(e.name.decode() for e in exports.symbols if e.name) if exports else []
    expect(names == EXPORTS, f'exports {names}')


def check_imports(pe):
    imported = {entry.dll.decode().lower(): entry for entry in getattr(pe, 'DIRECTORY_ENTRY_IMPORT', [])}
    vizora = imported.pop('vizora.dll', None)
    expect(vizora is not None, 'no import from vizora.dll')
    if vizora:
        names = [(i.name or b'').decode() for i in vizora.imports]
        expect(names == ['VZRK_LoadImageFromHBitmap'], f'vizora.dll imports {names} (by name only)')
    extra = set(imported) - SYSTEM_DLLS
    expect(not extra, f'unexpected DLL imports {sorted(extra)}')


def check_version(pe):
    found = {}
    for info in getattr(pe, 'FileInfo', []):
        for block in info:
            for table in getattr(block, 'StringTable', []):
                found.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, value in VERSION_STRINGS.items():
        expect(found.get(key) == value, f'version {key}: {found.get(key)!r}, expected {value!r}')
    if not hasattr(pe, 'VS_FIXEDFILEINFO'):
        expect(False, 'no version resource')
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    expect((fixed.FileVersionMS, fixed.FileVersionLS) == (0x20000, 0), 'fixed file version is not 2.0.0.0')
    expect((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x20000, 0), 'fixed product version is not 2.0.0.0')


def check_manifest(pe):
    resources = getattr(pe, 'DIRECTORY_ENTRY_RESOURCE', None)
    manifests = [entry for entry in resources.entries if entry.id == RT_MANIFEST] if resources else []
    if not manifests:
        expect(False, 'no manifest')
        return
    leaf = manifests[0].directory.entries[0].directory.entries[0].data.struct
    text = pe.get_data(leaf.OffsetToData, leaf.Size)
    levels = [e.get('level') for e in ElementTree.fromstring(text).iter()
              if e.tag.endswith('requestedExecutionLevel')]
    expect(levels == ['asInvoker'], f'execution levels {levels}')


def main():
    path, machine = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    wanted = {'i386': pefile.MACHINE_TYPE['IMAGE_FILE_MACHINE_I386'],
              'amd64': pefile.MACHINE_TYPE['IMAGE_FILE_MACHINE_AMD64']}[machine]
    expect(pe.FILE_HEADER.Machine == wanted, f'machine {pe.FILE_HEADER.Machine:#x}')
    expect(pe.is_dll(), 'not a DLL')
    check_exports(pe)
    check_imports(pe)
    check_version(pe)
    check_manifest(pe)
    for failure in failures:
        print('FAILED', failure)
    print(f'{len(failures)} failed' if failures else 'vizoracam.dll checked')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
