#!/usr/bin/env python3
"""The arrows between the folders, as includes: a header of the core includes
only the standard library, POSIX, the compiler's vector intrinsics and the
core's own headers; nothing in the dialog front end (ui/) or the application
shell (app/) includes a Qt header or the layer's Qt side (qt_peer.h). The build enforces the second as well (no
Qt include path there); this check names the line.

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
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|q\w+\.h|qt_peer\.h)$")


def includes(path):
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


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
