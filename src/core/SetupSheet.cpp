#include "core/SetupSheet.h"

#include "platform/hk/Room.h"
#include "platform/ui/AccessorySetupSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace Domivo {

SetupSheet::SetupSheet(PresenterLookup presenter) : presenter_(std::move(presenter)) {
    if (!presenter_) {
        presenter_ = []() -> std::shared_ptr<ui::ViewController> {
            // The scene the user acted in last: the one whose add button started the flow.
            auto window = ui::Window::keyWindow();
            if (!window) {
                auto application = ui::Application::shared();
                window = application ? application->window() : nullptr;
            }
            return window ? window->rootViewController() : nullptr;
        };
    }
}

std::string SetupSheet::labelText(const hk::NearbyAccessory& accessory) {
    return accessory.category.localizedDescription() + ", set-up code " + accessory.setupCode;
}

void SetupSheet::presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) {
    std::vector<ui::AccessorySetupSheet::Candidate> candidates;
    candidates.reserve(request.accessories.size());
    for (const auto& nearby : request.accessories) candidates.push_back({nearby.displayName, labelText(nearby)});
    std::vector<std::string> rooms;
    rooms.reserve(request.rooms.size());
    for (const auto& room : request.rooms) rooms.push_back(room ? room->name() : std::string());

    // The sheet answers with positions in the lists it was given; turn them back into the
    // platform's objects.
    ui::AccessorySetupSheet::present(
        presenter_(), std::move(candidates), std::move(rooms),
        [request, done = std::move(done)](std::optional<ui::AccessorySetupSheet::Choice> choice) {
            if (!choice || choice->candidate >= request.accessories.size()) {
                done(std::nullopt);
                return;
            }
            hk::AccessorySetupChoice answer;
            answer.accessory = request.accessories[choice->candidate].accessory.uniqueIdentifier;
            answer.setupCode = choice->setupCode;
            if (choice->room && *choice->room < request.rooms.size()) answer.room = request.rooms[*choice->room];
            done(std::move(answer));
        });
}

}  // namespace Domivo
