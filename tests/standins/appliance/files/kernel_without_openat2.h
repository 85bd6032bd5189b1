// Runs test code in a child process that sees a kernel without openat2(2): a seccomp filter
// answers the call ENOSYS, as a kernel before Linux 5.6 or an emulator without it does, so that the
// appliance reaches its files by its walk of one directory at a time instead.
#pragma once

#include <functional>

// What RunWithoutOpenat2 returns when the child could not make openat2 answer ENOSYS (an emulator
// that refuses seccomp filters): body did not run.
inline constexpr int kOpenat2NotFiltered = 125;

// Runs body in a forked child whose openat2 answers ENOSYS; the child's exit status is body's
// result (keep it below kOpenat2NotFiltered), -1 when it died of a signal.
int RunWithoutOpenat2(const std::function<int()>& body);
