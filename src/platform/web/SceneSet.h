#pragma once

#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class FrameSource;

// What a browser tab asks for when it opens a scene of its own: its width in points and
// the address it was opened at (the part after "#", empty for the start screen).
struct SceneRequest {
    double width = 0;
    std::string path;
};

// The scenes of the web display: one per browser tab, each its own frame source (in the
// application, its own window made from the storyboard).
//
// A scene is attached to at most one connection. When that connection goes, the scene is
// kept for `keepFor` (a tab that reloads or loses its network for a moment comes back to it
// with the identifier it was given, kept in its session storage); then a loop timer releases
// it. Of the scenes kept without a connection at most `maxDetached` stay; beyond that the one
// that has waited longest goes first.
class SceneSet {
public:
    using Factory = std::function<std::shared_ptr<FrameSource>(const SceneRequest&)>;

    struct Scene {
        std::string id;
        std::shared_ptr<FrameSource> source;
        std::uint64_t connection = 0;  // 0: none
        std::optional<runloop::TimerId> release;
        // The last frame sent to the scene's connection (nothing is sent while it is the same).
        std::shared_ptr<const std::string> frame;
        // The address last told to the connection.
        std::optional<std::string> address;
        // A new scene whose first frame waits for the screens to fill in (nothing is sent meanwhile).
        bool settling = false;
        // The width its window was last given by a hello or at its making (0: the default).
        double width = 0;
    };

    SceneSet(runloop::RunLoop& loop, Factory factory, std::chrono::milliseconds keepFor, std::size_t maxDetached);
    ~SceneSet();
    SceneSet(const SceneSet&) = delete;
    SceneSet& operator=(const SceneSet&) = delete;

    // Attaches `connection` to the scene named `wanted` when it is kept and free (`resumed`
    // set), else to a new scene made for `request`. Null when the factory makes none.
    Scene* attach(std::string_view wanted, std::uint64_t connection, const SceneRequest& request, bool& resumed);
    // A new scene made for `request` that no connection holds yet (a page drawn with its first
    // screen names it, and the page's socket then attaches to it): it waits `keepFor` and counts
    // against `maxDetached` like a scene whose connection went, so pages that never open a
    // socket cannot pile scenes up. Null when the factory makes none.
    Scene* reserve(const SceneRequest& request);
    // Lets a scene no connection holds go now (a reserved scene that no page will name).
    void discard(const std::string& id) { release(id); }
    // The scene of a connection, or null.
    Scene* sceneOf(std::uint64_t connection);
    Scene* find(std::string_view id);
    // The connection is gone: its scene waits `keepFor`, then goes.
    void detach(std::uint64_t connection);
    // Releases every scene now.
    void clear();

    std::size_t size() const { return scenes_.size(); }
    std::vector<std::string> ids() const;
    std::size_t attachedCount() const;

private:
    void release(std::string id);
    // The scene waits `keepFor` without a connection, then goes.
    void keep(const std::string& id);
    void trimDetached();

    runloop::RunLoop& loop_;
    Factory factory_;
    std::chrono::milliseconds keepFor_;
    std::size_t maxDetached_;
    std::map<std::string, Scene, std::less<>> scenes_;
    std::map<std::uint64_t, std::string> byConnection_;
    // Detached scenes in the order they lost their connection.
    std::uint64_t detachOrder_ = 0;
    std::map<std::uint64_t, std::string> detached_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace web
