"""Reads the resources back from the built Windows executable and compares
every field with what the program promises: a PE32+ x86-64 GUI program with
one icon group of five PNG images, the manifest and the version information.

    check_resources.py EXE VERSION_TEXT FIXED_VERSION
e.g. check_resources.py brikolt.exe 1.0.0 1.0.0.0

Prints one line per mismatch and exits 1 when there is any.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

EN_US = 1033
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICON_SIZES = [256, 64, 48, 32, 16]
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
SUPPORTED_OS = [WINDOWS_10]
# Functions that first came with Windows 10 (1607): an executable that imports
# one by name cannot even load on an older system, so its manifest may not
# name one as supported.
WINDOWS_10_IMPORTS = {
    "user32.dll": {"AdjustWindowRectExForDpi", "GetDpiForWindow", "GetSystemMetricsForDpi",
                   "SystemParametersInfoForDpi", "GetDpiForSystem", "SetThreadDpiAwarenessContext"},
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

problems = []


def expect(what, actual, wanted):
    if actual != wanted:
        problems.append(f"{what}: {actual!r}, expected {wanted!r}")


def resources(pe):
    """{(type, id): {language: bytes}} of every resource."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in rtype.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                found.setdefault((rtype.id, name.id), {})[lang.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def only_en_us(found, rtype, rid, what):
    langs = found.get((rtype, rid), {})
    expect(f"{what} languages", sorted(langs), [EN_US])
    return langs.get(EN_US)


def check_headers(pe):
    expect("optional header magic (PE32+)", hex(pe.OPTIONAL_HEADER.Magic), hex(0x20B))
    expect("machine (x86-64)", hex(pe.FILE_HEADER.Machine), hex(0x8664))
    expect("subsystem (Windows GUI)", pe.OPTIONAL_HEADER.Subsystem, 2)


def check_icons(found):
    types = sorted({t for t, _ in found})
    expect("icon group ids", sorted(i for t, i in found if t == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]), [1])
    expect("icon image ids", sorted(i for t, i in found if t == pefile.RESOURCE_TYPE["RT_ICON"]), [1, 2, 3, 4, 5])
    group = only_en_us(found, pefile.RESOURCE_TYPE["RT_GROUP_ICON"], 1, "icon group")
    if group is None:
        return types
    reserved, kind, count = struct.unpack_from("<HHH", group)
    expect("icon group header", (reserved, kind, count), (0, 1, len(ICON_SIZES)))
    for index, size in enumerate(ICON_SIZES):
        width, height, colours, _, planes, bits, length, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        written = 0 if size == 256 else size
        expect(f"icon entry {index + 1} size", (width, height), (written, written))
        expect(f"icon entry {index + 1} colours, planes, bits", (colours, planes, bits), (0, 1, 32))
        expect(f"icon entry {index + 1} image id", image_id, index + 1)
        image = only_en_us(found, pefile.RESOURCE_TYPE["RT_ICON"], image_id, f"icon image {image_id}")
        if image is None:
            continue
        expect(f"icon image {image_id} length", length, len(image))
        expect(f"icon image {image_id} stored as PNG", image[:8], PNG_SIGNATURE)
        png_width, png_height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
        expect(f"icon image {image_id} PNG size", (png_width, png_height), (size, size))
        expect(f"icon image {image_id} PNG 8-bit RGBA (32 bpp)", (depth, colour_type), (8, 6))
    return types


def check_manifest(found):
    expect("manifest ids", sorted(i for t, i in found if t == pefile.RESOURCE_TYPE["RT_MANIFEST"]), [1])
    text = only_en_us(found, pefile.RESOURCE_TYPE["RT_MANIFEST"], 1, "manifest")
    if text is None:
        return []
    root = ET.fromstring(text)
    expect("manifest root", root.tag, ASM_V1 + "assembly")
    expect("manifestVersion", root.get("manifestVersion"), "1.0")
    ids = [e.get("Id") for e in root.findall(f"{COMPAT}compatibility/{COMPAT}application/{COMPAT}supportedOS")]
    expect("supportedOS ids in order", ids, SUPPORTED_OS)
    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    expect("dpiAware", [e.text for e in root.findall(settings + WS2005 + "dpiAware")], ["true"])
    expect("dpiAwareness", [e.text for e in root.findall(settings + WS2016 + "dpiAwareness")], ["permonitorv2,system"])
    levels = root.findall(
        f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/{ASM_V3}requestedExecutionLevel")
    expect("requestedExecutionLevel", [dict(e.attrib) for e in levels], [{"level": "asInvoker", "uiAccess": "false"}])
    identities = root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
    expect("dependencies", [dict(e.attrib) for e in identities], [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}])
    return ids


def check_imports_against(pe, supported):
    """The systems the manifest names can load the executable: none older than
    Windows 10 while it imports a function of Windows 10."""
    newer = sorted(f"{entry.dll.decode().lower()}!{imported.name.decode()}"
                   for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                   for imported in entry.imports
                   if imported.name and imported.name.decode() in WINDOWS_10_IMPORTS.get(entry.dll.decode().lower(), ()))
    older = [i for i in supported if i != WINDOWS_10]
    if newer and older:
        problems.append(f"the manifest names systems older than Windows 10 ({', '.join(older)}) "
                        f"while the executable imports {', '.join(newer)}")


def check_version(pe, found, text, fixed):
    expect("version ids", sorted(i for t, i in found if t == pefile.RESOURCE_TYPE["RT_VERSION"]), [1])
    only_en_us(found, pefile.RESOURCE_TYPE["RT_VERSION"], 1, "version information")
    info = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in fixed.split(".")]
    ms, ls = (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]
    expect("file version", (info.FileVersionMS, info.FileVersionLS), (ms, ls))
    expect("product version", (info.ProductVersionMS, info.ProductVersionLS), (ms, ls))
    expect("file flags mask", hex(info.FileFlagsMask), "0x3f")
    expect("file flags", info.FileFlags, 0)
    expect("file OS", hex(info.FileOS), "0x40004")
    expect("file type", info.FileType, 1)
    expect("file subtype", info.FileSubtype, 0)
    expect("file date", (info.FileDateMS, info.FileDateLS), (0, 0))

    tables, translations = [], []
    for entry in pe.FileInfo[0]:
        key = entry.Key.decode()
        if key == "StringFileInfo":
            tables += [(t.LangID.decode().upper(), {k.decode(): v.decode() for k, v in t.entries.items()})
                       for t in entry.StringTable]
        elif key == "VarFileInfo":
            for var in entry.Var:
                translations += [(var.entry, var.ValueLength)]
    expect("string tables", tables, [("040904B0", {
        "FileDescription": "Brikolt \u2014 divuz ERO",
        "FileVersion": text,
        "LegalCopyright": tables[0][1].get("LegalCopyright") if tables else None,
        "ProductName": "Brikolt",
        "ProductVersion": text,
    })])
    if tables and "\u00a9" not in tables[0][1].get("LegalCopyright", ""):
        problems.append(f"LegalCopyright holds no copyright sign: {tables[0][1].get('LegalCopyright')!r}")
    # pefile shows the one language/code-page pair as text; 4 bytes hold just one.
    expect("translations", translations, [({b"Translation": "0x0409 0x04b0"}, 4)])


def main():
    exe, text, fixed = sys.argv[1:4]
    pe = pefile.PE(exe)
    found = resources(pe)
    check_headers(pe)
    types = check_icons(found)
    check_imports_against(pe, check_manifest(found))
    check_version(pe, found, text, fixed)
    expect("resource types", types, sorted(pefile.RESOURCE_TYPE[n] for n in
                                           ("RT_ICON", "RT_GROUP_ICON", "RT_VERSION", "RT_MANIFEST")))
    for problem in problems:
        print(problem)
    print(f"{exe}: {'resources as expected' if not problems else f'{len(problems)} problem(s)'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
