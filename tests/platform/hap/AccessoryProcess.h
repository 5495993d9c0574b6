#pragma once

// The node accessory (tests/hap-accessory) as a child process, and a loop runner for tests
// that wait on real sockets. Used only inside a private network namespace.
#include "platform/runloop/RunLoop.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

extern char** environ;

namespace hap::testing {

// Runs the loop until `done` holds, waiting on its sockets between turns; false when that
// takes longer than the bound (a hung peer fails the test instead of hanging it). Timers stay
// on the loop's manual clock.
inline bool runUntil(runloop::RunLoop& loop, const std::function<bool()>& done,
                     std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        loop.runUntilIdle();
        if (done()) break;
        loop.context().restart();
        loop.context().run_one_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Where the accessory script and node are, from the test's environment; empty when the
// accessory implementation is not installed.
struct AccessoryScript {
    std::string node;
    std::string script;

    static AccessoryScript fromEnvironment() {
        const char* node = std::getenv("DOMIVO_NODE");
        const char* script = std::getenv("DOMIVO_HAP_ACCESSORY");
        if (!node || !*node || !script ||
            !std::filesystem::exists(std::filesystem::path(script).parent_path() / "node_modules/hap-nodejs"))
            return {};
        return {node, script};
    }
    bool available() const { return !node.empty(); }
};

// The node accessory script, started with pipes to its standard input and output.
class AccessoryProcess {
public:
    AccessoryProcess(runloop::RunLoop& loop, const AccessoryScript& script, std::uint16_t port, const std::string& storage,
                     const std::string& pin = "031-45-154")
        : output_(loop.context()) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string portText = std::to_string(port);
        const char* argv[] = {script.node.c_str(), script.script.c_str(), portText.c_str(), storage.c_str(), pin.c_str(), nullptr};
        // posix_spawn's argv is char* const[] for C's sake; it does not write to the strings.
        if (posix_spawn(&pid_, script.node.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_.assign(out[0]);
        readLine();
    }
    ~AccessoryProcess() { stop(); }
    AccessoryProcess(const AccessoryProcess&) = delete;
    AccessoryProcess& operator=(const AccessoryProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Every line the script printed so far.
    const std::vector<std::string>& lines() const { return lines_; }
    bool command(const std::string& line) {
        std::string text = line + "\n";
        return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Ends the script (it unpublishes and exits when its input ends) and waits for it.
    void stop() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    void readLine() {
        boost::asio::async_read_until(output_, buffer_, '\n', [this](const boost::system::error_code& ec, std::size_t) {
            if (ec) return;
            std::istream in(&buffer_);
            std::string line;
            std::getline(in, line);
            lines_.push_back(line);
            readLine();
        });
    }
    pid_t pid_ = -1;
    int input_ = -1;
    boost::asio::posix::stream_descriptor output_;
    boost::asio::streambuf buffer_;
    std::vector<std::string> lines_;
};

}  // namespace hap::testing
