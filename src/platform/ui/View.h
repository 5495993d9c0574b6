#pragma once

#include "platform/ui/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// A piece of a screen: a cell, a label, a control. Views own their subviews.
//
// `identifier` names the view within its cell or screen (the storyboard's "id", or its
// outlet name), so tests and the display can find it; `role` tells the web display where it
// goes in a row ("title", "subtitle", "value", "badge", "control", "field").
class View : public Object {
public:
    View();
    ~View() override;

    std::string_view kind() const override { return "view"; }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // The corner radius of the view's layer, in points.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) {
        identifier_ = std::move(identifier);
        setValueNeedsDisplay();
    }

    const std::string& role() const { return role_; }
    void setRole(std::string role);

    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void removeSubview(const View& view);

    // This view or the first view below it (depth first) with the identifier, else nullptr.
    std::shared_ptr<View> viewWithIdentifier(std::string_view identifier);

private:
    bool hidden_ = false;
    double cornerRadius_ = 0;
    std::string identifier_;
    std::string role_;
    std::vector<std::shared_ptr<View>> subviews_;
};

}  // namespace ui
