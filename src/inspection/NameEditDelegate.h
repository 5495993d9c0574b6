#pragma once

#include <string>

namespace Domivo {

// Receives the text that the user left in the name editor when the editor goes off
// screen. The receiver renames its own object (an accessory or a service) to that text.
// The editor holds its delegate weakly, so only objects owned by a shared_ptr adopt it.
class NameEditDelegate {
public:
    virtual ~NameEditDelegate() = default;
    virtual void didEditName(const std::string& text) = 0;
};

}  // namespace Domivo
