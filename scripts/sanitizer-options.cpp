// Linked into every program of the sanitizer build (STICKWALK_SANITIZE in
// CMakeLists.txt). Some tests start the program with an environment of their own,
// without ASAN_OPTIONS and the like, so the settings are built in here; settings in the
// environment still apply on top.
//   STICKWALK_SANITIZER_LOGS     directory that receives every report
//   STICKWALK_LSAN_SUPPRESSIONS  the leak suppressions file
#include <dlfcn.h>

extern "C" {

// Freed memory is held back (quarantined) to catch late uses of it. A smaller hold
// than the default 256 MiB still covers everything this program frees in a long while,
// and keeps a process's memory close to what it uses itself, which tests watch.
const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=16"
         ":log_path=" STICKWALK_SANITIZER_LOGS "/asan";
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

const char* __lsan_default_options() {
  return "suppressions=" STICKWALK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

// Libraries opened at run time (the window library's X11 and GL back ends) stay
// loaded, as if opened with RTLD_NODELETE. A leak found at exit can then be traced to
// the library that allocated it, which is what the suppressions name; once unloaded it
// would show as an unknown module that no suppression can match.
int dlclose(void* /*handle*/) {
  return 0;
}

}  // extern "C"

namespace {

// With gcc the undefined-behaviour checks have a run-time library of their own, with
// its own report file; its start-up sets the address checker's log path instead (the
// call binds to the first library that exports it), so its reports would go to
// standard error. Set its own path directly.
__attribute__((constructor)) void log_undefined_behaviour_reports() {
  void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (ubsan == nullptr) return;
  using SetReportPath = void (*)(const char*);
  const auto set = reinterpret_cast<SetReportPath>(dlsym(ubsan, "__sanitizer_set_report_path"));
  if (set != nullptr) set(STICKWALK_SANITIZER_LOGS "/ubsan");
}

}  // namespace
