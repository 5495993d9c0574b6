/*
 * Checks two helpers for callables: base::once, whose copies share a single run, and
 * base::Overloaded, which joins lambdas into one visitor for std::visit.
 */
#include "platform/base/Functional.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

namespace {

TEST(Once, RunsTheFirstCallOfAnyCopyOnlyAndThenLetsTheCallbackGo) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::string seen;
    // The move makes the callback the sole owner of the number, so watch can expire only when the
    // callback itself is let go, although done and copy are both still in scope.
    auto done = base::once(std::function<void(std::string)>([held = std::move(held), &seen](std::string text) {
        ++*held;
        seen += text;
    }));
    auto copy = done;
    copy("first");
    done("second");
    copy("third");
    EXPECT_EQ(seen, "first");
    EXPECT_TRUE(watch.expired()) << "what the callback held is released once it has run";

    auto empty = base::once(std::function<void(int)>());
    empty(1);  // an empty callback is harmless to call
}

TEST(Overloaded, PicksTheAlternativeOfTheVariant) {
    auto describe = [](const std::variant<int, std::string>& v) {
        // A visitor must accept both alternatives; without one of these lambdas the call would not
        // compile.
        return std::visit(base::Overloaded{[](int n) { return "number " + std::to_string(n); },
                                           [](const std::string& s) { return "text " + s; }},
                          v);
    };
    EXPECT_EQ(describe(4), "number 4");
    EXPECT_EQ(describe(std::string("x")), "text x");
}

}  // namespace
