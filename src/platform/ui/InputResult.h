#pragma once

#include "platform/base/Result.h"

#include <string>

namespace ui {

// The outcome of a user input: accepted, or refused with the reason (unknown id, not on
// screen, wrong kind, disabled, out of range ...): `return base::failure("...")`. The
// display logs refusals; tests assert on them: `ASSERT_TRUE(r) << r.error();`.
using InputResult = base::Result<void, std::string>;

}  // namespace ui
