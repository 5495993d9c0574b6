/*
 * Words a refusal for the user: message() joins the path, the fixed text for the reason and, if
 * there is one, the detail.
 */
#include "platform/db/OpenError.h"

namespace db {

const char* OpenError::reasonText(Reason reason) {
    switch (reason) {
    case Reason::cannotOpen: return "it cannot be opened";
    case Reason::readOnly: return "it cannot be written to";
    case Reason::inUse: return "it is in use by another Domivo process";
    case Reason::notSqlite: return "it is not an SQLite database";
    case Reason::foreign: return "it is not a Domivo database";
    case Reason::newerSchema: return "it was written by a newer version of Domivo";
    case Reason::damaged: return "it is damaged";
    case Reason::failed: return "it could not be prepared";
    }
    return "it could not be prepared";
}

std::string OpenError::message() const {
    std::string text = "Cannot use the home database \"" + path + "\": " + reasonText(reason);
    // Reason damaged with the detail "bad page" ends in: it is damaged (bad page). An empty detail
    // adds no brackets.
    if (!detail.empty()) text += " (" + detail + ")";
    text += ".";
    return text;
}

}  // namespace db
