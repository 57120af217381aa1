#include "fault_harness.h"

#include "archive_builder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <fstream>

namespace fault {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_pemrix;
using testing_support::RunOptions;

Bytes text_of(size_t size, int seed) {
    std::mt19937 random((uint32_t)seed);
    static const char* WORDS[] = {"archive", "member", "header", "window", "match", "literal", "tree",
                                  "frequency", "position", "interrupt", "backup", "temporary", "rename"};
    Bytes out;
    while (out.size() < size) {
        std::string word = WORDS[random() % 13];
        if (random() % 4 == 0) word += " " + std::to_string(random() % 10000);
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes noise(size_t size, int seed) {
    std::mt19937 random((uint32_t)seed);
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)random();
    return out;
}

Bytes stored_archive(const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<testing_support::MemberSpec> specs;
    for (const auto& [name, data] : members) {
        testing_support::MemberSpec m;
        m.name = name;
        m.data = data;
        m.crc = testing_support::crc16(data);
        specs.push_back(m);
    }
    return testing_support::archive_bytes(specs);
}

void build_command_line(CommandLine* line, const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_env) {
    line->env = {"TZ=UTC", "PATH=/usr/bin:/bin", "LANG=C", "HOME=/nonexistent"};
    line->env.insert(line->env.end(), extra_env.begin(), extra_env.end());
    line->words = {"pemrix"};
    line->words.insert(line->words.end(), args.begin(), args.end());
    line->argv.clear();
    line->envp.clear();
    for (auto& w : line->words) line->argv.push_back(w.data());
    line->argv.push_back(nullptr);
    for (auto& e : line->env) line->envp.push_back(e.data());
    line->envp.push_back(nullptr);
}

Running launch(const std::vector<std::string>& args, const Launch& how) {
    Running run;
    CommandLine line;
    build_command_line(&line, args, how.env);
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return run;
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (::chdir(how.directory.c_str()) != 0) ::_exit(126);
        if (how.file_size_limit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {(rlim_t)how.file_size_limit, (rlim_t)how.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(PEMRIX_BINARY, line.argv.data(), line.envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    run.pid = child;
    run.out_fd = out_pipe[0];
    run.err_fd = err_pipe[0];
    return run;
}

// Reads what is ready on the program's output pipes, waiting at most wait_ms, also
// watching extra_fd; returns the poll flags of extra_fd.
static short pump(Running& run, int wait_ms, int extra_fd) {
    struct pollfd fds[3] = {{run.out_fd, POLLIN, 0}, {run.err_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
    int ready = ::poll(fds, 3, wait_ms);
    if (ready <= 0) return 0;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        std::string& into = i == 0 ? run.out : run.err;
        int& fd = i == 0 ? run.out_fd : run.err_fd;
        if (n > 0) {
            into.append(buffer, (size_t)n);
        } else {
            ::close(fd);
            fd = -1;
        }
    }
    return fds[2].revents;
}

RunResult finish(Running& run, int timeout_seconds) {
    RunResult result{-1, "", ""};
    if (run.pid < 0) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool killed = false;
    while (run.out_fd >= 0 || run.err_fd >= 0) {
        pump(run, 100, -1);
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(-run.pid, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.pid = -1;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    result.out = run.out;
    result.err = run.err;
    return result;
}

Watch::Watch() {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

Watch::~Watch() {
    if (fd >= 0) ::close(fd);
}

void Watch::add(const std::string& path, unsigned mask) {
    ::inotify_add_watch(fd, path.c_str(), mask);
}

bool wait_for(Running& run, Watch& watch, const std::function<bool(const std::string&, unsigned)>& accept,
              int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.out_fd < 0 && run.err_fd < 0) return false;  // the program has ended
        short flags = pump(run, 50, watch.fd);
        if (!(flags & POLLIN)) continue;
        alignas(struct inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(watch.fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(at);
                std::string name = event->len > 0 ? std::string(event->name) : std::string();
                if (accept(name, event->mask)) return true;
                at += sizeof(struct inotify_event) + event->len;
            }
        }
    }
    return false;
}

std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> files;
    std::error_code ignored;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = fs::directory_iterator(dir, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        files.push_back(fs::read_symlink(it->path(), ignored).string());
    }
    return files;
}

bool has_open(pid_t pid, const std::string& path_suffix) {
    for (const auto& f : open_files(pid)) {
        if (f.size() >= path_suffix.size() && f.compare(f.size() - path_suffix.size(), path_suffix.size(), path_suffix) == 0)
            return true;
    }
    return false;
}

bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

std::vector<std::string> temp_files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(dir, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        std::string name = it->path().filename().string();
        if (name.size() == 8 && name.compare(0, 2, "lh") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

static uint32_t get_le(const Bytes& a, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (uint32_t)a[at + i] << (8 * i);
    return v;
}

// Walks the archive; calls each for every sound header, returns the first fault found.
static std::string walk(const Bytes& a, const std::function<void(const Member&)>& each) {
    size_t at = 0;
    for (int index = 0;; ++index) {
        std::string where = "member " + std::to_string(index) + " at " + std::to_string(at) + ": ";
        if (at >= a.size()) return "no end marker";
        int h = a[at];
        if (h == 0) return at + 1 == a.size() ? "" : "bytes after the end marker";
        if (h < 22 || at + 2 + (size_t)h > a.size()) return where + "header cut short";
        unsigned sum = 0;
        for (size_t i = at + 2; i < at + 2 + (size_t)h; ++i) sum += a[i];
        if ((uint8_t)sum != a[at + 1]) return where + "header checksum wrong";
        int n = a[at + 21];
        if (h - n != 22) return where + "header without exactly a CRC field";
        Member m{std::string(a.begin() + (long)at + 22, a.begin() + (long)at + 22 + n), (int32_t)get_le(a, at + 7, 4),
                 (int32_t)get_le(a, at + 11, 4), std::string(a.begin() + (long)at + 2, a.begin() + (long)at + 7)};
        if (m.packed_size < 0 || at + 2 + (size_t)h + (size_t)m.packed_size > a.size()) return where + "data past the end";
        if (m.method == "-lh0-" && m.packed_size != m.original_size) return where + "stored member with two sizes";
        each(m);
        at += 2 + (size_t)h + (size_t)m.packed_size;
    }
}

std::string archive_faults(const Bytes& archive) {
    return walk(archive, [](const Member&) {});
}

std::vector<Member> members_of(const Bytes& archive) {
    std::vector<Member> members;
    walk(archive, [&](const Member& m) { members.push_back(m); });
    return members;
}

std::vector<std::string> member_names(const Bytes& archive) {
    std::vector<std::string> names;
    for (const auto& m : members_of(archive)) names.push_back(m.name);
    return names;
}

std::string test_faults(const std::string& dir, const std::string& archive) {
    RunResult r = run_pemrix({"t", archive}, {dir});
    if (r.exit_code != 0) return "test ended with exit code " + std::to_string(r.exit_code) + ": " + r.err;
    if (r.err.find("CRC failed") != std::string::npos) return "CRC failed: " + r.err;
    if (r.err.find("Warning") != std::string::npos) return "warnings: " + r.err;
    return "";
}

Bytes extracted_member(const std::string& scratch, const std::string& archive_path, const std::string& member,
                       bool* found) {
    static int serial = 0;
    std::string dir = scratch + "/extract" + std::to_string(++serial);
    fs::create_directories(dir);
    fs::copy_file(archive_path, dir + "/copy.lzh");
    RunResult r = run_pemrix({"xq", "copy.lzh"}, {dir});
    std::string path = dir + "/" + member;
    std::replace(path.begin(), path.end(), '\\', '/');
    *found = r.exit_code == 0 && fs::is_regular_file(path);
    return *found ? read_file(path) : Bytes{};
}

}  // namespace fault

namespace fault {

static std::string backup_name_of(const std::string& archive) {
    size_t dot = archive.rfind('.');
    return (dot == std::string::npos ? archive : archive.substr(0, dot)) + ".bak";
}

void PrintTo(Outcome outcome, std::ostream* os) {
    *os << (outcome == Outcome::OLD ? "the old archive" : outcome == Outcome::NEW ? "a new archive" : "a broken archive");
}

Before remember(const std::string& dir, const std::string& archive, const std::vector<std::string>& temp_dirs) {
    Before before;
    before.dir = dir;
    before.archive = archive;
    before.had_archive = fs::exists(dir + "/" + archive);
    before.archive_bytes = read_file(dir + "/" + archive);
    std::string backup = dir + "/" + backup_name_of(archive);
    before.had_backup = fs::exists(backup);
    if (before.had_backup) before.backup_bytes = read_file(backup);
    before.temp_dirs = temp_dirs;
    before.temp_dirs.push_back(dir);
    return before;
}

Outcome judge(const Before& before, const std::vector<std::string>& new_names, std::string* faults) {
    std::string found;
    for (const auto& d : before.temp_dirs) {
        for (const auto& t : temp_files_in(d)) found += "temporary archive " + d + "/" + t + " left behind; ";
    }
    std::string archive_path = before.dir + "/" + before.archive;
    std::string backup_path = before.dir + "/" + backup_name_of(before.archive);
    Outcome outcome = Outcome::BROKEN;
    if (!fs::exists(archive_path) && !before.had_archive) {
        outcome = Outcome::OLD;
        if (fs::exists(backup_path) != before.had_backup) found += "a backup appeared for an archive that did not exist; ";
    } else if (!fs::exists(archive_path)) {
        found += "the archive is gone";
        found += fs::exists(backup_path) && read_file(backup_path) == before.archive_bytes ? " (the old one is the backup); "
                                                                                         : "; ";
    } else {
        Bytes now = read_file(archive_path);
        if (now == before.archive_bytes) {
            outcome = Outcome::OLD;
            bool backup_now = fs::exists(backup_path);
            if (backup_now != before.had_backup || (backup_now && read_file(backup_path) != before.backup_bytes))
                found += "the archive is the old one but its backup changed; ";
        } else {
            std::string damage = archive_faults(now);
            if (damage.empty()) damage = test_faults(before.dir, before.archive);
            if (damage.empty() && member_names(now) != new_names) damage = "the new archive holds other members";
            if (!damage.empty()) {
                found += "the archive is neither the old one nor a complete new one: " + damage + "; ";
            } else {
                outcome = Outcome::NEW;
                if (before.had_archive && (!fs::exists(backup_path) || read_file(backup_path) != before.archive_bytes))
                    found += "a new archive without the old one as its backup; ";
            }
        }
    }
    *faults = found;
    return outcome;
}

}  // namespace fault
