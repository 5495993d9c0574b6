#include "HomeScreenFixture.h"

#include "platform/hk/Text.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"

namespace Domivo::testing {
namespace {

using hk::testing::HomeBuilder;
namespace Category = hk::CategoryType;

// Maison: Entrée (Serrure, Lampe d'entrée), Salon (LAMPE du salon, Prise), Cuisine (Bouilloire),
// and the whole-home room (Thermostat).
class HomeSearchTest : public HomeScreenFixture {
protected:
    HomeBuilder maison{"Maison"};

    void SetUp() override {
        HomeScreenFixture::SetUp();
        auto entree = maison.room("Entrée");
        auto salon = maison.room("Salon");
        auto cuisine = maison.room("Cuisine");
        maison.accessory("Serrure", Category::doorLock, entree);
        maison.accessory("Lampe d\u2019entr\u00e9e", Category::lightbulb, entree);
        maison.accessory("LAMPE du salon", Category::lightbulb, salon);
        maison.accessory("Prise", Category::outlet, salon);
        // Decomposed: "e" followed by a combining acute accent.
        maison.accessory("Bouilloire \u00e0 the\u0301", Category::outlet, cuisine);
        maison.accessory("Thermostat", Category::thermostat);
        maison.record().roomForEntireHome.name = "Maison";
        showHome(maison);
    }

    ui::TextField& field() const { return *homeView->searchField(); }

    void search(std::string text) {
        auto typed = ui->type(field(), std::move(text));
        ASSERT_TRUE(typed) << typed.error();
    }

    // Every section and its visible rows' names, as shown.
    std::vector<std::pair<std::string, std::vector<std::string>>> shown() const {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        auto sections = ui->sections(table());
        for (std::size_t s = 0; s < sections.size(); ++s)
            out.emplace_back(sections[s].header.value_or("(none)"), rowNames(static_cast<int>(s)));
        return out;
    }
};

TEST_F(HomeSearchTest, TheFieldSitsAtTheTopOfTheListAndIsOnScreen) {
    ASSERT_TRUE(homeView->searchField());
    EXPECT_EQ(homeView->navigationItem().searchField(), homeView->searchField());
    EXPECT_EQ(field().placeholder(), "Search");
    EXPECT_FALSE(homeView->isSearching());
}

TEST_F(HomeSearchTest, NarrowsByNameRoomOrCategoryIgnoringCaseAndAccents) {
    using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* typed;
        Shown expected;
    } cases[] = {
        // Accents and case: "entree" finds the room "Entrée" (both its accessories, in the
        // room's order); a decomposed accent in the text typed is the same.
        {"entree", {{"Entrée", {"Serrure", "Lampe d\u2019entr\u00e9e"}}}},
        {"ENTRe\u0301E", {{"Entrée", {"Serrure", "Lampe d\u2019entr\u00e9e"}}}},
        // Case: "LAMPE" and "lampe" are the same search.
        {"lampe", {{"Entrée", {"Lampe d\u2019entr\u00e9e"}}, {"Salon", {"LAMPE du salon"}}}},
        {"LAMPE", {{"Entrée", {"Lampe d\u2019entr\u00e9e"}}, {"Salon", {"LAMPE du salon"}}}},
        // A name with an accent, searched without it.
        {"the", {{"Cuisine", {"Bouilloire \u00e0 the\u0301"}}, {"Maison", {"Thermostat"}}}},
        // The room: every accessory in it.
        {"salon", {{"Salon", {"LAMPE du salon", "Prise"}}}},
        // The category text ("Outlet").
        {"outlet", {{"Cuisine", {"Bouilloire \u00e0 the\u0301"}}, {"Salon", {"Prise"}}}},
        // Spaces around the text are left out; nothing found shows no section.
        {"  prise ", {{"Salon", {"Prise"}}}},
        {"garage", {}},
    };
    for (const auto& c : cases) {
        search(c.typed);
        EXPECT_TRUE(homeView->isSearching()) << c.typed;
        EXPECT_EQ(shown(), c.expected) << "typed: " << c.typed;
    }
}

TEST_F(HomeSearchTest, ClearingRestoresTheListAsItWasInEitherGrouping) {
    auto before = shown();
    ASSERT_EQ(before.size(), 4u);
    search("lampe");
    ASSERT_EQ(shown().size(), 2u);
    search("");
    EXPECT_FALSE(homeView->isSearching());
    EXPECT_EQ(shown(), before);

    // By category, a search narrows the category sections, and clearing gives them back.
    auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(homeView->toolbarItems().front()->customView());
    ASSERT_TRUE(ui->pickSegment(*segments, 1));
    auto byCategory = shown();
    search("ENTREE");
    EXPECT_EQ(shown(), (decltype(shown()){{"Door Lock", {"Serrure"}}, {"Lightbulb", {"Lampe d\u2019entr\u00e9e"}}}));
    search("   ");
    EXPECT_EQ(shown(), byCategory);
}

TEST_F(HomeSearchTest, ARowTappedWhileSearchingOpensThatAccessoryAndRenamesUpdateTheResults) {
    search("salon");
    open("Prise");
    ASSERT_TRUE(detail());
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Prise"));

    // Renamed elsewhere so that it no longer matches: it leaves the results.
    auto lamp = accessoryNamed("LAMPE du salon");
    bool renamed = false;
    lamp->updateName("Liseuse", [&](hk::OptionalError error) { renamed = !error; });
    ui->settle();
    ASSERT_TRUE(renamed);
    HomeStore::shared()->accessoryDidUpdateName(lamp);
    ui->settle();
    EXPECT_EQ(shown(), (decltype(shown()){{"Salon", {"Liseuse", "Prise"}}})) << "still in the room searched for";
    search("lampe");
    EXPECT_EQ(shown(), (decltype(shown()){{"Entrée", {"Lampe d\u2019entr\u00e9e"}}}));
}

TEST(SearchKeyTest, FoldsCaseAndAccentsAndKeepsInvalidBytes) {
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"Entrée", "entree"}, {"ENTRE\u0301E", "entree"}, {"Straße", "strasse"}, {"ÇA", "ca"},
        {"CO₂", "co₂"},       {"abc\xff", "abc\xff"},     {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hk::text::searchKey(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace Domivo::testing
