/* vantro-floor: the least any viewer that names the owners of the IPv4 TCP
 * and UDP endpoints must do, as the benchmark's yardstick. One netlink
 * sock_diag dump of the IPv4 TCP sockets (every state) and UDP sockets, one
 * pass over /proc/PID/fd joining their inodes to pids in a hash, and one
 * /proc/PID/exe readlink per owning pid. It prints counts only:
 *   sockets N owned N owners N exes N
 * With --rows it then also reads the owner's exe once for every owned socket,
 * in the dump's order, as a viewer must that opens the owner anew for each
 * row (an exec between two rows shows); it adds "rows N", the reads that
 * named a file. Each owner's exe link is held open (O_PATH) from the fd pass
 * on, so a row costs one readlinkat of that link, which reads the process's
 * current exe at each call.
 * Nothing here is shared with the program: it is written as lean as C
 * allows, so the program's figures against it show what its own work costs. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

/* Socket inode -> lowest pid holding it; open addressing, inode 0 free.
 * With --rows the slot also keeps that pid's place among the owners (in
 * what would otherwise be the slot's padding), so a row finds its held link
 * without a second lookup. */
struct slot {
  uint64_t inode;
  uint32_t pid;
  uint32_t owner;
};

struct table {
  struct slot* slots;
  size_t mask;
  size_t used;
};

static size_t position(const struct table* t, uint64_t inode) {
  size_t i = (size_t)((inode * 0x9E3779B97F4A7C15ULL) >> 20) & t->mask;
  while (t->slots[i].inode != 0 && t->slots[i].inode != inode) i = (i + 1) & t->mask;
  return i;
}

static int grow(struct table* t) {
  size_t size = t->slots == NULL ? 1024 : (t->mask + 1) * 2;
  struct slot* old = t->slots;
  size_t oldSize = old == NULL ? 0 : t->mask + 1;
  t->slots = calloc(size, sizeof *t->slots);
  if (t->slots == NULL) return -1;
  t->mask = size - 1;
  for (size_t i = 0; i < oldSize; ++i) {
    if (old[i].inode != 0) t->slots[position(t, old[i].inode)] = old[i];
  }
  free(old);
  return 0;
}

static int enter(struct table* t, uint64_t inode) {
  if (inode == 0) return 0;
  if (t->slots == NULL || (t->used + 1) * 2 > t->mask + 1) {
    if (grow(t) != 0) return -1;
  }
  struct slot* s = &t->slots[position(t, inode)];
  if (s->inode == 0) {
    s->inode = inode;
    ++t->used;
  }
  return 0;
}

static size_t sockets;
/* --rows: the inodes in the dump's order, the order of a viewer's rows. */
static int rows_mode;
static uint64_t* order;
static size_t ordered, order_capacity;

static int keep_order(uint64_t inode) {
  if (ordered == order_capacity) {
    order_capacity = order_capacity == 0 ? 4096 : order_capacity * 2;
    uint64_t* more = realloc(order, order_capacity * sizeof *order);
    if (more == NULL) return -1;
    order = more;
  }
  order[ordered++] = inode;
  return 0;
}

static int dump(int fd, int protocol, struct table* t, char* buffer, size_t size) {
  struct {
    struct nlmsghdr header;
    struct inet_diag_req_v2 request;
  } message;
  memset(&message, 0, sizeof message);
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = (uint32_t)protocol;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = (uint8_t)protocol;
  message.request.idiag_states = ~0u;
  struct sockaddr_nl kernel = {.nl_family = AF_NETLINK};
  if (sendto(fd, &message, sizeof message, 0, (struct sockaddr*)&kernel, sizeof kernel) !=
      (ssize_t)sizeof message) {
    return -1;
  }
  for (;;) {
    ssize_t got = recv(fd, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    size_t left = (size_t)got;
    for (struct nlmsghdr* h = (struct nlmsghdr*)buffer; NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      if (h->nlmsg_type == NLMSG_ERROR) return -1;
      const struct inet_diag_msg* m = NLMSG_DATA(h);
      ++sockets;
      if (enter(t, m->idiag_inode) != 0) return -1;
      if (rows_mode && keep_order(m->idiag_inode) != 0) return -1;
    }
  }
}

/* "socket:[12345]" -> 12345, else 0. */
static uint64_t socket_inode(const char* link, ssize_t n) {
  if (n < 10 || memcmp(link, "socket:[", 8) != 0 || link[n - 1] != ']') return 0;
  uint64_t inode = 0;
  for (ssize_t i = 8; i < n - 1; ++i) {
    if (link[i] < '0' || link[i] > '9') return 0;
    inode = inode * 10 + (uint64_t)(link[i] - '0');
  }
  return inode;
}

static size_t owned;

/* Claims the listed sockets the process holds; 1 when it holds any. With
 * --rows a claim also notes the pid's place among the owners, the one it
 * takes if it holds any. */
static int scan_process(int procFd, uint32_t pid, uint32_t place, struct table* t) {
  char path[32];
  snprintf(path, sizeof path, "%u/fd", pid);
  int fds = openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fds < 0) return 0;
  int holds = 0;
  char buffer[32768] __attribute__((aligned(8)));
  char link[64];
  ssize_t got;
  while ((got = getdents64(fds, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* e = (const struct dirent64*)(buffer + at);
      at += e->d_reclen;
      if (e->d_name[0] == '.') continue;
      ssize_t n = readlinkat(fds, e->d_name, link, sizeof link);
      uint64_t inode = socket_inode(link, n);
      if (inode == 0) continue;
      struct slot* s = &t->slots[position(t, inode)];
      if (s->inode != inode) continue;
      if (s->pid == 0) ++owned;
      if (s->pid == 0 || pid < s->pid) {
        s->pid = pid;
        if (rows_mode) s->owner = place;
      }
      holds = 1;
    }
  }
  close(fds);
  return holds;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "--rows") != 0)) {
    fprintf(stderr, "usage: vantro-floor [--rows]\n");
    return 2;
  }
  rows_mode = argc == 2;
  struct table t = {NULL, 0, 0};
  if (grow(&t) != 0) return 1;

  int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return 1;
  size_t size = (size_t)1 << 20;
  char* buffer = malloc(size);
  if (buffer == NULL || dump(nl, IPPROTO_TCP, &t, buffer, size) != 0 ||
      dump(nl, IPPROTO_UDP, &t, buffer, size) != 0) {
    return 1;
  }
  close(nl);
  free(buffer);

  /* The owners are pids in /proc's order; each one's exe is read once.
   * With --rows each owner's exe link is held from the moment it is found,
   * as long as descriptors are left for the pass itself (a few, for the
   * fd directories it opens); -1 where none is held: its rows go by path. */
  size_t owners = 0, exes = 0, capacity = 256, held = 0, holdable = 0;
  struct rlimit descriptors;
  if (rows_mode && getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur > 16) {
    holdable = descriptors.rlim_cur - 16;
  }
  uint32_t* pids = malloc(capacity * sizeof *pids);
  int* links = rows_mode ? malloc(capacity * sizeof *links) : NULL;
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0 || pids == NULL || (rows_mode && links == NULL)) return 1;
  char path[32], exe[4096];
  char entries[32768] __attribute__((aligned(8)));
  ssize_t got;
  while ((got = getdents64(proc, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* e = (const struct dirent64*)(entries + at);
      at += e->d_reclen;
      uint32_t pid = 0;
      const char* c = e->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (uint32_t)(*c - '0');
      if (*c != '\0' || pid == 0) continue;
      if (!scan_process(proc, pid, (uint32_t)owners, &t)) continue;
      if (owners == capacity) {
        capacity *= 2;
        uint32_t* more = realloc(pids, capacity * sizeof *pids);
        if (more == NULL) return 1;
        pids = more;
        if (rows_mode) {
          int* moreLinks = realloc(links, capacity * sizeof *links);
          if (moreLinks == NULL) return 1;
          links = moreLinks;
        }
      }
      if (rows_mode) {
        snprintf(path, sizeof path, "%u/exe", pid);
        links[owners] = held < holdable ? openat(proc, path, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (links[owners] >= 0) ++held;
      }
      pids[owners++] = pid;
    }
  }
  for (size_t i = 0; i < owners; ++i) {
    snprintf(path, sizeof path, "%u/exe", pids[i]);
    if (readlinkat(proc, path, exe, sizeof exe) > 0) ++exes;
  }
  /* --rows: one exe read per owned socket, in the dump's order. */
  size_t rows = 0;
  for (size_t i = 0; rows_mode && i < ordered; ++i) {
    if (order[i] == 0) continue;
    const struct slot* s = &t.slots[position(&t, order[i])];
    if (s->pid == 0) continue;
    ssize_t n;
    if (links[s->owner] >= 0) {
      n = readlinkat(links[s->owner], "", exe, sizeof exe);
    } else {
      snprintf(path, sizeof path, "%u/exe", s->pid);
      n = readlinkat(proc, path, exe, sizeof exe);
    }
    if (n > 0) ++rows;
  }
  for (size_t i = 0; rows_mode && i < owners; ++i) {
    if (links[i] >= 0) close(links[i]);
  }
  close(proc);
  if (rows_mode) {
    printf("sockets %zu owned %zu owners %zu exes %zu rows %zu\n", sockets, owned, owners, exes,
           rows);
  } else {
    printf("sockets %zu owned %zu owners %zu exes %zu\n", sockets, owned, owners, exes);
  }
  free(links);
  free(order);
  free(pids);
  free(t.slots);
  return 0;
}
