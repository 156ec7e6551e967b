/* Preloaded into vestrel-cli by a test: holds a save half-way, so that the
 * test can interrupt the program while the save's temporary exists. Flushing
 * a file whose name starts with ".vestrel-" (the save's temporary) says
 * "slow-save: holding" on standard error and then takes three seconds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char link[64];
  char name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, name, sizeof name - 1);
  if (n > 0) {
    name[n] = '\0';
    if (strstr(name, "/.vestrel-") != NULL) {
      static const char said[] = "slow-save: holding\n";
      if (write(STDERR_FILENO, said, sizeof said - 1) < 0) return -1;
      struct timespec wait = {3, 0};
      while (nanosleep(&wait, &wait) != 0) {
      }
    }
  }
  return real(fd);
}
