"""Reads the shipped binaries themselves and fails when one lacks a hardening property:

    hardening.py deb PACKAGE.deb    every ELF file the package installs
    hardening.py pe PROGRAM.exe...  the Windows program(s) the installer packs

ELF (the program, its GTK module, the page-process module): position-independent, full RELRO
(a GNU_RELRO segment and every symbol bound at start), a stack that is not executable, stack
canaries (__stack_chk_fail imported), fortified libc calls (no plain call of a function that
fortification always replaces: the printf family), and on x86-64 control-flow protection: the CET
property note, or, where the C library's start files carry none (Debian 12's glibc: the linker
then drops the note from every program, ours and the system's alike), an ENDBR64 at the start of
every function the file names for indirect calls (its exported functions, its constructors and
destructors), which is what -fcf-protection puts there.

PE: ASLR (dynamic base, with its relocations kept) at a high-entropy address, DEP (NX compatible),
and the stack protector's and fortified calls' failure handlers linked in (the release program
is stripped and links them statically: their messages are what remains of them).
"""

import os
import subprocess
import sys
import tempfile

from elftools.elf.constants import P_FLAGS
from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import NoteSection

DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
DF_1_PIE = 0x08000000
X86_FEATURE_IBT = 0x1
X86_FEATURE_SHSTK = 0x2

# At _FORTIFY_SOURCE 2 and above glibc sends these to their __*_chk forms whatever the compiler
# knows of the buffers (the format is checked too), so a plain import means no fortification.
# Others (memcpy, read, ...) stay plain where no size is known: their import proves nothing.
ALWAYS_FORTIFIED = {
    "printf", "fprintf", "vprintf", "vfprintf", "dprintf", "vdprintf", "sprintf", "vsprintf",
    "snprintf", "vsnprintf", "syslog", "vsyslog", "asprintf", "vasprintf", "obstack_printf",
}
ENDBR64 = b"\xf3\x0f\x1e\xfa"
R_X86_64_RELATIVE = 8

PE_DYNAMIC_BASE = 0x0040
PE_HIGH_ENTROPY_VA = 0x0020
PE_NX_COMPAT = 0x0100
PE_RELOCS_STRIPPED = 0x0001
STACK_PROTECTOR_MESSAGE = b"*** stack smashing detected ***"
FORTIFY_MESSAGE = b"*** buffer overflow detected ***"


# -- ELF ----------------------------------------------------------------------------------------

def dynamic_tags(elf):
    tags = {}
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            for tag in section.iter_tags():
                tags[tag.entry.d_tag] = tag.entry.d_val
    return tags


def imported_symbols(elf):
    table = elf.get_section_by_name(".dynsym")
    if table is None:
        return set()
    return {s.name for s in table.iter_symbols() if s.name and s["st_shndx"] == "SHN_UNDEF"}


def x86_features(elf):
    features = 0
    for section in elf.iter_sections():
        if not isinstance(section, NoteSection):
            continue
        for note in section.iter_notes():
            if note["n_type"] != "NT_GNU_PROPERTY_TYPE_0":
                continue
            for prop in note["n_desc"]:
                if prop.pr_type == "GNU_PROPERTY_X86_FEATURE_1_AND":
                    features |= prop.pr_data
    return features


def elf_problems(path):
    """The hardening properties that the ELF file at `path` lacks, as short texts."""
    problems = []
    with open(path, "rb") as f:
        elf = ELFFile(f)
        segments = {s.header.p_type: s for s in elf.iter_segments()}
        tags = dynamic_tags(elf)
        flags, flags_1 = tags.get("DT_FLAGS", 0), tags.get("DT_FLAGS_1", 0)
        executable = "PT_INTERP" in segments

        if elf.header.e_type != "ET_DYN" or (executable and not flags_1 & DF_1_PIE):
            problems.append("not position-independent (PIE)")
        if "PT_GNU_RELRO" not in segments:
            problems.append("no GNU_RELRO segment")
        if not ("DT_BIND_NOW" in tags or flags & DF_BIND_NOW or flags_1 & DF_1_NOW):
            problems.append("no BIND_NOW (partial RELRO only)")
        stack = segments.get("PT_GNU_STACK")
        if stack is None or stack.header.p_flags & P_FLAGS.PF_X:
            problems.append("executable stack")

        imported = imported_symbols(elf)
        if "__stack_chk_fail" not in imported:
            problems.append("no stack protector (__stack_chk_fail not imported)")
        plain = sorted(imported & ALWAYS_FORTIFIED)
        if plain:
            problems.append("not fortified: plain " + ", ".join(plain))

        if elf.header.e_machine == "EM_X86_64":
            problems += cet_problems(elf, f)
    return problems


def start_files_carry_cet():
    """Whether the C library's start file of position-independent programs has the CET note."""
    found = subprocess.run(["gcc", "-print-file-name=Scrt1.o"], capture_output=True, text=True)
    path = found.stdout.strip()
    if found.returncode != 0 or not os.path.isabs(path):
        return True  # cannot tell: ask for the note
    with open(path, "rb") as f:
        features = x86_features(ELFFile(f))
    return features & X86_FEATURE_IBT and features & X86_FEATURE_SHSTK


def indirect_call_targets(elf):
    """Addresses of the functions the file names for indirect calls: its exported functions and
    the entries of its constructor and destructor tables (filled by relative relocations)."""
    targets = set()
    table = elf.get_section_by_name(".dynsym")
    if table is not None:
        targets |= {s["st_value"] for s in table.iter_symbols()
                    if s["st_info"]["type"] == "STT_FUNC" and s["st_shndx"] != "SHN_UNDEF"
                    and s["st_value"]}
    arrays = [s for s in (elf.get_section_by_name(".init_array"),
                          elf.get_section_by_name(".fini_array")) if s is not None]
    for section in elf.iter_sections():
        if not isinstance(section, RelocationSection) or not section.is_RELA():
            continue
        for r in section.iter_relocations():
            if r["r_info_type"] == R_X86_64_RELATIVE and any(
                    a["sh_addr"] <= r["r_offset"] < a["sh_addr"] + a["sh_size"] for a in arrays):
                targets.add(r["r_addend"])
    return sorted(targets)


def cet_problems(elf, stream):
    features = x86_features(elf)
    if features & X86_FEATURE_IBT and features & X86_FEATURE_SHSTK:
        return []
    if start_files_carry_cet():
        return ["no CET property note (IBT and SHSTK)"]
    targets = indirect_call_targets(elf)
    unmarked = []
    for address in targets:
        stream.seek(next(elf.address_offsets(address)))
        if stream.read(4) != ENDBR64:
            unmarked.append(hex(address))
    if not targets:
        return ["no function to show its control-flow protection"]
    if unmarked:
        return ["not built with -fcf-protection: no ENDBR64 at " + ", ".join(unmarked[:4])]
    return []


def is_elf(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def check_deb(deb):
    with tempfile.TemporaryDirectory(prefix="kestrova-hardening-") as tree:
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        found = sorted(os.path.join(folder, name) for folder, _, names in os.walk(tree)
                       for name in names if is_elf(os.path.join(folder, name)))
        if not found:
            return ["the package holds no ELF file"]
        problems = []
        for path in found:
            shown = "/" + os.path.relpath(path, tree)
            print("checked " + shown)
            problems += [shown + ": " + p for p in elf_problems(path)]
        return problems


# -- PE -----------------------------------------------------------------------------------------

def pe_problems(path):
    import pefile  # only here: the Linux check needs no PE reader
    pe = pefile.PE(path, fast_load=True)
    problems = []
    dll = pe.OPTIONAL_HEADER.DllCharacteristics
    for bit, name in ((PE_DYNAMIC_BASE, "ASLR (DYNAMIC_BASE)"),
                      (PE_HIGH_ENTROPY_VA, "high-entropy ASLR (HIGH_ENTROPY_VA)"),
                      (PE_NX_COMPAT, "DEP (NX_COMPAT)")):
        if not dll & bit:
            problems.append("no " + name)
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY[
        "IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if pe.FILE_HEADER.Characteristics & PE_RELOCS_STRIPPED or relocations.Size == 0:
        problems.append("relocations stripped: the image cannot move, whatever its flags say")
    with open(path, "rb") as f:
        data = f.read()
    if STACK_PROTECTOR_MESSAGE not in data:
        problems.append("no stack protector (libssp's __stack_chk_fail is not linked)")
    if FORTIFY_MESSAGE not in data:
        problems.append("no fortified calls (libssp's __chk_fail is not linked)")
    return [path + ": " + p for p in problems]


def main(argv):
    if len(argv) < 3 or argv[1] not in ("deb", "pe"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "deb":
        problems = check_deb(argv[2])
    else:
        problems = [p for path in argv[2:] for p in pe_problems(path)]
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    if not problems:
        print("every binary has every property")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
