#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ViewController;

// The toolkit side of the platform's accessory set-up: a modal flow of three steps shown
// with alerts — pick a nearby accessory (an action sheet), type its set-up code (an alert
// with a text field; the code printed on the accessory's label is in the message), pick a
// room (an action sheet). Every step can be cancelled. The platform turns the choice into
// the accessory joining the home.
class AccessorySetupSheet {
public:
    struct Candidate {
        std::string name;   // the accessory's name, as the action's title
        std::string label;  // what its label reads (kind, set-up code), in the code step's message
    };

    struct Choice {
        std::size_t candidate = 0;          // index into the candidates
        std::string setupCode;              // as typed
        std::optional<std::size_t> room;    // index into the rooms; none when no room was offered
    };

    // Done with none when the user cancels (or when nothing can be presented: no presenter,
    // or it presents something already). `done` runs once.
    using Done = std::function<void(std::optional<Choice>)>;

    // Titles and texts of the sheet.
    static constexpr const char* pickTitle = "Add Accessory";
    static constexpr const char* pickMessage = "Choose an accessory nearby.";
    static constexpr const char* noneNearbyMessage = "No new accessories were found nearby.";
    static constexpr const char* codeTitle = "Set-up Code";
    static constexpr const char* codePlaceholder = "Set-up code";
    static constexpr const char* roomTitle = "Choose a Room";
    static constexpr const char* nextTitle = "Next";
    static constexpr const char* cancelTitle = "Cancel";

    static void present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                        std::vector<std::string> rooms, Done done);
};

}  // namespace ui
