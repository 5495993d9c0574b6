#pragma once

#include "core/RegisterClasses.h"
#include "home/AccessoryCell.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Room.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/Driver.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Domivo::testing {

// The application launched from its storyboard on a test platform (manual clock, memory
// storage, fake devices and set-up sheet), driven as a person would.
//
// The home store is the process's one store: its home manager is made once, on a platform
// of its own, and drained before the first test, so that no test hears its start-up report;
// tests hand their own home managers to the home screen instead.
class HomeScreenFixture : public ::testing::Test {
protected:
    hk::testing::TestPlatform env;
    std::shared_ptr<ui::Application> app;
    std::optional<ui::testing::Driver> ui;
    std::shared_ptr<HomeView> homeView;
    std::shared_ptr<ui::SplitViewController> split;
    std::shared_ptr<hk::HomeManager> manager;
    std::shared_ptr<hk::Home> home;

    void SetUp() override {
        oslog::setJournalEnabled(false);
        makeQuietHomeStore();
        // Screens leave the store's list as they go: none of an earlier test is left listening.
        EXPECT_EQ(HomeStore::shared()->listenerCount(), 0u);
        auto registry = ui::ClassRegistry::make();
        registerClasses(*registry);
        ui::Application::Configuration configuration;
        configuration.registry = registry;
        configuration.delegateClassName = "AppDelegate";
        auto launched = ui::Application::launch(configuration);
        ASSERT_TRUE(launched) << launched.error();
        app = launched.value();
        ui.emplace(app->window(), env.loop);
        ui->settle();
        split = std::dynamic_pointer_cast<ui::SplitViewController>(app->window()->rootViewController());
        ASSERT_TRUE(split);
        homeView = std::dynamic_pointer_cast<HomeView>(ui->primaryTop());
        ASSERT_TRUE(homeView);
        oslog::LogRing::shared().clear();
    }

    // Loads the homes of `builders` (the first one primary) into a home manager of the test
    // platform and reports them to the home screen, as the platform does.
    void showHomes(std::vector<hk::testing::HomeBuilder*> builders) {
        bool primary = true;
        for (auto* builder : builders) {
            builder->installIn(*env.storage, primary);
            primary = false;
        }
        manager = env.makeManager();
        homeView->homeManagerDidUpdateHomes(manager);
        ui->settle();
        home = homeView->home();
    }
    void showHome(hk::testing::HomeBuilder& builder) { showHomes({&builder}); }

    ui::TableView& table() const { return *homeView->tableView(); }

    std::vector<std::string> headers() const {
        std::vector<std::string> result;
        for (const auto& section : ui->sections(table())) result.push_back(section.header.value_or("(none)"));
        return result;
    }

    static std::string labelText(const std::shared_ptr<ui::TableViewCell>& cell, std::string_view outlet) {
        auto label = ui::testing::Driver::find<ui::Label>(cell, outlet);
        return label ? label->text().value_or("") : "(no label)";
    }
    static bool markerShown(const std::shared_ptr<ui::TableViewCell>& cell) {
        auto label = ui::testing::Driver::find<ui::Label>(cell, "unresponsiveLabel");
        return label && !label->isHidden();
    }

    // The name lines of a section's visible rows.
    std::vector<std::string> rowNames(int section) const {
        std::vector<std::string> names;
        auto sections = ui->sections(table());
        if (section >= static_cast<int>(sections.size())) return names;
        for (const auto& row : sections[static_cast<std::size_t>(section)].visibleRows) {
            names.push_back(labelText(row.cell, "nameLabel"));
        }
        return names;
    }

    std::shared_ptr<hk::Accessory> accessoryNamed(std::string_view name) const {
        for (const auto& accessory : home->accessories()) {
            if (accessory->name() == name) return accessory;
        }
        return nullptr;
    }

    // The index path of an accessory in the table (by its name line), or none.
    std::optional<ui::IndexPath> rowOf(std::string_view name) const {
        auto sections = ui->sections(table());
        for (const auto& section : sections) {
            for (const auto& row : section.visibleRows) {
                if (labelText(row.cell, "nameLabel") == name) return row.indexPath;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<AccessoryView> detail() const { return homeView->detailView(); }

    // Opens the accessory of that name in the detail pane, as a tap on its row does.
    void open(std::string_view name) {
        auto row = rowOf(name);
        ASSERT_TRUE(row) << name;
        auto result = ui->tapRow(table(), *row);
        ASSERT_TRUE(result) << result.error();
    }

    // The lines written to standard output since the fixture started.
    static std::vector<std::string> printedLines() {
        std::vector<std::string> lines;
        for (const auto& message : oslog::LogRing::shared().snapshot()) {
            if (message.channel == oslog::Channel::standardOutput) lines.push_back(message.text);
        }
        return lines;
    }

private:
    static void makeQuietHomeStore() {
        static bool made = false;
        if (made) return;
        made = true;
        runloop::RunLoop loop(runloop::ClockMode::manual);
        runloop::MainLoopScope scope(loop);
        hk::PlatformScope platform(std::make_shared<hk::Platform>());
        HomeStore::shared();
        loop.runUntilIdle();
    }
};

}  // namespace Domivo::testing
