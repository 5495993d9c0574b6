/*
 * Walks the user through picking an accessory, typing its code and picking a room, one alert at a
 * time, and reports the outcome through one callback. A shared flow object carries the state: the
 * handlers of each alert hold it strongly and call the next step, so nothing else has to own it. A
 * typed address can stand in for a listed candidate. The code goes to `validate` or `check`, and
 * an error leads back to the code step. Cancelling, or finding the screen taken, ends the flow
 * with none.
 */
#include "platform/ui/AccessorySetupSheet.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {

// One run of the sheet: the steps keep it alive through their handlers.
struct SetupFlow : std::enable_shared_from_this<SetupFlow> {
    // Weak, so the flow does not keep the screen alive; once it is gone the next show() fails and
    // the flow ends with none.
    std::weak_ptr<ViewController> presenter;
    std::vector<AccessorySetupSheet::Candidate> candidates;
    std::vector<std::string> rooms;
    AccessorySetupSheet::Options options;
    AccessorySetupSheet::Done done;
    // The alert shown while a device checks its code; answers that come after the user
    // cancelled it are passed over.
    std::weak_ptr<AlertController> pairingAlert;
    // Number of the latest check. Starting a check and cancelling one both raise it, so an answer
    // carrying an older number is recognised as stale.
    std::uint64_t checks = 0;

    // Clears `done` before calling it, so a second finish(), even one made from inside the
    // callback, does nothing.
    void finish(std::optional<AccessorySetupSheet::Choice> choice) {
        if (!done) return;
        auto call = std::move(done);
        done = nullptr;
        call(std::move(choice));
    }

    // Looks at the topmost parent, not at the presenter itself: an alert presented there counts as
    // taking the screen for the children too.
    bool canShow() const {
        auto screen = presenter.lock();
        if (!screen) return false;
        auto root = screen;
        while (auto p = root->parent()) root = p;
        return !root->presentedViewController();
    }

    // Relies on the step before having left the screen. That holds for steps started from an
    // action, as AlertController::answer() dismisses the alert before it runs the handler.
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

    // First step. The index captured by each action is the one that ends up in Choice::candidate,
    // so `candidates` must keep its order while the flow runs.
    void pickAccessory() {
        auto self = shared_from_this();
        std::string message = candidates.empty() ? AccessorySetupSheet::noneNearbyMessage : AccessorySetupSheet::pickMessage;
        if (options.note) message += " " + *options.note;
        auto sheet = AlertController::withTitle(AccessorySetupSheet::pickTitle, message, AlertControllerStyle::actionSheet);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            sheet->addAction(AlertAction::withTitle(candidates[i].name, AlertActionStyle::defaultStyle,
                                                    [self, i](AlertAction&) { self->askCode(i); }));
        }
        if (options.offersAddress) {
            sheet->addAction(AlertAction::withTitle(AccessorySetupSheet::addressActionTitle, AlertActionStyle::defaultStyle,
                                                    [self](AlertAction&) { self->askAddress({}, {}, std::nullopt); }));
        }
        addCancel(*sheet);
        if (!show(sheet)) finish(std::nullopt);
    }

    // Asks for host and port. After a mistake it is called again with what was typed, so the user
    // corrects the fields instead of starting over, and `problem` replaces the usual message.
    void askAddress(const std::string& host, const std::string& port, std::optional<std::string> problem) {
        auto self = shared_from_this();
        std::string message = problem ? *problem : std::string(AccessorySetupSheet::addressMessage);
        auto alert = AlertController::withTitle(AccessorySetupSheet::addressTitle, message, AlertControllerStyle::alert);
        // Capturing by reference is fine here: addTextField() runs the function before it returns
        // and does not keep it.
        alert->addTextField([&host](TextField& field) {
            field.setPlaceholder(AccessorySetupSheet::hostPlaceholder);
            if (!host.empty()) field.setText(host);
        });
        alert->addTextField([&port](TextField& field) {
            field.setPlaceholder(AccessorySetupSheet::portPlaceholder);
            if (!port.empty()) field.setText(port);
        });
        addCancel(*alert);
        // The alert owns the action and the action owns the handler, so a strong pointer in the
        // handler would be a cycle that never frees the alert.
        std::weak_ptr<AlertController> weakAlert = alert;
        alert->addAction(AlertAction::withTitle(AccessorySetupSheet::nextTitle, AlertActionStyle::defaultStyle,
                                                [self, weakAlert](AlertAction&) {
                                                    std::string host, port;
                                                    // The lock succeeds while the handler runs, since
                                                    // answer() holds the alert until then. The order of
                                                    // the fields is the order they were added: host,
                                                    // then port.
                                                    if (auto a = weakAlert.lock(); a && a->textFields().size() == 2) {
                                                        host = a->textFields()[0]->text().value_or("");
                                                        port = a->textFields()[1]->text().value_or("");
                                                    }
                                                    self->addressTyped(trimmed(host), trimmed(port));
                                                }));
        if (!show(alert)) finish(std::nullopt);
    }

    // Strips spaces and tabs at both ends; text made only of these comes back empty and so counts
    // as a missing host or a bad port.
    static std::string trimmed(const std::string& text) {
        auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return {};
        auto last = text.find_last_not_of(" \t");
        return text.substr(first, last - first + 1);
    }

    void addressTyped(const std::string& host, const std::string& port) {
        if (host.empty()) return askAddress(host, port, std::string(AccessorySetupSheet::missingHostMessage));
        unsigned long number = 0;
        // At most five digits keeps std::stoul from throwing, for bad characters or for overflow.
        // "70000" passes here and is refused by the range check below; "00080" is taken as 80.
        bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        if (digits) number = std::stoul(port);
        if (!digits || number < 1 || number > 65535) return askAddress(host, port, std::string(AccessorySetupSheet::badPortMessage));
        AccessorySetupSheet::Choice choice;
        // One past the last index, so it must not be used to index `candidates`; code that needs a
        // name looks at `host` first.
        choice.candidate = candidates.size();
        choice.host = host;
        choice.port = static_cast<std::uint16_t>(number);
        askCode(std::move(choice), std::nullopt);
    }

    void askCode(std::size_t candidate) {
        AccessorySetupSheet::Choice choice;
        choice.candidate = candidate;
        askCode(std::move(choice), std::nullopt);
    }

    // The code step; `problem` is what went wrong with the code typed before.
    void askCode(AccessorySetupSheet::Choice choice, std::optional<std::string> problem) {
        auto self = shared_from_this();
        std::string message;
        if (problem) message = *problem + " ";
        if (choice.host) {
            message += "Type the set-up code of the accessory at " + *choice.host + ":" + std::to_string(choice.port) + ".";
        } else {
            const auto& c = candidates[choice.candidate];
            message += "Type the set-up code of \xE2\x80\x9C" + c.name + "\xE2\x80\x9D.";
            if (!c.label.empty()) message += " Its label reads: " + c.label;
        }
        auto alert = AlertController::withTitle(AccessorySetupSheet::codeTitle, message, AlertControllerStyle::alert);
        alert->addTextField([](TextField& field) { field.setPlaceholder(AccessorySetupSheet::codePlaceholder); });
        addCancel(*alert);
        std::weak_ptr<AlertController> weakAlert = alert;
        alert->addAction(AlertAction::withTitle(AccessorySetupSheet::nextTitle, AlertActionStyle::defaultStyle,
                                                [self, choice, weakAlert](AlertAction&) mutable {
                                                    std::string code;
                                                    if (auto a = weakAlert.lock(); a && !a->textFields().empty()) {
                                                        code = a->textFields().front()->text().value_or("");
                                                    }
                                                    choice.setupCode = std::move(code);
                                                    self->codeTyped(std::move(choice));
                                                }));
        if (!show(alert)) finish(std::nullopt);
    }

    // A typed address has no candidate entry, so `host` is tested before the index is used.
    bool checkedByDevice(const AccessorySetupSheet::Choice& choice) const {
        return choice.host || (choice.candidate < candidates.size() && candidates[choice.candidate].checkedByDevice);
    }

    // Sends the code down one of two ways: `validate` answers on the spot, while `check` may
    // answer later, behind a pairing alert. When the callback for its way is not set, the code is
    // accepted unchecked and the room step follows.
    void codeTyped(AccessorySetupSheet::Choice choice) {
        if (!checkedByDevice(choice)) {
            if (options.validate) {
                if (auto problem = options.validate(choice)) return askCode(std::move(choice), std::move(problem));
            }
            return pickRoom(std::move(choice));
        }
        if (!options.check) return pickRoom(std::move(choice));
        auto self = shared_from_this();
        std::uint64_t check = ++checks;
        std::string name = choice.host ? *choice.host + ":" + std::to_string(choice.port) : candidates[choice.candidate].name;
        auto alert = AlertController::withTitle(AccessorySetupSheet::pairingTitle,
                                                "Pairing with \xE2\x80\x9C" + name + "\xE2\x80\x9D\xE2\x80\xA6",
                                                AlertControllerStyle::alert);
        alert->addAction(AlertAction::withTitle(AccessorySetupSheet::cancelTitle, AlertActionStyle::cancel, [self](AlertAction&) {
            // Makes the running check stale: if it was number 1, the counter is now 2, and its
            // late answer is dropped by the comparison below.
            ++self->checks;
            self->finish(std::nullopt);
        }));
        // Set, and the alert shown, before the check starts, so that an answer given from within
        // the call to `check` already finds the alert to dismiss.
        pairingAlert = alert;
        if (!show(alert)) return finish(std::nullopt);
        options.check(choice, [self, check, choice](std::optional<std::string> error) mutable {
            if (check != self->checks || !self->done) return;
            // The next step waits for the dismissal, because show() refuses while the pairing
            // alert is still presented and the flow would then end as if cancelled.
            auto then = [self, choice, error]() mutable {
                if (error) return self->askCode(std::move(choice), error);
                self->pickRoom(std::move(choice));
            };
            auto alert = self->pairingAlert.lock();
            auto screen = self->presenter.lock();
            if (alert && screen && alert->presentingViewController()) {
                alert->presentingViewController()->dismissViewControllerAnimated(false, then);
            } else {
                // The pairing alert is no longer up, so there is no dismissal to wait for.
                then();
            }
        });
    }

    // Last step. With no rooms to offer it finishes straight away and leaves `room` unset.
    void pickRoom(AccessorySetupSheet::Choice choice) {
        if (rooms.empty()) {
            finish(std::move(choice));
            return;
        }
        auto self = shared_from_this();
        auto sheet = AlertController::withTitle(AccessorySetupSheet::roomTitle, std::nullopt, AlertControllerStyle::actionSheet);
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            sheet->addAction(AlertAction::withTitle(rooms[r], AlertActionStyle::defaultStyle,
                                                    [self, choice, r](AlertAction&) {
                                                        // The handler's captured choice is const, so the
                                                        // room is set on a copy.
                                                        auto chosen = choice;
                                                        chosen.room = r;
                                                        self->finish(std::move(chosen));
                                                    }));
        }
        addCancel(*sheet);
        if (!show(sheet)) finish(std::nullopt);
    }
};

}  // namespace

void AccessorySetupSheet::present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                                  std::vector<std::string> rooms, Done done) {
    present(presenter, std::move(candidates), std::move(rooms), Options{}, std::move(done));
}

void AccessorySetupSheet::present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                                  std::vector<std::string> rooms, Options options, Done done) {
    // Must be owned by a shared_ptr, as the steps call shared_from_this(). Once this function
    // returns, the handlers of the alert shown keep the flow alive.
    auto flow = std::make_shared<SetupFlow>();
    flow->options = std::move(options);
    flow->presenter = presenter;
    flow->candidates = std::move(candidates);
    flow->rooms = std::move(rooms);
    flow->done = std::move(done);
    if (!flow->canShow()) {
        // Nothing to show it on: the caller still hears back once, later, as if cancelled.
        if (auto* loop = runloop::RunLoop::mainIfAny()) {
            // Posting lets present() return before `done` runs, and the captured pointer keeps the
            // flow alive until that turn of the loop.
            loop->post([flow] { flow->finish(std::nullopt); });
        } else {
            // Without a main loop there is nowhere to post, so `done` runs before present()
            // returns.
            flow->finish(std::nullopt);
        }
        return;
    }
    flow->pickAccessory();
}

}  // namespace ui
