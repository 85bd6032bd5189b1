// The host's system-log writer against glibc's syslog, each writing one access-log-sized line with
// its copy (LOG_PERROR) to /dev/null and sending it to /dev/log: to whatever listens there, or, on
// a machine where nothing does (a container without a log daemon), to nobody. The label says which.
// glibc's functions are taken past the host's own (which this program defines, as the host does).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <stdexcept>

#include "standins/host/logging/system_log.h"

namespace {

constexpr char kLine[] = "%s %s %s %d %zu %.3f ms";

const char* ListenerLabel() {
  struct stat info {};
  return stat("/dev/log", &info) == 0 && S_ISSOCK(info.st_mode) ? "/dev/log listening"
                                                                : "nothing at /dev/log";
}

// glibc's copy goes to standard error: to /dev/null while a benchmark runs.
class StandardErrorToNull {
 public:
  StandardErrorToNull() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
      throw std::runtime_error("cannot send standard error to /dev/null");
    }
    close(null);
  }
  ~StandardErrorToNull() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorToNull(const StandardErrorToNull&) = delete;
  StandardErrorToNull& operator=(const StandardErrorToNull&) = delete;

 private:
  const int saved_;
};

template <typename Function>
Function* Glibc(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("no glibc ") + name);
  return reinterpret_cast<Function*>(symbol);
}

void GlibcSyslog(benchmark::State& state) {
  auto* open_log = Glibc<void(const char*, int, int)>("openlog");
  auto* close_log = Glibc<void()>("closelog");
  auto* write_line = Glibc<void(int, const char*, ...)>("syslog");
  StandardErrorToNull null;
  open_log("system-log-bench", LOG_PID | LOG_PERROR, LOG_DAEMON);
  for (auto _ : state) {
    write_line(LOG_INFO, kLine, "127.0.0.1", "GET", "/webapi/entry.cgi", 200, size_t{61}, 0.25);
  }
  close_log();
  state.SetLabel(ListenerLabel());
}

// A va_list is what SystemLog::Write takes, as vsyslog does.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void Write(webapi::SystemLog& log, int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log.Write(priority, format, arguments);
  va_end(arguments);
}

void HostSystemLog(benchmark::State& state) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    webapi::SystemLog log("/dev/log", null, std::chrono::seconds(1));
    log.Open("system-log-bench", LOG_PID | LOG_PERROR, LOG_DAEMON);
    for (auto _ : state) {
      Write(log, LOG_INFO, kLine, "127.0.0.1", "GET", "/webapi/entry.cgi", 200, size_t{61}, 0.25);
    }
    log.Close();
  }
  close(null);
  state.SetLabel(ListenerLabel());
}

BENCHMARK(GlibcSyslog);
BENCHMARK(HostSystemLog);

}  // namespace

BENCHMARK_MAIN();
