#include "platform/ui/AccessorySetupSheet.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

// One run of the sheet: the steps keep it alive through their handlers.
struct SetupFlow : std::enable_shared_from_this<SetupFlow> {
    std::weak_ptr<ViewController> presenter;
    std::vector<AccessorySetupSheet::Candidate> candidates;
    std::vector<std::string> rooms;
    AccessorySetupSheet::Done done;

    void finish(std::optional<AccessorySetupSheet::Choice> choice) {
        if (!done) return;
        auto call = std::move(done);
        done = nullptr;
        call(std::move(choice));
    }

    bool canShow() const {
        auto screen = presenter.lock();
        if (!screen) return false;
        auto root = screen;
        while (auto p = root->parent()) root = p;
        return !root->presentedViewController();
    }

    bool show(const std::shared_ptr<AlertController>& alert) {
        if (!canShow()) return false;
        presenter.lock()->presentViewController(alert, true);
        return true;
    }

    void addCancel(AlertController& alert) {
        auto self = shared_from_this();
        alert.addAction(AlertAction::withTitle(AccessorySetupSheet::cancelTitle, AlertActionStyle::cancel,
                                               [self](AlertAction&) { self->finish(std::nullopt); }));
    }

    void pickAccessory() {
        auto self = shared_from_this();
        auto sheet = AlertController::withTitle(
            AccessorySetupSheet::pickTitle,
            candidates.empty() ? AccessorySetupSheet::noneNearbyMessage : AccessorySetupSheet::pickMessage,
            AlertControllerStyle::actionSheet);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            sheet->addAction(AlertAction::withTitle(candidates[i].name, AlertActionStyle::defaultStyle,
                                                    [self, i](AlertAction&) { self->askCode(i); }));
        }
        addCancel(*sheet);
        if (!show(sheet)) finish(std::nullopt);
    }

    void askCode(std::size_t candidate) {
        auto self = shared_from_this();
        const auto& c = candidates[candidate];
        std::string message = "Type the set-up code of \xE2\x80\x9C" + c.name + "\xE2\x80\x9D.";
        if (!c.label.empty()) message += " Its label reads: " + c.label;
        auto alert = AlertController::withTitle(AccessorySetupSheet::codeTitle, message, AlertControllerStyle::alert);
        alert->addTextField([](TextField& field) { field.setPlaceholder(AccessorySetupSheet::codePlaceholder); });
        addCancel(*alert);
        std::weak_ptr<AlertController> weakAlert = alert;
        alert->addAction(AlertAction::withTitle(AccessorySetupSheet::nextTitle, AlertActionStyle::defaultStyle,
                                                [self, candidate, weakAlert](AlertAction&) {
                                                    std::string code;
                                                    if (auto a = weakAlert.lock(); a && !a->textFields().empty()) {
                                                        code = a->textFields().front()->text().value_or("");
                                                    }
                                                    self->pickRoom(candidate, std::move(code));
                                                }));
        if (!show(alert)) finish(std::nullopt);
    }

    void pickRoom(std::size_t candidate, std::string code) {
        if (rooms.empty()) {
            finish(AccessorySetupSheet::Choice{candidate, std::move(code), std::nullopt});
            return;
        }
        auto self = shared_from_this();
        auto sheet = AlertController::withTitle(AccessorySetupSheet::roomTitle, std::nullopt, AlertControllerStyle::actionSheet);
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            sheet->addAction(AlertAction::withTitle(rooms[r], AlertActionStyle::defaultStyle,
                                                    [self, candidate, code, r](AlertAction&) {
                                                        self->finish(AccessorySetupSheet::Choice{candidate, code, r});
                                                    }));
        }
        addCancel(*sheet);
        if (!show(sheet)) finish(std::nullopt);
    }
};

}  // namespace

void AccessorySetupSheet::present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                                  std::vector<std::string> rooms, Done done) {
    auto flow = std::make_shared<SetupFlow>();
    flow->presenter = presenter;
    flow->candidates = std::move(candidates);
    flow->rooms = std::move(rooms);
    flow->done = std::move(done);
    if (!flow->canShow()) {
        // Nothing to show it on: the caller still hears back once, later, as if cancelled.
        if (auto* loop = runloop::RunLoop::mainIfAny()) {
            loop->post([flow] { flow->finish(std::nullopt); });
        } else {
            flow->finish(std::nullopt);
        }
        return;
    }
    flow->pickAccessory();
}

}  // namespace ui
