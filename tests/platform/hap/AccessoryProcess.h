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
#include <memory>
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
        : state_(std::make_shared<State>(loop)) {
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
        state_->output.assign(out[0]);
        readLine(state_);
    }
    ~AccessoryProcess() {
        stop();
        // A read still waiting completes later, aborted: it holds the state, not this object.
        boost::system::error_code ignored;
        state_->output.close(ignored);
    }
    AccessoryProcess(const AccessoryProcess&) = delete;
    AccessoryProcess& operator=(const AccessoryProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Every line the script printed so far.
    const std::vector<std::string>& lines() const { return state_->lines; }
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
    // What the reads use, shared with the read waiting so that it may outlive the process object.
    struct State {
        explicit State(runloop::RunLoop& loop) : output(loop.context()) {}
        boost::asio::posix::stream_descriptor output;
        boost::asio::streambuf buffer;
        std::vector<std::string> lines;
    };
    static void readLine(const std::shared_ptr<State>& state) {
        boost::asio::async_read_until(state->output, state->buffer, '\n', [state](const boost::system::error_code& ec, std::size_t) {
            if (ec) return;
            std::istream in(&state->buffer);
            std::string line;
            std::getline(in, line);
            state->lines.push_back(line);
            readLine(state);
        });
    }
    pid_t pid_ = -1;
    int input_ = -1;
    std::shared_ptr<State> state_;
};

}  // namespace hap::testing
