/* A preloaded library that fails one chosen file-system call.
 *
 * Only calls on the files of one directory count: the art, the procedure,
 * the hidden temporary beside it and the directory itself (its fsync). Every
 * counted call is numbered from 1 and logged; the call numbered
 * SCRIVLET_FAULT_AT (and with SCRIVLET_FAULT_MODE=from every later one too,
 * as a disk that has died or filled up) is not made and fails with
 * SCRIVLET_FAULT_ERRNO, except close, which closes the descriptor and then
 * fails, as Linux does. With SCRIVLET_FAULT_MODE=short nothing fails: that
 * call, when it is a read or write, moves only half the bytes asked for, as
 * a read or write may. With SCRIVLET_FAULT_MODE=signal nothing fails either:
 * the process sends itself SCRIVLET_FAULT_SIGNAL (a number) just before that
 * call is made, as a signal from outside could arrive then. Every other call
 * passes straight through.
 *
 *   SCRIVLET_FAULT_DIR    the directory, absolute and without links
 *   SCRIVLET_FAULT_AT     the number of the call to fail; 0 fails none
 *   SCRIVLET_FAULT_MODE   once (the default), from, short or signal
 *   SCRIVLET_FAULT_SIGNAL the signal number, with SCRIVLET_FAULT_MODE=signal
 *   SCRIVLET_FAULT_ERRNO  EIO or ENOSPC (or a number)
 *   SCRIVLET_FAULT_TMPFILE  refuse: every open of a file without a name
 *                         (O_TMPFILE) fails with EOPNOTSUPP, as on a file
 *                         system that makes none; nolink: every link of
 *                         such a file through /proc/self/fd fails with
 *                         ENOENT, as without /proc (both counted and logged)
 *   SCRIVLET_FAULT_LOG    where the log goes: one line per counted call,
 *                         "NUMBER CALL KIND NAME RESULT" with KIND r (a
 *                         descriptor open for reading), w (for writing),
 *                         d (a directory) or p (a call by name) and RESULT
 *                         "ok", "err=ERRNO", "FAIL=ERRNO" for a failed one or
 *                         "SHORT" for a shortened one.
 *
 * A file opened without a name in the directory is named "unnamed-N" (N
 * counting from 1) in the log; its link through /proc/self/fd/FD is logged
 * as "unnamed-N>NAME".
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_TRACKED_FD 4096

struct tracked {
  char kind; /* 0 when the descriptor is not one of ours */
  char name[NAME_MAX + 1];
};

static struct tracked fds[MAX_TRACKED_FD];
static char directory[PATH_MAX];
static size_t directory_length;
static long fail_at;
static int fail_onwards;
static int shorten;
static int send_signal; /* 0, or the signal sent at call fail_at */
static int fail_errno = EIO;
static int log_fd = -1;
static int refuse_unnamed;
static int unnamed_unlinkable;
static long unnamed_files;
static long calls;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t once = PTHREAD_ONCE_INIT;

/* The real functions, found once. */
#define REAL(name) static __typeof__(name) *real_##name
REAL(open);
REAL(openat);
REAL(read);
REAL(pread);
REAL(readv);
REAL(write);
REAL(pwrite);
REAL(writev);
REAL(fsync);
REAL(fdatasync);
REAL(sync_file_range);
REAL(syncfs);
REAL(close);
REAL(rename);
REAL(renameat);
REAL(renameat2);
REAL(unlink);
REAL(unlinkat);
REAL(link);
REAL(linkat);
REAL(fchmod);
REAL(fchown);
REAL(ftruncate);
REAL(fallocate);
REAL(lseek);
REAL(fstat);
REAL(stat);
REAL(lstat);
REAL(fstatat);
REAL(faccessat);
REAL(access);
REAL(readlink);
REAL(fcntl);
REAL(dup2);
REAL(dup3);

static void *next(const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    static const char text[] = "fault shim: a libc function is missing\n";
    (void)!write(2, text, sizeof text - 1);
    abort();
  }
  return function;
}

static int errno_by_name(const char *text) {
  if (text == NULL || *text == '\0') return EIO;
  if (strcmp(text, "EIO") == 0) return EIO;
  if (strcmp(text, "ENOSPC") == 0) return ENOSPC;
  if (strcmp(text, "EDQUOT") == 0) return EDQUOT;
  if (strcmp(text, "EROFS") == 0) return EROFS;
  if (strcmp(text, "EACCES") == 0) return EACCES;
  if (strcmp(text, "EINTR") == 0) return EINTR;
  return atoi(text) > 0 ? atoi(text) : EIO;
}

static void setup(void) {
#define FIND(name) *(void **)(&real_##name) = next(#name) /* the POSIX way round ISO C */
  FIND(open);
  FIND(openat);
  FIND(read);
  FIND(pread);
  FIND(readv);
  FIND(write);
  FIND(pwrite);
  FIND(writev);
  FIND(fsync);
  FIND(fdatasync);
  FIND(sync_file_range);
  FIND(syncfs);
  FIND(close);
  FIND(rename);
  FIND(renameat);
  FIND(renameat2);
  FIND(unlink);
  FIND(unlinkat);
  FIND(link);
  FIND(linkat);
  FIND(fchmod);
  FIND(fchown);
  FIND(ftruncate);
  FIND(fallocate);
  FIND(lseek);
  FIND(fstat);
  FIND(stat);
  FIND(lstat);
  FIND(fstatat);
  FIND(faccessat);
  FIND(access);
  FIND(readlink);
  FIND(fcntl);
  FIND(dup2);
  FIND(dup3);
#undef FIND
  const char *dir = getenv("SCRIVLET_FAULT_DIR");
  if (dir != NULL && dir[0] == '/' && strlen(dir) < sizeof directory) {
    strcpy(directory, dir);
    directory_length = strlen(directory);
    while (directory_length > 1 && directory[directory_length - 1] == '/') directory[--directory_length] = '\0';
  }
  const char *at = getenv("SCRIVLET_FAULT_AT");
  fail_at = at != NULL ? atol(at) : 0;
  const char *mode = getenv("SCRIVLET_FAULT_MODE");
  fail_onwards = mode != NULL && strcmp(mode, "from") == 0;
  shorten = mode != NULL && strcmp(mode, "short") == 0;
  const char *signal_name = getenv("SCRIVLET_FAULT_SIGNAL");
  if (mode != NULL && strcmp(mode, "signal") == 0 && signal_name != NULL) send_signal = atoi(signal_name);
  fail_errno = errno_by_name(getenv("SCRIVLET_FAULT_ERRNO"));
  const char *unnamed = getenv("SCRIVLET_FAULT_TMPFILE");
  refuse_unnamed = unnamed != NULL && strcmp(unnamed, "refuse") == 0;
  unnamed_unlinkable = unnamed != NULL && strcmp(unnamed, "nolink") == 0;
  const char *log = getenv("SCRIVLET_FAULT_LOG");
  if (log != NULL && *log != '\0') {
    log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

static void init(void) {
  const int saved = errno;
  pthread_once(&once, setup);
  errno = saved;
}

/* ------------------------------------------------------------ names */

/* `path` made absolute against `base` and cleaned of ".", ".." and double
 * slashes, by its letters alone (links are not followed). */
static int absolute(const char *base, const char *path, char *out, size_t size) {
  char joined[2 * PATH_MAX + 2];
  if (path[0] == '/') {
    if (strlen(path) >= sizeof joined) return 0;
    strcpy(joined, path);
  } else {
    if ((size_t)snprintf(joined, sizeof joined, "%s/%s", base, path) >= sizeof joined) return 0;
  }
  size_t used = 0;
  char *rest = joined;
  while (*rest != '\0') {
    while (*rest == '/') ++rest;
    if (*rest == '\0') break;
    char *end = strchr(rest, '/');
    size_t length = end != NULL ? (size_t)(end - rest) : strlen(rest);
    if (length == 1 && rest[0] == '.') {
    } else if (length == 2 && rest[0] == '.' && rest[1] == '.') {
      while (used > 0 && out[used - 1] != '/') --used;
      if (used > 0) --used;
    } else {
      if (used + 1 + length + 1 > size) return 0;
      out[used++] = '/';
      memcpy(out + used, rest, length);
      used += length;
    }
    rest += length;
  }
  if (used == 0) out[used++] = '/';
  out[used] = '\0';
  return 1;
}

/* The base directory a name given with `dir_fd` is relative to. */
static int base_of(int dir_fd, char *out, size_t size) {
  if (dir_fd == AT_FDCWD) return getcwd(out, size) != NULL;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
  ssize_t length = real_readlink(link, out, size - 1);
  if (length <= 0) return 0;
  out[length] = '\0';
  return 1;
}

/* Whether the file named is ours: the directory itself ("." kept as its
 * name) or a file directly in it (its name kept). */
static int ours(int dir_fd, const char *path, char *name) {
  if (directory_length == 0 || path == NULL) return 0;
  const int saved = errno;
  char base[PATH_MAX];
  char full[PATH_MAX];
  int found = 0;
  if ((path[0] == '/' || base_of(dir_fd, base, sizeof base)) && absolute(base, path, full, sizeof full)) {
    if (strcmp(full, directory) == 0) {
      strcpy(name, ".");
      found = 1;
    } else if (strncmp(full, directory, directory_length) == 0 && full[directory_length] == '/' &&
               strchr(full + directory_length + 1, '/') == NULL) {
      snprintf(name, NAME_MAX + 1, "%s", full + directory_length + 1);
      found = 1;
    }
  }
  errno = saved;
  return found;
}

static int fd_ours(int fd) { return fd >= 0 && fd < MAX_TRACKED_FD && fds[fd].kind != 0; }

static int is_unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

static void track(int fd, int flags, const char *name) {
  if (fd < 0 || fd >= MAX_TRACKED_FD) return;
  if (is_unnamed(flags)) {
    fds[fd].kind = 'w';
  } else if (flags & O_DIRECTORY) {
    fds[fd].kind = 'd';
  } else {
    fds[fd].kind = (flags & O_ACCMODE) == O_RDONLY ? 'r' : 'w';
  }
  snprintf(fds[fd].name, sizeof fds[fd].name, "%s", name);
}

static void untrack(int fd) {
  if (fd >= 0 && fd < MAX_TRACKED_FD) fds[fd].kind = 0;
}

/* ------------------------------------------------------------ counting */

/* Numbers the call; true when it is to fail. In the signal mode the chosen
 * call is never failed: the signal goes out before it is made. */
static int count(long *number) {
  pthread_mutex_lock(&lock);
  *number = ++calls;
  pthread_mutex_unlock(&lock);
  if (send_signal > 0) {
    if (*number == fail_at) kill(getpid(), send_signal);
    return 0;
  }
  return fail_at > 0 && !shorten && (*number == fail_at || (fail_onwards && *number > fail_at));
}

/* One line of the log; `word` (FAIL, SHORT) marks a call the shim changed. */
static void record_as(long number, const char *call, char kind, const char *name, const char *word, int result_errno) {
  if (log_fd < 0) return;
  char line[3 * NAME_MAX + 128];
  const char *result = word != NULL ? word : result_errno != 0 ? "err" : "ok";
  int length;
  if (result_errno != 0) {
    length = snprintf(line, sizeof line, "%ld %s %c %s %s=%d\n", number, call, kind, name, result, result_errno);
  } else {
    length = snprintf(line, sizeof line, "%ld %s %c %s %s\n", number, call, kind, name, result);
  }
  if (length > 0 && (size_t)length < sizeof line) (void)!real_write(log_fd, line, (size_t)length);
}

static void record(long number, const char *call, char kind, const char *name, int failed, int result_errno) {
  record_as(number, call, kind, name, failed ? "FAIL" : NULL, result_errno);
}

/* The pattern of every counted call: the call is made unless it is the one
 * to fail; its outcome is logged; errno is the call's own. */
#define COUNTED(type, call, kind, name, make)           \
  do {                                                  \
    long number_;                                       \
    type result_;                                       \
    int errno_;                                         \
    const int failed_ = count(&number_);                \
    if (failed_) {                                      \
      result_ = (type)-1;                               \
      errno_ = fail_errno;                              \
    } else {                                            \
      result_ = (make);                                 \
      errno_ = result_ == (type)-1 ? errno : 0;         \
    }                                                   \
    record(number_, call, kind, name, failed_, errno_); \
    errno = errno_;                                     \
    return result_;                                     \
  } while (0)

/* ------------------------------------------------------------ by name */

static int open_common(const char *call, int dir_fd, const char *path, int flags, mode_t mode) {
  char name[NAME_MAX + 1];
  if (!ours(dir_fd, path, name)) return real_openat(dir_fd, path, flags, mode);
  if (is_unnamed(flags)) {
    pthread_mutex_lock(&lock);
    const long n = ++unnamed_files;
    pthread_mutex_unlock(&lock);
    snprintf(name, sizeof name, "unnamed-%ld", n);
  }
  long number;
  const int failed = count(&number);
  int fd = -1;
  int error = fail_errno;
  if (!failed && is_unnamed(flags) && refuse_unnamed) {
    error = EOPNOTSUPP;
  } else if (!failed) {
    fd = real_openat(dir_fd, path, flags, mode);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) track(fd, flags, name);
  }
  record(number, call, 'p', name, failed, error);
  errno = error;
  return fd;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

EXPORT int open(const char *path, int flags, ...) {
  init();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_common("open", AT_FDCWD, path, flags, mode);
}

EXPORT int openat(int dir_fd, const char *path, int flags, ...) {
  init();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_common("openat", dir_fd, path, flags, mode);
}

/* The checked forms a fortified build calls for an open without a mode. */
EXPORT int __open_2(const char *path, int flags) {
  init();
  return open_common("open", AT_FDCWD, path, flags, 0);
}
EXPORT int __openat_2(int dir_fd, const char *path, int flags) {
  init();
  return open_common("openat", dir_fd, path, flags, 0);
}

/* The large-file names are the same calls on a 64-bit system. */
EXPORT int open64(const char *path, int flags, ...) __attribute__((alias("open")));
EXPORT int openat64(int dir_fd, const char *path, int flags, ...) __attribute__((alias("openat")));
EXPORT int __open64_2(const char *path, int flags) __attribute__((alias("__open_2")));
EXPORT int __openat64_2(int dir_fd, const char *path, int flags) __attribute__((alias("__openat_2")));

EXPORT int creat(const char *path, mode_t mode) {
  init();
  return open_common("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
EXPORT int creat64(const char *path, mode_t mode) { return creat(path, mode); }

/* A call by name: counted when the name is one of ours. */
#define BY_NAME(type, call, dir_fd, path, make)    \
  do {                                             \
    init();                                        \
    char name_[NAME_MAX + 1];                      \
    if (!ours(dir_fd, path, name_)) return (make); \
    COUNTED(type, call, 'p', name_, make);         \
  } while (0)

static int rename_common(const char *call, int from_dir, const char *from, int to_dir, const char *to, unsigned flags,
                         int with_flags) {
  char from_name[NAME_MAX + 1];
  char to_name[NAME_MAX + 1];
  const int counted = ours(from_dir, from, from_name) | ours(to_dir, to, to_name);
  if (!counted) {
    return with_flags ? real_renameat2(from_dir, from, to_dir, to, flags) : real_renameat(from_dir, from, to_dir, to);
  }
  if (!ours(from_dir, from, from_name)) strcpy(from_name, "(outside)");
  if (!ours(to_dir, to, to_name)) strcpy(to_name, "(outside)");
  char both[2 * NAME_MAX + 4];
  snprintf(both, sizeof both, "%s>%s", from_name, to_name);
  COUNTED(int, call, 'p', both,
          with_flags ? real_renameat2(from_dir, from, to_dir, to, flags) : real_renameat(from_dir, from, to_dir, to));
}

EXPORT int rename(const char *from, const char *to) {
  init();
  return rename_common("rename", AT_FDCWD, from, AT_FDCWD, to, 0, 0);
}
EXPORT int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  init();
  return rename_common("renameat", from_dir, from, to_dir, to, 0, 0);
}
EXPORT int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  init();
  return rename_common("renameat2", from_dir, from, to_dir, to, flags, 1);
}

/* The descriptor named by "/proc/self/fd/FD" when it is one of ours, else -1. */
static int unnamed_source(const char *from) {
  static const char prefix[] = "/proc/self/fd/";
  if (from == NULL || strncmp(from, prefix, sizeof prefix - 1) != 0) return -1;
  char *end;
  const long fd = strtol(from + sizeof prefix - 1, &end, 10);
  if (*end != '\0' || fd < 0 || fd >= MAX_TRACKED_FD || !fd_ours((int)fd)) return -1;
  return (int)fd;
}

/* A link of an unnamed file, refused as without /proc in the nolink mode. */
static int make_link(int from_dir, const char *from, int to_dir, const char *to, int flags, int unnamed) {
  if (unnamed && unnamed_unlinkable) {
    errno = ENOENT;
    return -1;
  }
  return real_linkat(from_dir, from, to_dir, to, flags);
}

static int link_common(const char *call, int from_dir, const char *from, int to_dir, const char *to, int flags) {
  char from_name[NAME_MAX + 1];
  char to_name[NAME_MAX + 1];
  const int source = unnamed_source(from);
  int counted = 1;
  if (source >= 0) {
    snprintf(from_name, sizeof from_name, "%s", fds[source].name);
  } else if (!ours(from_dir, from, from_name)) {
    strcpy(from_name, "(outside)");
    counted = 0;
  }
  if (!ours(to_dir, to, to_name)) {
    strcpy(to_name, "(outside)");
  } else {
    counted = 1;
  }
  if (!counted) return real_linkat(from_dir, from, to_dir, to, flags);
  char both[2 * NAME_MAX + 4];
  snprintf(both, sizeof both, "%s>%s", from_name, to_name);
  COUNTED(int, call, 'p', both, make_link(from_dir, from, to_dir, to, flags, source >= 0));
}

EXPORT int link(const char *from, const char *to) {
  init();
  return link_common("link", AT_FDCWD, from, AT_FDCWD, to, 0);
}
EXPORT int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
  init();
  return link_common("linkat", from_dir, from, to_dir, to, flags);
}

EXPORT int unlink(const char *path) { BY_NAME(int, "unlink", AT_FDCWD, path, real_unlink(path)); }
EXPORT int unlinkat(int dir_fd, const char *path, int flags) {
  BY_NAME(int, "unlinkat", dir_fd, path, real_unlinkat(dir_fd, path, flags));
}

EXPORT int stat(const char *path, struct stat *info) { BY_NAME(int, "stat", AT_FDCWD, path, real_stat(path, info)); }
EXPORT int stat64(const char *path, struct stat64 *info) { return stat(path, (struct stat *)info); }

EXPORT int lstat(const char *path, struct stat *info) { BY_NAME(int, "lstat", AT_FDCWD, path, real_lstat(path, info)); }
EXPORT int lstat64(const char *path, struct stat64 *info) { return lstat(path, (struct stat *)info); }

EXPORT int fstatat(int dir_fd, const char *path, struct stat *info, int flags) {
  init();
  char name[NAME_MAX + 1];
  if ((flags & AT_EMPTY_PATH) && path[0] == '\0') {
    if (!fd_ours(dir_fd)) return real_fstatat(dir_fd, path, info, flags);
    COUNTED(int, "fstatat", fds[dir_fd].kind, fds[dir_fd].name, real_fstatat(dir_fd, path, info, flags));
  }
  if (!ours(dir_fd, path, name)) return real_fstatat(dir_fd, path, info, flags);
  COUNTED(int, "fstatat", 'p', name, real_fstatat(dir_fd, path, info, flags));
}
EXPORT int fstatat64(int dir_fd, const char *path, struct stat64 *info, int flags) {
  return fstatat(dir_fd, path, (struct stat *)info, flags);
}

EXPORT int faccessat(int dir_fd, const char *path, int how, int flags) {
  BY_NAME(int, "faccessat", dir_fd, path, real_faccessat(dir_fd, path, how, flags));
}
EXPORT int access(const char *path, int how) { BY_NAME(int, "access", AT_FDCWD, path, real_access(path, how)); }

EXPORT ssize_t readlink(const char *path, char *buffer, size_t size) {
  BY_NAME(ssize_t, "readlink", AT_FDCWD, path, real_readlink(path, buffer, size));
}

/* ------------------------------------------------------------ by descriptor */

#define BY_FD(type, call, fd, make)                        \
  do {                                                     \
    init();                                                \
    if (!fd_ours(fd)) return (make);                       \
    COUNTED(type, call, fds[fd].kind, fds[fd].name, make); \
  } while (0)

/* A read or write, where `make` moves `size_` bytes; in the short mode
 * the chosen call moves half of them. */
#define TRANSFER(call, fd, size, make)                                                   \
  do {                                                                                   \
    init();                                                                              \
    size_t size_ = (size);                                                               \
    if (!fd_ours(fd)) return (make);                                                     \
    if (!shorten) COUNTED(ssize_t, call, fds[fd].kind, fds[fd].name, make);              \
    long number_;                                                                        \
    count(&number_);                                                                     \
    const int cut_ = number_ == fail_at && size_ > 1;                                    \
    if (cut_) size_ /= 2;                                                                \
    const ssize_t result_ = (make);                                                      \
    const int errno_ = result_ < 0 ? errno : 0;                                          \
    record_as(number_, call, fds[fd].kind, fds[fd].name, cut_ ? "SHORT" : NULL, errno_); \
    errno = errno_;                                                                      \
    return result_;                                                                      \
  } while (0)

EXPORT ssize_t read(int fd, void *buffer, size_t size) { TRANSFER("read", fd, size, real_read(fd, buffer, size_)); }
EXPORT ssize_t __read_chk(int fd, void *buffer, size_t size, size_t room) {
  (void)room;
  return read(fd, buffer, size);
}
EXPORT ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  TRANSFER("pread", fd, size, real_pread(fd, buffer, size_, offset));
}
EXPORT ssize_t pread64(int fd, void *buffer, size_t size, off64_t offset) {
  return pread(fd, buffer, size, (off_t)offset);
}
EXPORT ssize_t readv(int fd, const struct iovec *parts, int count_) {
  BY_FD(ssize_t, "readv", fd, real_readv(fd, parts, count_));
}
EXPORT ssize_t write(int fd, const void *buffer, size_t size) {
  TRANSFER("write", fd, size, real_write(fd, buffer, size_));
}
EXPORT ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset) {
  TRANSFER("pwrite", fd, size, real_pwrite(fd, buffer, size_, offset));
}
EXPORT ssize_t pwrite64(int fd, const void *buffer, size_t size, off64_t offset) {
  return pwrite(fd, buffer, size, (off_t)offset);
}
EXPORT ssize_t writev(int fd, const struct iovec *parts, int count_) {
  BY_FD(ssize_t, "writev", fd, real_writev(fd, parts, count_));
}
EXPORT int fsync(int fd) { BY_FD(int, "fsync", fd, real_fsync(fd)); }
EXPORT int fdatasync(int fd) { BY_FD(int, "fdatasync", fd, real_fdatasync(fd)); }
/* The sync of a whole file system, asked for through one of our files. */
EXPORT int syncfs(int fd) { BY_FD(int, "syncfs", fd, real_syncfs(fd)); }
EXPORT int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags) {
  BY_FD(int, "sync_file_range", fd, real_sync_file_range(fd, offset, size, flags));
}
EXPORT int fchmod(int fd, mode_t mode) { BY_FD(int, "fchmod", fd, real_fchmod(fd, mode)); }
EXPORT int fchown(int fd, uid_t owner, gid_t group) { BY_FD(int, "fchown", fd, real_fchown(fd, owner, group)); }
EXPORT int ftruncate(int fd, off_t size) { BY_FD(int, "ftruncate", fd, real_ftruncate(fd, size)); }
EXPORT int ftruncate64(int fd, off64_t size) { return ftruncate(fd, (off_t)size); }
EXPORT int fallocate(int fd, int how, off_t offset, off_t size) {
  BY_FD(int, "fallocate", fd, real_fallocate(fd, how, offset, size));
}
EXPORT int fallocate64(int fd, int how, off64_t offset, off64_t size) {
  return fallocate(fd, how, (off_t)offset, (off_t)size);
}
EXPORT off_t lseek(int fd, off_t offset, int whence) { BY_FD(off_t, "lseek", fd, real_lseek(fd, offset, whence)); }
EXPORT off64_t lseek64(int fd, off64_t offset, int whence) { return (off64_t)lseek(fd, (off_t)offset, whence); }
EXPORT int fstat(int fd, struct stat *info) { BY_FD(int, "fstat", fd, real_fstat(fd, info)); }
EXPORT int fstat64(int fd, struct stat64 *info) { return fstat(fd, (struct stat *)info); }

EXPORT int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  BY_FD(int, "fcntl", fd, real_fcntl(fd, command, argument));
}
EXPORT int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  return fcntl(fd, command, argument);
}

/* Linux closes the descriptor even when close reports an error. */
EXPORT int close(int fd) {
  init();
  if (!fd_ours(fd)) return real_close(fd);
  long number;
  const int failed = count(&number);
  const char kind = fds[fd].kind;
  char name[NAME_MAX + 1];
  strcpy(name, fds[fd].name);
  untrack(fd);
  const int result = real_close(fd);
  const int error = failed ? fail_errno : result != 0 ? errno : 0;
  record(number, "close", kind, name, failed, error);
  errno = error;
  return failed ? -1 : result;
}

/* A descriptor reused by dup2 is no longer the file it was. */
EXPORT int dup2(int from, int to) {
  init();
  const int result = real_dup2(from, to);
  if (result >= 0 && from != to) {
    untrack(to);
    if (fd_ours(from)) fds[to] = fds[from];
  }
  return result;
}
EXPORT int dup3(int from, int to, int flags) {
  init();
  const int result = real_dup3(from, to, flags);
  if (result >= 0) {
    untrack(to);
    if (fd_ours(from)) fds[to] = fds[from];
  }
  return result;
}
