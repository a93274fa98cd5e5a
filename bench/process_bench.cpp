// Whole-process benchmark: runs several commands interleaved, round after round, and reports
// the median wall time and the peak resident memory of each, side by side with the first and
// with the commands it is paired with.
//
// Input on standard input, one command a line, fields separated by tabs:
//   label  paired-with  working-directory  preparation  program  [arguments...]
// paired-with is "-" or the labels of up to two other commands, separated by "|", that this
// command's figures are also divided by (the same work done by a different program: the floor,
// and the baseline build); an empty label leaves its column empty.
// preparation is "-", "truncate:PATH:BYTES" (the file is cut or extended to that length before
// every run, so that a growing log does not drift between rounds; not to zero, as ext4 then
// writes the file back at its close, which no real run meets), or "copy:SOURCE:PATH" (PATH is
// given SOURCE's bytes in place, cut to their length and synced, before every run: a run meets
// the same old file on the disk each time).
// Usage: process_bench ROUNDS < commands
//
// The peak resident memory that wait4 reports includes what the spawned child shared with this
// process before its exec, so this program keeps its own footprint below any child's: it is
// linked statically and uses no iostreams.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t max_pairs = 2;

struct Command {
  std::string label;
  std::vector<std::string> paired_labels;
  std::vector<const Command*> paired;
  std::string directory;
  std::string prepare_path;
  long long prepare_size = -1;
  std::string prepare_source;
  std::vector<std::string> argv;
  std::vector<double> micros;
  long max_rss_kib = 0;
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(sep, start);
    out.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool read_line(std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

// PATH's bytes become SOURCE's, in the same file, and reach the disk before the run.
void copy_in_place(const std::string& source, const std::string& path) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) fail(source);
  std::string bytes;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, n);
  std::fclose(in);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(path);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fdatasync(fd) != 0 ||
      close(fd) != 0) {
    fail(path);
  }
}

void run_once(Command& c) {
  if (c.prepare_size >= 0 && truncate(c.prepare_path.c_str(), c.prepare_size) != 0) {
    fail(c.prepare_path);
  }
  if (!c.prepare_source.empty()) copy_in_place(c.prepare_source, c.prepare_path);
  std::vector<char*> argv;
  argv.reserve(c.argv.size() + 1);
  for (auto& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, c.directory.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  c.micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  c.max_rss_kib = std::max(c.max_rss_kib, usage.ru_maxrss);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
  std::vector<Command> commands;
  std::string line;
  while (read_line(line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line, '\t');
    if (f.size() < 5) continue;
    Command c;
    c.label = f[0];
    if (f[1] != "-") c.paired_labels = split(f[1], '|');
    if (c.paired_labels.size() > max_pairs) {
      std::fprintf(stderr, "%s: more than %zu commands to pair with\n", c.label.c_str(), max_pairs);
      return 2;
    }
    c.directory = f[2];
    const auto parts = split(f[3], ':');
    if (parts.size() == 3 && parts[0] == "truncate") {
      c.prepare_path = parts[1];
      c.prepare_size = std::atoll(parts[2].c_str());
    } else if (parts.size() == 3 && parts[0] == "copy") {
      c.prepare_source = parts[1];
      c.prepare_path = parts[2];
    } else if (f[3] != "-") {
      std::fprintf(stderr, "%s: no such preparation: %s\n", c.label.c_str(), f[3].c_str());
      return 2;
    }
    c.argv.assign(f.begin() + 4, f.end());
    commands.push_back(std::move(c));
  }
  if (commands.empty()) return 2;
  for (auto& c : commands) {
    for (const auto& label : c.paired_labels) {
      if (label.empty()) {
        c.paired.push_back(nullptr);
        continue;
      }
      const auto other = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command& o) { return o.label == label; });
      if (other == commands.end()) {
        std::fprintf(stderr, "%s: no command labelled %s\n", c.label.c_str(), label.c_str());
        return 2;
      }
      c.paired.push_back(&*other);
    }
  }
  // Warm-up, then rounds in a shuffled order so that no command always follows another.
  for (auto& c : commands) run_once(c);
  for (auto& c : commands) c.micros.clear();
  std::mt19937 shuffle_seed(12345);
  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle_seed);
    for (const std::size_t i : order) run_once(commands[i]);
  }
  // "x pair N" divides by the Nth paired command's figure from this same run.
  std::printf("%-32s %10s %10s %10s %8s %8s %8s %10s %8s %8s %8s\n", "command", "median us",
              "p10 us", "p90 us", "x first", "x pair 1", "x pair 2", "peak KiB", "x first",
              "x pair 1", "x pair 2");
  const double base_median = percentile(commands[0].micros, 0.5);
  const double base_rss = static_cast<double>(commands[0].max_rss_kib);
  const auto ratio = [](double value, double by) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value / by);
    return std::string(text);
  };
  for (const auto& c : commands) {
    const double median = percentile(c.micros, 0.5);
    const double rss = static_cast<double>(c.max_rss_kib);
    std::string paired_time[max_pairs] = {"-", "-"};
    std::string paired_rss[max_pairs] = {"-", "-"};
    for (std::size_t i = 0; i < c.paired.size(); ++i) {
      if (c.paired[i] == nullptr) continue;
      paired_time[i] = ratio(median, percentile(c.paired[i]->micros, 0.5));
      paired_rss[i] = ratio(rss, static_cast<double>(c.paired[i]->max_rss_kib));
    }
    std::printf("%-32s %10.1f %10.1f %10.1f %8.3f %8s %8s %10ld %8.3f %8s %8s\n", c.label.c_str(),
                median, percentile(c.micros, 0.1), percentile(c.micros, 0.9), median / base_median,
                paired_time[0].c_str(), paired_time[1].c_str(), c.max_rss_kib, rss / base_rss,
                paired_rss[0].c_str(), paired_rss[1].c_str());
  }
  return 0;
}
