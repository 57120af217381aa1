#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace testing_support {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pemrix-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    path = made ? made : "";
}

ScratchDir::~ScratchDir() {
    if (!path.empty()) {
        std::error_code ignored;
        // Read-only members may have been extracted here; make everything removable first.
        for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path, ignored);
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, to_bytes(text));
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

Bytes to_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string to_string(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const char* set : {"calgary", "canterbury", "snappy-testdata"}) {
        std::string dir = std::string(PEMRIX_CORPUS) + "/" + set;
        for (auto it = std::filesystem::directory_iterator(dir, ignored);
             it != std::filesystem::directory_iterator(); it.increment(ignored)) {
            if (it->is_regular_file()) files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

static void drain(int fd, std::string& into) {
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, (size_t)n);
}

RunResult run_pemrix(const std::vector<std::string>& args, const RunOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0 || ::pipe(in_pipe) != 0) return {-1, "", "pipe"};
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (options.stdin_data.empty() && options.stdin_closed) {
            int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        } else {
            ::dup2(in_pipe[0], 0);
        }
        ::close(out_pipe[0]); ::close(err_pipe[0]); ::close(in_pipe[1]);
        if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
        if (options.file_size_limit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {(rlim_t)options.file_size_limit, (rlim_t)options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.open_files_limit >= 0) {
            struct rlimit limit = {(rlim_t)options.open_files_limit, (rlim_t)options.open_files_limit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<std::string> env = {"TZ=UTC", "PATH=/usr/bin:/bin", "LANG=C", "HOME=/nonexistent"};
        for (const auto& e : options.env) {
            std::string name = e.substr(0, e.find('='));
            env.erase(std::remove_if(env.begin(), env.end(),
                                     [&](const std::string& x) { return x.compare(0, name.size() + 1, name + "=") == 0; }),
                      env.end());
            env.push_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        std::vector<std::string> words = {"pemrix"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execve(PEMRIX_BINARY, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]); ::close(err_pipe[1]); ::close(in_pipe[0]);
    // Feed standard input; a program that does not read it must not block the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (!options.stdin_data.empty()) {
        ssize_t ignored = ::write(in_pipe[1], options.stdin_data.data(), options.stdin_data.size());
        (void)ignored;
    }
    ::close(in_pipe[1]);
    RunResult result{-1, "", ""};
    time_t deadline = std::time(nullptr) + options.timeout_seconds;
    bool out_open = true, err_open = true;
    bool interrupted = false;
    while (out_open || err_open) {
        struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, options.interrupt_when ? 10 : 200);
        if (ready > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    std::string& into = i == 0 ? result.out : result.err;
                    size_t before = into.size();
                    drain(fds[i].fd, into);
                    if (into.size() == before) (i == 0 ? out_open : err_open) = false;
                }
            }
        }
        if (options.interrupt_when && !interrupted && options.interrupt_when()) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
        if (std::time(nullptr) > deadline) {
            ::kill(-child, SIGKILL);
            break;
        }
    }
    ::close(out_pipe[0]); ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    return result;
}

}  // namespace testing_support
