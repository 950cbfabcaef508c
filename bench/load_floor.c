/* The floor of a key load: the least any program can spend sending the same
 * frames as `load`, one after another, each reply read in full, with the
 * same 30 ms pause after every reply but the last. No file to read, no
 * settings, nothing parsed: the frames come ready-made.
 *
 *   load_floor SOCKET FRAMES
 *
 * FRAMES holds the network frames back to back, each with its two length
 * bytes. Exit status 0 when every frame went out and a whole reply came back
 * for each, 1 otherwise (with the reason on standard error). */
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

enum { kMaxFrames = 1 << 20, kMaxFrame = 2 + 65535 };

static int fail(const char* what) {
  fprintf(stderr, "load_floor: %s: %s\n", what, errno ? strerror(errno) : "short");
  return 1;
}

/* Reads exactly n bytes; 0 on success. */
static int readFull(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    p += got;
    n -= (size_t)got;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: load_floor SOCKET FRAMES\n");
    return 2;
  }
  static unsigned char frames[kMaxFrames];
  static unsigned char reply[kMaxFrame];
  int in = open(argv[2], O_RDONLY);
  if (in < 0) return fail(argv[2]);
  ssize_t size = read(in, frames, sizeof frames);
  close(in);
  if (size <= 0) return fail(argv[2]);

  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {.sun_family = AF_UNIX};
  if (fd < 0 || strlen(argv[1]) >= sizeof addr.sun_path) return fail("socket");
  strcpy(addr.sun_path, argv[1]);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return fail("connect");

  /* The same timer slack as the tool's, so both sleep alike. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const struct timespec pause = {0, 30 * 1000 * 1000};
  size_t at = 0;
  while (at < (size_t)size) {
    if ((size_t)size - at < 2) return fail("frames: a cut frame");
    size_t len = 2 + ((size_t)frames[at] << 8 | frames[at + 1]);
    if ((size_t)size - at < len) return fail("frames: a cut frame");
    if (write(fd, frames + at, len) != (ssize_t)len) return fail("write");
    at += len;
    if (readFull(fd, reply, 2) != 0) return fail("read");
    size_t rlen = (size_t)reply[0] << 8 | reply[1];
    if (readFull(fd, reply + 2, rlen) != 0) return fail("read");
    if (at < (size_t)size) nanosleep(&pause, NULL);
  }
  close(fd);
  return 0;
}
