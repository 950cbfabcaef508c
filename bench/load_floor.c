/* The floor of a key load: the least any program can spend sending the same
 * frames as `load`, one after another, each reply read in full, with the
 * same 30 ms pause after every reply but the last. No file to read, no
 * settings, nothing parsed: the frames come ready-made.
 *
 *   load_floor SOCKET FRAMES
 *
 * FRAMES holds the network frames back to back, each with its two length
 * bytes. Exit status 0 when every frame went out and a whole reply came back
 * for each, 1 otherwise (with the reason on standard error), 2 on a usage
 * error. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* The most FRAMES may hold, and the longest reply frame. */
enum { kFileMax = 1 << 20, kFrameMax = 2 + 65535 };

/* A failed system call. */
static int fail(const char* what) {
  fprintf(stderr, "load_floor: %s: %s\n", what, strerror(errno));
  return 1;
}

/* Anything else. */
static int bad(const char* what) {
  fprintf(stderr, "load_floor: %s\n", what);
  return 1;
}

/* Reads exactly n bytes; 0 on success, -1 on an error or the end (errno
 * then 0). */
static int readFull(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = 0;
    if (got <= 0) return -1;
    p += got;
    n -= (size_t)got;
  }
  return 0;
}

/* Reads one whole reply frame into `reply`; 0 on success. */
static int readReply(int fd, unsigned char* reply) {
  if (readFull(fd, reply, 2) != 0) return -1;
  return readFull(fd, reply + 2, (size_t)reply[0] << 8 | reply[1]);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: load_floor SOCKET FRAMES\n");
    return 2;
  }
  static unsigned char frames[kFileMax];
  static unsigned char reply[kFrameMax];
  int in = open(argv[2], O_RDONLY);
  if (in < 0) return fail(argv[2]);
  ssize_t size = read(in, frames, sizeof frames);
  if (size < 0) return fail(argv[2]);
  char more;
  if (size == 0 || read(in, &more, 1) != 0) {
    return bad("FRAMES: empty or over 1 MiB");
  }
  close(in);

  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {.sun_family = AF_UNIX};
  if (fd < 0) return fail("socket");
  if (strlen(argv[1]) >= sizeof addr.sun_path) {
    return bad("SOCKET: path too long");
  }
  strcpy(addr.sun_path, argv[1]);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
    return fail("connect");
  }

  /* The same timer slack as the tool's, so both sleep alike. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const struct timespec pause = {0, 30 * 1000 * 1000};
  size_t at = 0;
  while (at < (size_t)size) {
    if ((size_t)size - at < 2) return bad("FRAMES: a cut frame");
    size_t len = 2 + ((size_t)frames[at] << 8 | frames[at + 1]);
    if ((size_t)size - at < len) return bad("FRAMES: a cut frame");
    if (write(fd, frames + at, len) != (ssize_t)len) return fail("write");
    at += len;
    if (readReply(fd, reply) != 0) {
      return errno ? fail("read") : bad("read: the module hung up");
    }
    if (at < (size_t)size) nanosleep(&pause, NULL);
  }
  close(fd);
  return 0;
}
