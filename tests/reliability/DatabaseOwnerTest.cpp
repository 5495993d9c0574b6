// One Domivo per home database, process against process: while one serves a file, a second
// one started on the same file is refused at once, naming the file and the first one's
// process id, and the first one serves on.
//
// The test never sleeps: it reads the processes' output as it comes, with a bound on the
// whole run.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// `domivo --db PATH --port 0`, its standard output and error on pipes.
struct Domivo {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string output;
    std::string errors;

    explicit Domivo(const std::string& database) {
        int outPipe[2];
        int errPipe[2];
        if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
            ::execl(DOMIVO_BINARY, DOMIVO_BINARY, "--db", database.c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out = outPipe[0];
        err = errPipe[0];
    }

    ~Domivo() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int fd : {out, err})
            if (fd >= 0) ::close(fd);
    }

    // Reads both pipes until `done` holds, or both are closed, or the bound is reached.
    template <class Done>
    void readUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && (out >= 0 || err >= 0)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "domivo took too long; its output: " << output << errors;
                return;
            }
            pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0) continue;
                char chunk[4096];
                ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
                int& fd = i == 0 ? out : err;
                if (n <= 0) {
                    ::close(fd);
                    fd = -1;
                    continue;
                }
                (i == 0 ? output : errors).append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

    // Waits for the process to end; its exit status.
    int wait() {
        readUntil([] { return false; });  // to the end of its output
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

}  // namespace

TEST(DatabaseOwner, ASecondDomivoOnTheSameFileIsRefusedNamingTheFileAndTheFirstOne) {
    const auto directory = std::filesystem::temp_directory_path() / ("domivo-owner-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string database = (directory / "home.db").string();

    Domivo first(database);
    first.readUntil([&] { return first.output.find(" is serving ") != std::string::npos; });
    ASSERT_NE(first.output.find(" is serving " + database), std::string::npos) << first.output << first.errors;

    Domivo second(database);
    int status = second.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(second.errors, "domivo: Cannot use the home database \"" + database +
                                 "\": it is in use by another Domivo process (pid " + std::to_string(first.pid) +
                                 ").\n");
    EXPECT_EQ(second.output, "");

    // The first one serves on, and stops cleanly, its lock file with it.
    EXPECT_EQ(::waitpid(first.pid, nullptr, WNOHANG), 0);
    ::kill(first.pid, SIGTERM);
    status = first.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << first.errors;
    EXPECT_FALSE(std::filesystem::exists(database + "-lock"));

    std::filesystem::remove_all(directory);
}
