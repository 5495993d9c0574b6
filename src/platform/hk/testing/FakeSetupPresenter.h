#pragma once

#include "platform/hk/AccessorySetupPresenter.h"

#include <functional>
#include <optional>
#include <vector>

namespace hk::testing {

// A set-up sheet without a screen. By default it keeps each request open until the test
// answers it (choose / cancel); with an answerer set it answers on the next turn of the loop.
class FakeSetupPresenter : public AccessorySetupPresenter {
public:
    using Answerer = std::function<std::optional<AccessorySetupChoice>(const AccessorySetupRequest&)>;

    void presentAccessorySetup(const AccessorySetupRequest& request, Completion done) override;

    // Answers every later request at once (posted) with what `answerer` returns.
    void answerWith(Answerer answerer) { answerer_ = std::move(answerer); }
    // Answers always: the first offered accessory (or the one named), with its own code.
    void alwaysChoose(std::string displayName = {}, std::string code = {});
    void alwaysCancel();

    // The requests shown so far, and whether the last one still waits for an answer.
    const std::vector<AccessorySetupRequest>& requests() const { return requests_; }
    bool isShowing() const { return static_cast<bool>(pending_); }
    // Answers the waiting request.
    void choose(AccessorySetupChoice choice);
    void cancel();

private:
    Answerer answerer_;
    std::vector<AccessorySetupRequest> requests_;
    Completion pending_;
};

}  // namespace hk::testing
