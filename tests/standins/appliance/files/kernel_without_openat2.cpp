// A seccomp filter that takes openat2 away, installed in a forked child.
#include "tests/standins/appliance/files/kernel_without_openat2.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

// Every ABI that the appliance is built for numbers openat2 437, so the number alone picks it out
// whichever ABI the child's calls take.
bool FilterOutOpenat2() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program {};
  program.len = sizeof(filter) / sizeof(filter[0]);
  program.filter = filter;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    return false;
  }
  // What the appliance will meet: the call answers as a kernel without it would.
  return syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) == -1 && errno == ENOSYS;
}

}  // namespace

int RunWithoutOpenat2(const std::function<int()>& body) {
  return RunInChild([&body] { return FilterOutOpenat2() ? body() : kOpenat2NotFiltered; });
}
