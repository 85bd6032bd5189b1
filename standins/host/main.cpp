// webapi-host: serves web-API modules over HTTP (`serve`) or runs one call through them (`call`).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standins/host/access/access_token.h"
#include "standins/host/http/listening_socket.h"
#include "standins/host/http/serve_settings.h"
#include "standins/host/logging/log_file.h"
#include "standins/host/logging/log_output.h"
#include "standins/host/logging/system_log.h"
#include "standins/host/modules/dispatch.h"
#include "standins/host/modules/module_loader.h"
#include "standins/host/modules/parameter_decoding.h"
#include "standins/host/page/page_notice.h"
#include "standins/host/page/static_page.h"
#include "standins/host/processes/account_switch.h"
#include "standins/host/processes/supervisor.h"
#include "standins/host/system/run_as_account.h"
#include "standins/project_version.h"

namespace {

constexpr char kPrivilegeNote[] =
    "Started as root, the host sets its supplementary groups, effective group and effective user "
    "to the --run-as account's, keeping real and saved ids 0 so a module can raise its effective "
    "ids around one privileged call. Started as another user it serves with its own ids, and such "
    "raises are refused (the module logs them). Modules get the host's environment; serve sets TZ "
    "to :/etc/localtime when it is unset.";

// Where `serve` keeps its log: on its stderr, or in a file that it bounds itself.
struct LogOptions {
  std::string file;
  size_t file_bytes = size_t{4} * 1024 * 1024;
};

struct CommonOptions {
  std::vector<std::string> modules;
  std::string run_as = "nobody";
};

// CLI11 keeps references to the two fields and writes them while parsing, so options must outlive
// app.parse. Run keeps a separate CommonOptions for each subcommand.
void AddCommonOptions(CLI::App& command, CommonOptions& options) {
  command.add_option("--module", options.modules, "Module (.so) to load; repeat for several")
      ->required()
      ->check(CLI::ExistingFile);
  command
      .add_option("--run-as", options.run_as,
                  "Unprivileged account whose ids the handlers run with when started as root")
      ->capture_default_str();
}

// The account to take up when started as root; nothing when not root, whose ids the host keeps.
std::optional<webapi::RunAsAccount> AccountToRunAs(const CommonOptions& options) {
  if (geteuid() != 0) {
    (void)std::fprintf(stderr,
                       "webapi-host: not started as root: handlers run with uid %d, and raising "
                       "their effective ids will be refused\n",
                       static_cast<int>(geteuid()));
    return std::nullopt;
  }
  return webapi::LookUpAccount(options.run_as);
}

// Loads in command-line order, with whatever ids the process has at that moment; callers choose
// when to call it relative to giving up root's ids.
webapi::ModuleSet LoadModules(const std::vector<std::string>& paths) {
  webapi::ModuleSet modules;
  for (const std::string& path : paths) modules.Load(path);
  return modules;
}

// The page installed beside the program ($ORIGIN/../share/webapi-host/page), or empty when there
// is none.
std::string DefaultPageDirectory() {
  // Resolving the link gives the program's real place, so starting it through a symbolic link
  // still finds the page. With a null buffer realpath allocates the result, hence the free below.
  char* program = realpath("/proc/self/exe", nullptr);
  if (program == nullptr) return std::string();
  std::string path = program;
  free(program);
  path.erase(path.rfind('/'));  // realpath's answer is absolute, so it has a slash
  path += "/../share/webapi-host/page";
  struct stat info {};
  // For /opt/bin/webapi-host this tests /opt/bin/../share/webapi-host/page. A missing path or a
  // plain file gives an empty string, which Serve takes as having no page.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path : std::string();
}

// Each held connection is a descriptor; take all the system allows this process.
void RaiseOpenFileLimit() {
  rlimit limit{};
  // Raising the soft limit up to the hard one needs no privilege. If either call fails, the
  // process carries on with the limit it had.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Serve(const CommonOptions& common, webapi::ServeSettings settings,
          const std::string& token_file, const LogOptions& log_options,
          const std::string& notice_file) {
  if (!webapi::IsLoopbackAddress(settings.address) && token_file.empty()) {
    throw std::runtime_error("listening on " + settings.address +
                             " (not loopback) needs --token-file");
  }
  if (settings.workers == 0) settings.workers = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (settings.workers < 1) settings.workers = 1;
  RaiseOpenFileLimit();
  // Without TZ, glibc looks at /etc/localtime again for every log line's time stamp.
  setenv("TZ", ":/etc/localtime", 0);  // NOLINT(concurrency-mt-unsafe): no thread runs yet
  settings.run_as = AccountToRunAs(common);
  // Judged for the account, which must neither read the token nor choose it.
  if (!token_file.empty()) {
    settings.access_token = webapi::ReadAccessToken(token_file, settings.run_as);
  }
  // Opened before anything serves, so that an unsafe log file stops the host on the terminal.
  std::unique_ptr<webapi::LogOutput> log;
  if (log_options.file.empty()) {
    log = std::make_unique<webapi::DescriptorOutput>(STDERR_FILENO);
  } else {
    log = std::make_unique<webapi::LogFile>(log_options.file, log_options.file_bytes,
                                            settings.run_as);
  }
  if (settings.page_directory.empty()) settings.page_directory = DefaultPageDirectory();
  webapi::StaticPage page;
  if (!settings.page_directory.empty()) {
    page = webapi::StaticPage::Load(settings.page_directory, settings.run_as);
  }
  // Read now, with the ids the host started with: the workers serve it from memory, so the run-as
  // account needs no right to the file.
  if (!notice_file.empty()) {
    page.Add(webapi::kPageNoticeName, webapi::ReadPageNotice(notice_file, settings.run_as));
  }
  webapi::ModuleSet modules = LoadModules(common.modules);
  webapi::ListeningSocket socket =
      webapi::OpenListeningSocket(settings.address, settings.port, settings.backlog);
  bool ipv6 = settings.address.find(':') != std::string::npos;
  std::printf("listening on http://%s%s%s:%d\n", ipv6 ? "[" : "",
              settings.address == "localhost" ? "127.0.0.1" : settings.address.c_str(),
              ipv6 ? "]" : "", socket.port);
  (void)std::fflush(stdout);
  // The port the kernel chose for port 0: the one requests must name (Host, Origin).
  settings.port = socket.port;
  // From here on every line of the service, the supervisor's own too, goes to the one output.
  webapi::SendLogCopiesTo(log.get());
  int code = webapi::RunSupervisor(modules, settings, page, socket, *log);
  webapi::SendLogCopiesTo(nullptr);
  close(socket.fd);
  return code;
}

int Call(const CommonOptions& common, webapi::CallRequest request,
         const std::vector<std::string>& assignments) {
  for (const std::string& assignment : assignments) {
    size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw std::runtime_error("a parameter must be given as name=value: " + assignment);
    }
    std::string name = assignment.substr(0, equals);
    if (!webapi::AddParameter(name, assignment.substr(equals + 1), &request.parameters)) {
      throw std::runtime_error("parameter given twice: " + name);
    }
  }
  std::optional<webapi::RunAsAccount> account = AccountToRunAs(common);
  webapi::ModuleSet modules = LoadModules(common.modules);
  if (account) webapi::AdoptAccountIds(*account);
  webapi::CallResult result = webapi::Dispatch(modules, request);
  std::cout << webapi::AnswerText(result.answer) << std::endl;
  // As a worker, the process stays root's to its end, out of the account's reach.
  if (account) webapi::CheckForLeaksBeforeExit();
  return result.answer["success"].asBool() ? 0 : 1;
}

// Everything of main but the report of what went wrong.
int Run(int argc, char** argv) {
  CLI::App app{"webapi-host: serves web-API modules over HTTP, or runs one call through them.\n" +
               std::string(kPrivilegeNote)};
  app.require_subcommand(1);
  // The top level's alone: `call --version` is the API version of the request.
  app.set_version_flag("--version", std::string("webapi-host ") + standins::kProjectVersion,
                       "Print the program's name and version and exit");

  CommonOptions serve_common;
  webapi::ServeSettings settings;
  std::string token_file;
  std::string notice_file;
  LogOptions log_options;
  webapi::HttpLimits& limits = settings.limits;
  int read_timeout_ms = static_cast<int>(limits.request_timeout.count());
  int write_timeout_ms = static_cast<int>(limits.write_timeout.count());
  int keep_alive_ms = static_cast<int>(limits.idle_timeout.count());
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve GET and POST /webapi/entry.cgi (and a static page) from single-threaded "
      "worker processes");
  AddCommonOptions(*serve, serve_common);
  serve
      ->add_option("--address", settings.address,
                   "Numeric address to listen on; anything but loopback needs --token-file")
      ->capture_default_str();
  serve->add_option("--port", settings.port, "Port to listen on; 0 lets the kernel choose")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  serve
      ->add_option("--workers", settings.workers,
                   "Worker processes, each holding many connections; 0: one per processor")
      ->capture_default_str()
      ->check(CLI::Range(0, 256));
  serve
      ->add_option("--backlog", settings.backlog,
                   "New connections the kernel queues before a worker accepts them")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535));
  serve->add_option("--page-dir", settings.page_directory,
                    "Directory of the static page served at / (default: "
                    "../share/webapi-host/page beside the program, if it exists)");
  serve->add_option("--page-notice", notice_file,
                    "Plain-text file (at most " + std::to_string(webapi::kPageNoticeMaxBytes) +
                        " bytes) that the settings page shows under 'About this server', served "
                        "as /notice.txt without a token; read once at start; started as root, a "
                        "file that the --run-as account may write or own is refused");
  serve->add_option("--token-file", token_file,
                    "File holding the access token that every request must send as "
                    "'Authorization: Bearer <token>'; started as root, a file that the --run-as "
                    "account may read, write or own is refused");
  serve->add_option(
      "--log-file", log_options.file,
      "Keep the log (workers', access and modules' lines) in this file, not on stderr: "
      "made with mode 0600, never opened through a symbolic link, renamed to FILE.1 "
      "and started afresh before it would pass --log-file-bytes; started as root, a "
      "file that the --run-as account may read, write or own is refused");
  serve
      ->add_option("--log-file-bytes", log_options.file_bytes,
                   "Bytes that --log-file holds at most (FILE.1 as many again)")
      ->capture_default_str()
      ->check(CLI::Range(webapi::LogFile::kSmallestBound, size_t{1} << 30));
  serve
      ->add_option("--max-request-line-bytes", limits.max_request_line_bytes,
                   "Longest request line; more gets 414")
      ->capture_default_str()
      ->check(CLI::Range(64, 1 << 20));
  serve
      ->add_option("--max-header-bytes", limits.max_head_bytes,
                   "Largest request line plus headers; more gets 431")
      ->capture_default_str()
      ->check(CLI::Range(256, 1 << 20));
  serve
      ->add_option("--max-body-bytes", limits.max_body_bytes,
                   "Largest request body, chunked or not; more gets 413")
      ->capture_default_str()
      ->check(CLI::Range(0, 1 << 24));
  serve
      ->add_option("--read-timeout-ms", read_timeout_ms,
                   "Time a client has from a request's first byte to its last; then 408")
      ->capture_default_str()
      ->check(CLI::Range(1, 600000));
  serve
      ->add_option("--write-timeout-ms", write_timeout_ms,
                   "Time a client has to take one whole answer")
      ->capture_default_str()
      ->check(CLI::Range(1, 600000));
  serve
      ->add_option("--keep-alive-ms", keep_alive_ms,
                   "Time a connection may wait between requests before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(0, 600000));
  serve
      ->add_option("--keep-alive-requests", limits.max_requests_per_connection,
                   "Requests served on one connection before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  serve
      ->add_option("--max-connections", limits.max_connections_per_worker,
                   "Connections one worker holds; at the cap it leaves new ones to the other "
                   "workers, and closes its longest-idle one only when all are full")
      ->capture_default_str()
      ->check(CLI::Range(1, 1 << 20));

  CommonOptions call_common;
  webapi::CallRequest call_request;
  std::vector<std::string> assignments;
  CLI::App* call = app.add_subcommand(
      "call", "Run one request through the same dispatch and print the answer as JSON");
  AddCommonOptions(*call, call_common);
  call->add_option("--api", call_request.api, "API name, e.g. QUAV.MVX.Server")->required();
  call->add_option("--version", call_request.version, "API version, e.g. 1")->required();
  call->add_option("--method", call_request.method, "Method name, e.g. get")->required();
  call->add_option("parameters", assignments,
                   "name=value pairs; each value is JSON text, anything else is a string");
  call->footer(
      "Exit status: 0 when the answer is a success, 1 when it is an error, 2 when the "
      "call could not be made.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and the version are answered with success; any other command line is a call that
    // could not be made.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (*serve) {
    limits.request_timeout = std::chrono::milliseconds(read_timeout_ms);
    limits.write_timeout = std::chrono::milliseconds(write_timeout_ms);
    limits.idle_timeout = std::chrono::milliseconds(keep_alive_ms);
    return Serve(serve_common, settings, token_file, log_options, notice_file);
  }
  return Call(call_common, call_request, assignments);
}

}  // namespace

int main(int argc, char** argv) {
  // The one place the log's identity is set: the supervisor's workers inherit it when forked.
  openlog("webapi-host", LOG_PERROR | LOG_PID, LOG_USER);
  // Start-up errors in Serve and Call arrive here as exceptions and end as one line on stderr with
  // status 2, the same status a bad command line gets.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "webapi-host: %s\n", error.what());
    return 2;
  }
}
