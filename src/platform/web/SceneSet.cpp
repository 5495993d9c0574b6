#include "platform/web/SceneSet.h"

#include "platform/web/AccessToken.h"
#include "platform/web/FrameSource.h"

#include <vector>

namespace web {

SceneSet::SceneSet(runloop::RunLoop& loop, Factory factory, std::chrono::milliseconds keepFor, std::size_t maxDetached)
    : loop_(loop), factory_(std::move(factory)), keepFor_(keepFor), maxDetached_(maxDetached) {}

SceneSet::~SceneSet() { clear(); }

SceneSet::Scene* SceneSet::attach(std::string_view wanted, std::uint64_t connection, const SceneRequest& request,
                                  bool& resumed) {
    resumed = false;
    if (auto it = byConnection_.find(connection); it != byConnection_.end()) return find(it->second);
    if (!wanted.empty()) {
        if (auto* kept = find(wanted); kept && kept->connection == 0) {
            if (kept->release) loop_.cancel(*kept->release);
            kept->release.reset();
            std::erase_if(detached_, [&](const auto& entry) { return entry.second == kept->id; });
            kept->connection = connection;
            // The new connection starts from a full frame.
            kept->frame.reset();
            kept->address.reset();
            byConnection_[connection] = kept->id;
            resumed = true;
            return kept;
        }
    }
    auto source = factory_ ? factory_(request) : nullptr;
    if (!source) return nullptr;
    // The identifier is a secret of the tab: as unguessable as the access token.
    std::string id = AccessToken::generate().text().substr(0, 32);
    auto [it, added] = scenes_.emplace(id, Scene{id, std::move(source), connection, std::nullopt, nullptr, std::nullopt});
    it->second.width = request.width;
    byConnection_[connection] = id;
    return &it->second;
}

SceneSet::Scene* SceneSet::reserve(const SceneRequest& request) {
    auto source = factory_ ? factory_(request) : nullptr;
    if (!source) return nullptr;
    std::string id = AccessToken::generate().text().substr(0, 32);
    auto [it, added] = scenes_.emplace(id, Scene{id, std::move(source), 0, std::nullopt, nullptr, std::nullopt});
    it->second.width = request.width;
    keep(id);
    // Trimming may have let the new scene go already (no room for any kept scene).
    return find(id);
}

SceneSet::Scene* SceneSet::sceneOf(std::uint64_t connection) {
    auto it = byConnection_.find(connection);
    return it == byConnection_.end() ? nullptr : find(it->second);
}

SceneSet::Scene* SceneSet::find(std::string_view id) {
    auto it = scenes_.find(id);
    return it == scenes_.end() ? nullptr : &it->second;
}

void SceneSet::detach(std::uint64_t connection) {
    auto it = byConnection_.find(connection);
    if (it == byConnection_.end()) return;
    std::string id = it->second;
    byConnection_.erase(it);
    auto* scene = find(id);
    if (!scene) return;
    scene->connection = 0;
    keep(id);
}

void SceneSet::keep(const std::string& id) {
    auto* scene = find(id);
    if (!scene) return;
    detached_[++detachOrder_] = id;
    scene->release = loop_.after(keepFor_, [this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        if (auto* kept = find(id)) kept->release.reset();
        release(id);
    });
    trimDetached();
}

void SceneSet::trimDetached() {
    while (detached_.size() > maxDetached_) {
        std::string oldest = detached_.begin()->second;  // a copy: release() erases the entry
        release(oldest);
    }
}

void SceneSet::release(std::string id) {
    auto it = scenes_.find(id);
    if (it == scenes_.end() || it->second.connection != 0) return;
    if (it->second.release) loop_.cancel(*it->second.release);
    std::erase_if(detached_, [&](const auto& entry) { return entry.second == id; });
    // The scene's screens go after it has left the set: their destructors may reach back.
    auto source = std::move(it->second.source);
    scenes_.erase(it);
    source.reset();
}

void SceneSet::clear() {
    for (auto& [id, scene] : scenes_)
        if (scene.release) loop_.cancel(*scene.release);
    std::vector<std::shared_ptr<FrameSource>> sources;
    for (auto& [id, scene] : scenes_) sources.push_back(std::move(scene.source));
    scenes_.clear();
    byConnection_.clear();
    detached_.clear();
    sources.clear();
}

std::vector<std::string> SceneSet::ids() const {
    std::vector<std::string> out;
    out.reserve(scenes_.size());
    for (const auto& [id, scene] : scenes_) out.push_back(id);
    return out;
}

std::size_t SceneSet::attachedCount() const { return byConnection_.size(); }

}  // namespace web
