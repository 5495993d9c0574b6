/*
 * Answers set-up requests either through a stored answerer or by holding the completion until the
 * test calls choose or cancel. Either way the request is recorded first.
 */
#include "platform/hk/testing/FakeSetupPresenter.h"

#include "platform/runloop/RunLoop.h"

namespace hk::testing {

void FakeSetupPresenter::presentAccessorySetup(const AccessorySetupRequest& request, Completion done) {
    requests_.push_back(request);
    if (answerer_) {
        // The answerer runs during this call; only delivery of its answer waits for the loop.
        auto answer = answerer_(request);
        runloop::RunLoop::main().post([done = std::move(done), answer] { done(answer); });
        return;
    }
    pending_ = std::move(done);
}

void FakeSetupPresenter::alwaysChoose(std::string displayName, std::string code) {
    answerWith([displayName, code](const AccessorySetupRequest& request) -> std::optional<AccessorySetupChoice> {
        for (const auto& nearby : request.accessories) {
            // An empty name matches the first accessory offered. If a given name matches none, the
            // request is answered as cancelled.
            if (!displayName.empty() && nearby.displayName != displayName) continue;
            AccessorySetupChoice choice;
            choice.accessory = nearby.accessory.uniqueIdentifier;
            choice.setupCode = code.empty() ? nearby.setupCode : code;
            return choice;
        }
        return std::nullopt;
    });
}

void FakeSetupPresenter::alwaysCancel() {
    answerWith([](const AccessorySetupRequest&) { return std::optional<AccessorySetupChoice>(); });
}

void FakeSetupPresenter::choose(AccessorySetupChoice choice) {
    // The pending slot is emptied before the call, so the completion may present another request
    // without it being wiped afterwards. With nothing waiting, this does nothing.
    auto done = std::move(pending_);
    pending_ = nullptr;
    if (done) done(std::move(choice));
}

void FakeSetupPresenter::cancel() {
    auto done = std::move(pending_);
    pending_ = nullptr;
    if (done) done(std::nullopt);
}

}  // namespace hk::testing
