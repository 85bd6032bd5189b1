// Opens a path below a directory without following a symbolic link anywhere on the way: in one
// openat2(2) call where the kernel has it, by a walk of one component at a time elsewhere.
#pragma once

namespace quav_sim {

// Opens path, relative to directory, with flags (O_NOFOLLOW and O_CLOEXEC added) and returns the
// new descriptor, or -1 with errno set. A path that could leave the directory (a ".." component,
// or a leading "/") fails with EINVAL; empty and "." components are skipped, and a path of none of
// any other name opens directory itself. A symbolic link on the way fails the open with ELOOP, as
// does one at the end, unless flags hold O_PATH, which opens that link itself (O_PATH |
// O_DIRECTORY refuses it with ELOOP too). ENOENT when a directory on the way or the end is
// missing, ENOTDIR when one on the way is no directory.
//
// The kernel resolves the whole path (RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS) where it has
// openat2 (Linux 5.6 and later); where it answers ENOSYS (an older kernel, or an emulator without
// it) the process remembers that and from then on walks down with openat(2) and O_NOFOLLOW, with
// the same outcomes. Any thread.
int OpenBeneath(int directory, const char* path, int flags);

}  // namespace quav_sim
