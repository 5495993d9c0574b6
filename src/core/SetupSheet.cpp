#include "core/SetupSheet.h"

#include "platform/hk/Room.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/AccessorySetupSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Banner.h"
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
    // A device that checks its code itself does not tell it: its label shows kind and model.
    if (accessory.pairsWithCode) {
        const auto& model = accessory.accessory.model;
        return accessory.category.localizedDescription() + (model && !model->empty() ? ", model " + *model : std::string());
    }
    return accessory.category.localizedDescription() + ", set-up code " + accessory.setupCode;
}

namespace {

hk::AccessorySetupChoice platformChoice(const hk::AccessorySetupRequest& request, const ui::AccessorySetupSheet::Choice& choice) {
    hk::AccessorySetupChoice answer;
    if (choice.host) {
        answer.host = choice.host;
        answer.port = choice.port;
    } else if (choice.candidate < request.accessories.size()) {
        answer.accessory = request.accessories[choice.candidate].accessory.uniqueIdentifier;
    }
    answer.setupCode = choice.setupCode;
    if (choice.room && *choice.room < request.rooms.size()) answer.room = request.rooms[*choice.room];
    return answer;
}

}  // namespace

void SetupSheet::presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) {
    std::vector<ui::AccessorySetupSheet::Candidate> candidates;
    candidates.reserve(request.accessories.size());
    for (const auto& nearby : request.accessories)
        candidates.push_back({nearby.displayName, labelText(nearby), nearby.pairsWithCode});
    std::vector<std::string> rooms;
    rooms.reserve(request.rooms.size());
    for (const auto& room : request.rooms) rooms.push_back(room ? room->name() : std::string());

    // The sheet answers with positions in the lists it was given; turn them back into the
    // platform's objects.
    ui::AccessorySetupSheet::Options options;
    options.offersAddress = request.offersAddressEntry;
    options.note = request.note;
    if (request.pair) {
        options.check = [request](const ui::AccessorySetupSheet::Choice& choice, ui::AccessorySetupSheet::CheckDone reply) {
            request.pair(platformChoice(request, choice), [reply](hk::OptionalError error) {
                reply(error ? std::optional(error->localizedDescription()) : std::nullopt);
            });
        };
    }
    auto presenter = presenter_();
    if (request.checkCode) {
        std::weak_ptr<ui::ViewController> from = presenter;
        options.validate = [request, from](const ui::AccessorySetupSheet::Choice& choice) -> std::optional<std::string> {
            auto error = request.checkCode(platformChoice(request, choice));
            if (!error) return std::nullopt;
            // The refusal is printed as it always was; the sheet stays at the code step and
            // says so, and the scene shows it in a banner too.
            oslog::printLine(error->description());
            if (auto screen = from.lock()) {
                if (auto window = screen->window()) window->showBanner(ui::Banner::error(ui::AccessorySetupSheet::wrongCodeMessage));
            }
            return std::string(ui::AccessorySetupSheet::wrongCodeMessage);
        };
    }
    ui::AccessorySetupSheet::present(
        presenter, std::move(candidates), std::move(rooms), std::move(options),
        [request, done = std::move(done)](std::optional<ui::AccessorySetupSheet::Choice> choice) {
            if (!choice || (!choice->host && choice->candidate >= request.accessories.size())) {
                done(std::nullopt);
                return;
            }
            done(platformChoice(request, *choice));
        });
}

}  // namespace Domivo
