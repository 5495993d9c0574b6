#pragma once

#include <cstddef>
#include <cstdint>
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
        // The device checks the code itself (through Options::check) before the room is asked.
        bool checkedByDevice = false;
    };

    struct Choice {
        std::size_t candidate = 0;          // index into the candidates
        std::string setupCode;              // as typed
        std::optional<std::size_t> room;    // index into the rooms; none when no room was offered
        // Set: an accessory at an address the user typed (`candidate` is then past the candidates).
        std::optional<std::string> host;
        std::uint16_t port = 0;
    };

    // Answers a check: none when the device took the code, otherwise the text to show.
    using CheckDone = std::function<void(std::optional<std::string> error)>;
    struct Options {
        bool offersAddress = false;        // an "Add by Address" action in the first step
        std::optional<std::string> note;   // added to the first step's message
        // Pairs with a candidate checked by its device, or an address. While it runs the
        // sheet shows that it is pairing; an error brings the code step back with its text.
        std::function<void(const Choice&, CheckDone)> check;
        // For a candidate not checked by its device: answers at once, with the text to show
        // when the code is wrong (the code step then comes back with it), none to go on.
        std::function<std::optional<std::string>(const Choice&)> validate;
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
    static constexpr const char* addressActionTitle = "Add by Address";
    static constexpr const char* addressTitle = "Accessory Address";
    static constexpr const char* addressMessage = "Type the accessory's host name or IP address, and its port.";
    static constexpr const char* hostPlaceholder = "Host";
    static constexpr const char* portPlaceholder = "Port";
    static constexpr const char* badPortMessage = "The port is a number from 1 to 65535.";
    static constexpr const char* missingHostMessage = "Type the accessory's host name or IP address.";
    static constexpr const char* pairingTitle = "Pairing";
    static constexpr const char* wrongCodeMessage =
        "The set-up code is not right for this accessory. Check the code on its label and try again.";

    static void present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                        std::vector<std::string> rooms, Done done);
    static void present(const std::shared_ptr<ViewController>& presenter, std::vector<Candidate> candidates,
                        std::vector<std::string> rooms, Options options, Done done);
};

}  // namespace ui
