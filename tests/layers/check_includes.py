#!/usr/bin/env python3
"""The arrows between the folders, and between the groups inside the core, as
includes.

A header of the core includes only the standard library, POSIX, the compiler's
vector intrinsics and the core's own headers. Inside the core every file
belongs to one group of CORE_GROUPS, and its includes go to its own group or
to a group on a lower level: the front door on the engine, the engine on the
run's shared types, those on the line rules and the disk policy (which do not
include each other), everything on the base types. No files include each
other, even through others. Nothing in the dialog front end (ui/) or the
application shell (app/) includes a Qt header or the layer's Qt side
(qt_peer.h); the build enforces that as well (no Qt include path there), this
check names the line.

Usage: check_includes.py SOURCE_DIR. Prints one line per broken arrow and
exits with 1 if there is any."""

import pathlib
import re
import sys

CXX_HEADERS = """
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
complex concepts condition_variable coroutine deque exception execution
expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list
locale map memory memory_resource mutex new numbers numeric optional ostream
queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
source_location span spanstream sstream stack stacktrace stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype
""".split()

# The C library's headers and those of POSIX (the Base Definitions volume).
C_AND_POSIX_HEADERS = """
assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h
locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h
stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h
time.h uchar.h wchar.h wctype.h
aio.h arpa/inet.h cpio.h dirent.h dlfcn.h fcntl.h fmtmsg.h fnmatch.h ftw.h
glob.h grp.h iconv.h langinfo.h libgen.h monetary.h mqueue.h ndbm.h net/if.h
netdb.h netinet/in.h netinet/tcp.h nl_types.h poll.h pthread.h pwd.h regex.h
sched.h search.h semaphore.h spawn.h strings.h sys/ipc.h sys/mman.h sys/msg.h
sys/resource.h sys/select.h sys/sem.h sys/shm.h sys/socket.h sys/stat.h
sys/statvfs.h sys/time.h sys/times.h sys/types.h sys/uio.h sys/un.h
sys/utsname.h sys/wait.h syslog.h tar.h termios.h ulimit.h unistd.h utime.h
utmpx.h wordexp.h
""".split()

# The compiler's own vector intrinsics: no library behind them, and the hot
# loop of the conversion is inline in a header.
COMPILER_INTRINSICS = """
emmintrin.h immintrin.h pmmintrin.h smmintrin.h tmmintrin.h x86intrin.h xmmintrin.h
arm_neon.h
""".split()

ALLOWED_IN_CORE = set(CXX_HEADERS) | set(C_AND_POSIX_HEADERS) | set(COMPILER_INTRINSICS)

# The groups of the core, one row each: the group's name, its level (a file
# includes files of its own group or of a lower level only) and its files, by
# name without .h or .cpp. A file the core gains goes into the row of what it
# is; core/ itself stays one folder.
CORE_GROUPS = [
    ("the front door", 4, "convert_file"),
    ("the engine", 3, """
        convert_engine stream_converter line_loop chunk_reader block_reader
        block_writer line_store output_buffer worker_pool ordered_turns
        io_block_size
    """),
    ("the run's shared types", 2, "run_types"),
    ("the line rules", 1, """
        retime line_head line_head_types head_scanner retime_params rate_line
        code_page locale_code_page number_rules integer_rule
    """),
    ("the disk policy", 1, """
        destination disk_policy file_metadata signal_cleanup full_path
    """),
    ("the base types", 0, "byte_stream unique_fd fraction error_of"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|q\w+\.h|qt_peer\.h)$")


def includes(path):
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def core_group_of():
    group_of = {}
    for name, level, files in CORE_GROUPS:
        for stem in files.split():
            group_of[stem] = (name, level)
    return group_of


def check_core_groups(root, broken):
    """Every core file in a group, every include down or level, no cycle."""
    core = root / "core"
    group_of = core_group_of()
    sources = sorted(p for p in core.iterdir() if p.suffix in (".h", ".cpp"))
    for source in sources:
        if source.stem not in group_of:
            broken.append(f"{source.relative_to(root)}: in no group of the core; add it to "
                          f"the row of its group in CORE_GROUPS "
                          f"(tests/layers/check_includes.py)")
    present = {p.stem for p in sources}
    for stem in sorted(set(group_of) - present):
        broken.append(f"tests/layers/check_includes.py: CORE_GROUPS lists {stem}, which "
                      f"core/ does not have")
    headers = {p.name for p in sources if p.suffix == ".h"}
    graph = {}
    for source in sources:
        if source.stem not in group_of:
            continue
        group, level = group_of[source.stem]
        for number, kind, name in includes(source):
            target = pathlib.PurePath(name).stem
            if kind != '"' or name not in headers or target not in group_of:
                continue
            if source.suffix == ".h":
                graph.setdefault(source.name, []).append(name)
            target_group, target_level = group_of[target]
            if target_group != group and target_level >= level:
                broken.append(f"{source.relative_to(root)}:{number}: {name} is in {target_group}, "
                              f"which {group} may not include: includes go to the file's own "
                              f"group or to a lower level")
    broken.extend(f"core/{cycle[0]}: includes itself through "
                  f"{' -> '.join(cycle[1:])}" for cycle in cycles(graph))


def cycles(graph):
    """The include cycles among the headers, each as the path round it."""
    found = []
    state = {}  # absent: not seen; 1: on the current path; 2: done

    def visit(node, path):
        state[node] = 1
        for target in graph.get(node, []):
            if state.get(target) == 1:
                found.append(path[path.index(target):] + [target])
            elif target not in state:
                visit(target, path + [target])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def main(source_dir):
    root = pathlib.Path(source_dir)
    broken = []
    core = root / "core"
    own = {p.name for p in core.glob("*.h")}
    for header in sorted(core.glob("**/*.h")):
        for number, kind, name in includes(header):
            allowed = name in own if kind == '"' else name in ALLOWED_IN_CORE
            if not allowed:
                broken.append(f"{header.relative_to(root)}:{number}: a core header includes "
                              f"{name}: neither the standard library, POSIX, intrinsics nor the core")
    check_core_groups(root, broken)
    for folder in ("ui", "app"):
        for source in sorted((root / folder).glob("**/*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for number, _, name in includes(source):
                if QT_HEADER.match(name):
                    broken.append(f"{source.relative_to(root)}:{number}: {folder}/ includes "
                                  f"{name}; only the framework layer sees Qt")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
