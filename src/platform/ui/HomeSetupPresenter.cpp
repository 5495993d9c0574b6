/*
 * Carries an accessory set-up request from the platform to the on-screen sheet and the user's
 * choice back. Nearby accessories and rooms become plain lists for the sheet, and the indexes it
 * returns are looked up in the request again. Both lists must therefore keep the request's order
 * and length.
 */
#include "platform/ui/HomeSetupPresenter.h"

#include "platform/hk/Home.h"
#include "platform/hk/Room.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AccessorySetupSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

HomeSetupPresenter::HomeSetupPresenter(std::weak_ptr<Window> window) : window_(std::move(window)) {}

void HomeSetupPresenter::presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) {
    auto window = window_.lock();
    // Decided on each call, so the fallback serves a presenter made without a window as well as
    // one whose window is gone.
    if (!window) {
        if (auto app = Application::shared()) window = app->window();
    }
    std::shared_ptr<ViewController> presenter = window ? window->rootViewController() : nullptr;

    std::vector<AccessorySetupSheet::Candidate> candidates;
    for (const auto& nearby : request.accessories) {
        std::string label = nearby.category.localizedDescription();
        // A category text "Light" with code "123" gives "Light, set-up code 123"; with no category
        // text the comma is left out.
        if (!nearby.setupCode.empty()) label += (label.empty() ? "" : ", ") + std::string("set-up code ") + nearby.setupCode;
        candidates.push_back({nearby.displayName, std::move(label)});
    }
    std::vector<std::string> roomNames;
    // A null room gets an empty name instead of being skipped, so the indexes after it still match
    // request.rooms.
    for (const auto& room : request.rooms) roomNames.push_back(room ? room->name() : std::string());

    // The callback owns a copy of the request, because the caller's reference may no longer be
    // valid when the user answers.
    auto request_ = std::make_shared<hk::AccessorySetupRequest>(request);
    AccessorySetupSheet::present(presenter, std::move(candidates), std::move(roomNames),
                                 [request_, done = std::move(done)](std::optional<AccessorySetupSheet::Choice> choice) {
                                     std::optional<hk::AccessorySetupChoice> answer;
                                     // With no choice, or a candidate index past the end, the
                                     // answer stays empty and is still delivered.
                                     if (choice && choice->candidate < request_->accessories.size()) {
                                         hk::AccessorySetupChoice c;
                                         c.accessory = request_->accessories[choice->candidate].accessory.uniqueIdentifier;
                                         c.setupCode = choice->setupCode;
                                         if (choice->room && *choice->room < request_->rooms.size()) {
                                             c.room = request_->rooms[*choice->room];
                                             if (request_->home && c.room == request_->home->roomForEntireHome()) c.room = nullptr;
                                         }
                                         answer = std::move(c);
                                     }
                                     // The platform hears back on the main loop, never inside the user's tap.
                                     auto deliver = [done, answer] {
                                         if (done) done(answer);
                                     };
                                     // With no main loop to post to, the answer is delivered at
                                     // once, inside the sheet's callback.
                                     if (auto* loop = runloop::RunLoop::mainIfAny()) loop->post(deliver);
                                     else deliver();
                                 });
}

}  // namespace ui
