// What the benches that start programs share: a development backend in a process of its own,
// a probe program run offscreen as a fresh process whose report lines are read back, and a
// median.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

inline double monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A program started with its stdout on a pipe (stderr dropped) and the probe's environment.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::string t0 = std::to_string(ts.tv_sec * 1000000000LL + ts.tv_nsec);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("MARLUNE_PROBE_T0", t0.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (out_) fclose(out_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its output without the line end, or false at its end.
  bool line(std::string& text) {
    char* buffer = nullptr;
    size_t size = 0;
    const ssize_t n = getline(&buffer, &size, out_);
    if (n > 0) text.assign(buffer, buffer[n - 1] == '\n' ? n - 1 : n);
    free(buffer);
    return n > 0;
  }
  // Its exit status, 0 for a clean exit.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool waited_ = false;
};

// Runs a probe to its end; every report line "NAME A B ..." becomes NAME -> {A, B, ...}.
inline std::map<std::string, std::vector<double>> run(const std::vector<std::string>& argv) {
  Child child(argv);
  std::map<std::string, std::vector<double>> found;
  std::string text;
  while (child.line(text)) {
    std::istringstream in(text);
    std::string name;
    in >> name;
    std::vector<double> values;
    double v = 0;
    std::string word;
    while (in >> word) {
      if (std::istringstream(word) >> v) values.push_back(v);
    }
    found[name] = values;
  }
  if (const int status = child.wait(); status != 0) {
    throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " exited with " +
                             std::to_string(status));
  }
  return found;
}

// marlune-dev-backend on a free loopback port with its state in `folder`, for as long as this
// object lives.
class Backend {
 public:
  // `servers` above 0 seeds a catalog of that many servers.
  Backend(const std::string& program, const std::string& folder, int servers = 0)
      : child_({program, "--port", "0", "--servers", std::to_string(servers), "--state-file",
                folder + "/backend-state.json"}) {
    std::string text;
    while (child_.line(text)) {
      const auto at = text.find("listening on ");
      if (at != std::string::npos) {
        origin_ = text.substr(at + 13);
        return;
      }
    }
    throw std::runtime_error("the development backend did not start");
  }
  const std::string& origin() const { return origin_; }

 private:
  Child child_;
  std::string origin_;
};

inline std::string temporaryFolder() {
  char folder[] = "/tmp/marlune-bench-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
  return folder;
}

inline void removeFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "'";
  (void)std::system(command.c_str());
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace probe
