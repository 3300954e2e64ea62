// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the file system for the tests, loaded into a program with LD_PRELOAD: the
// calls that put data into files, sync them, close them or clone them fail, or write
// less than asked, as a full or broken disk makes them.
//
// VARNELLE_FAULTS holds rules, separated by ",", each "kind:n:effect" or
// "kind:n:effect:once":
//   kind    write  write, pwrite, pwrite64 and copy_file_range (into the file)
//           copy   copy_file_range alone
//           sync   fsync and fdatasync
//           close  close
//           clone  ioctl FICLONE
//   n       the rule strikes the n-th call of its kind (counted from 1) and every later
//           one, or with "once" that call alone
//   effect  ENOSPC, EIO, EXDEV or EOPNOTSUPP: the call fails with that error, and does
//           nothing; short: a call that writes writes half of what it was asked (none
//           of one byte), others fail with EIO
// Only calls on regular files and folders count, and where VARNELLE_FAULT_PATH is set,
// only those whose path starts with it. Each rule counts its own calls. Where
// VARNELLE_FAULT_LOG names a file, each call a rule strikes adds a line to it: the rule
// as written, " at ", the call's number.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

enum Kind { Write, Copy, Sync, Close, Clone };

struct Rule {
    char text[64];
    Kind kind;
    long from;
    int error; // 0: short
    bool once;
    std::atomic<long> calls{0};
};

constexpr int MaxRules = 8;
Rule rules[MaxRules];
int ruleCount = 0;
char pathPrefix[4096];
int logFd = -1;

bool parseKind(const char* word, size_t length, Kind* kind)
{
    static const struct {
        const char* name;
        Kind kind;
    } kinds[] = {
        {"write", Write}, {"copy", Copy}, {"sync", Sync}, {"close", Close}, {"clone", Clone}};
    for (const auto& known : kinds)
        if (std::strlen(known.name) == length && std::strncmp(word, known.name, length) == 0) {
            *kind = known.kind;
            return true;
        }
    return false;
}

bool parseEffect(const char* word, size_t length, int* error)
{
    static const struct {
        const char* name;
        int error;
    } effects[] = {{"ENOSPC", ENOSPC},
                   {"EIO", EIO},
                   {"EXDEV", EXDEV},
                   {"EOPNOTSUPP", EOPNOTSUPP},
                   {"short", 0}};
    for (const auto& known : effects)
        if (std::strlen(known.name) == length && std::strncmp(word, known.name, length) == 0) {
            *error = known.error;
            return true;
        }
    return false;
}

// Reads the rules once, when the library is loaded; a rule it cannot read ends the
// program, so that a mistyped test fails instead of running without its fault.
__attribute__((constructor)) void readRules()
{
    if (const char* prefix = std::getenv("VARNELLE_FAULT_PATH"))
        std::snprintf(pathPrefix, sizeof pathPrefix, "%s", prefix);
    if (const char* log = std::getenv("VARNELLE_FAULT_LOG"))
        logFd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char* text = std::getenv("VARNELLE_FAULTS");
    while (text && *text && ruleCount < MaxRules) {
        const char* end = std::strchr(text, ',');
        const size_t length = end ? size_t(end - text) : std::strlen(text);
        char rule[128];
        std::snprintf(rule, sizeof rule, "%.*s", int(length), text);
        char* parts[4] = {};
        int count = 0;
        for (char* part = std::strtok(rule, ":"); part && count < 4;
             part = std::strtok(nullptr, ":"))
            parts[count++] = part;
        Rule& made = rules[ruleCount];
        std::snprintf(made.text, sizeof made.text, "%.*s", int(length), text);
        if (count < 3 || !parseKind(parts[0], std::strlen(parts[0]), &made.kind) ||
            (made.from = std::atol(parts[1])) < 1 ||
            !parseEffect(parts[2], std::strlen(parts[2]), &made.error) ||
            (count == 4 && std::strcmp(parts[3], "once") != 0)) {
            std::fprintf(stderr, "VARNELLE_FAULTS: cannot read the rule \"%.*s\"\n", int(length),
                         text);
            std::_Exit(99);
        }
        made.once = count == 4;
        ++ruleCount;
        text = end ? end + 1 : nullptr;
    }
}

// Whether calls on fd count: a regular file or a folder, below the path prefix.
bool counted(int fd)
{
    struct stat st {
    };
    if (ruleCount == 0 || fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;
    if (pathPrefix[0] == '\0')
        return true;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return false;
    path[n] = '\0';
    return std::strncmp(path, pathPrefix, std::strlen(pathPrefix)) == 0;
}

// Adds the line of a call rule strikes to the log.
void note(const Rule& rule, long call)
{
    if (logFd < 0)
        return;
    static const auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s at %ld\n", rule.text, call);
    if (length > 0)
        realWrite(logFd, line, size_t(length));
}

// The rule that strikes this call of kind on fd, counting it; null for none.
const Rule* strike(Kind kind, int fd)
{
    const Rule* struck = nullptr;
    if (!counted(fd))
        return nullptr;
    for (int i = 0; i < ruleCount; ++i) {
        Rule& rule = rules[i];
        const bool matches =
            rule.kind == kind || (rule.kind == Write && kind == Copy); // a copy writes too
        if (!matches)
            continue;
        const long call = ++rule.calls;
        if (!struck && (rule.once ? call == rule.from : call >= rule.from)) {
            struck = &rule;
            note(rule, call);
        }
    }
    return struck;
}

// The number of bytes a call that writes may write under rule.
size_t allowed(const Rule& rule, size_t asked)
{
    return rule.error == 0 ? asked / 2 : 0;
}

int failWith(const Rule& rule)
{
    errno = rule.error != 0 ? rule.error : EIO;
    return -1;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (const Rule* rule = strike(Write, fd)) {
        if (rule->error != 0)
            return failWith(*rule);
        count = allowed(*rule, count);
    }
    return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const Rule* rule = strike(Write, fd)) {
        if (rule->error != 0)
            return failWith(*rule);
        count = allowed(*rule, count);
    }
    return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (const Rule* rule = strike(Write, fd)) {
        if (rule->error != 0)
            return failWith(*rule);
        count = allowed(*rule, count);
    }
    return real(fd, buffer, count, offset);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags)
{
    static const auto real =
        next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    if (const Rule* rule = strike(Copy, out)) {
        if (rule->error != 0)
            return failWith(*rule);
        length = allowed(*rule, length);
        if (length == 0)
            return 0;
    }
    return real(in, inOffset, out, outOffset, length, flags);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (const Rule* rule = strike(Sync, fd))
        return failWith(*rule);
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (const Rule* rule = strike(Sync, fd))
        return failWith(*rule);
    return real(fd);
}

// The descriptor is closed all the same, as the system does when close reports an error.
int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    const Rule* rule = strike(Close, fd);
    const int result = real(fd);
    return rule ? failWith(*rule) : result;
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    static const auto real = next<int (*)(int, unsigned long, void*)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == FICLONE)
        if (const Rule* rule = strike(Clone, fd))
            return failWith(*rule);
    return real(fd, request, argument);
}

} // extern "C"
