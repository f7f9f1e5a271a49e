#include "app/blocking/PickerView.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using Page = PickerSheetView::Page;

struct Answers {
    std::vector<std::optional<PickerChoice>> got;
    int allowSites = 0;
};

PickerView makeView(Answers& answers, Page content = Page::both, PickerChoice selected = {}, bool sitesOn = false) {
    return PickerView({"Title", content,
                       {{"a.id", "Alpha", "/a"}, {"b.id", "alphabet soup", "/b"}, {"c.id", "Çelik ALPHA", "/c"},
                        {"d.id", "Delta", "/d"}},
                       std::move(selected), sitesOn, [&answers] { ++answers.allowSites; },
                       [&answers](std::optional<PickerChoice> choice) { answers.got.push_back(std::move(choice)); }});
}

std::vector<std::string> ids(const std::vector<PickerSheetView::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

TEST(PickerViewTest, SearchIgnoresCaseAndMatchesAnywhereInTheName) {
    Answers answers;
    auto view = makeView(answers);
    EXPECT_EQ(ids(view.shownApps()).size(), 4u);
    const struct {
        const char* query;
        std::vector<std::string> want;
    } cases[] = {
        {"alpha", {"a.id", "b.id", "c.id"}}, {"ALPHABET", {"b.id"}}, {"çel", {"c.id"}},
        {"lt", {"d.id"}},                    {" alpha", {"c.id"}}, {"zzz", {}},
        {"a.id", {}},  // identifiers are not searched
    };
    for (const auto& c : cases) {
        view.setQuery(c.query);
        EXPECT_EQ(ids(view.shownApps()), c.want) << c.query;
    }
}

TEST(PickerViewTest, SummaryCountsTickedAppsAndSites) {
    Answers answers;
    auto view = makeView(answers, Page::sites, {{"gone.id"}, {}});
    EXPECT_EQ(view.summary(), "1 app");
    view.setTicked("gone.id", false);
    EXPECT_EQ(view.summary(), "None");
    view.setTicked("a.id", true);
    view.setTicked("b.id", true);
    for (const char* site : {"a.com", "b.com", "c.com"}) {
        view.setNewSite(site);
        view.addSite();
    }
    EXPECT_EQ(view.summary(), "2 apps, 3 sites");
    view.setTicked("a.id", false);
    view.setTicked("b.id", false);
    view.removeSite("a.com");
    view.removeSite("b.com");
    EXPECT_EQ(view.summary(), "1 site");
}

TEST(PickerViewTest, AddingAndRemovingSites) {
    Answers answers;
    auto view = makeView(answers, Page::sites, {{}, {"a.com", "b.com", "a.com"}});
    view.setNewSite("not a site");
    EXPECT_FALSE(view.canAddSite());
    view.addSite();
    EXPECT_EQ(view.newSite(), "not a site") << "the field keeps its text";
    view.setNewSite("https://www.B.com/x");
    EXPECT_TRUE(view.canAddSite());
    view.addSite();
    EXPECT_EQ(view.sites(), (std::vector<std::string>{"a.com", "b.com", "a.com"}));
    EXPECT_EQ(view.newSite(), "") << "emptied even when already listed";
    view.removeSite("a.com");
    EXPECT_EQ(view.sites(), std::vector<std::string>{"b.com"});
}

TEST(PickerViewTest, DoneAnswersSortedIdsIncludingUninstalledOnesAndCancelAnswersNothing) {
    Answers answers;
    auto view = makeView(answers, Page::apps, {{"z.gone", "d.id"}, {}});
    view.setTicked("a.id", true);
    view.setTicked("Z.upper", true);
    view.done();
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0], (PickerChoice{{"Z.upper", "a.id", "d.id", "z.gone"}, {}}));
    EXPECT_TRUE(view.isFinished());

    Answers empty;
    auto blank = makeView(empty, Page::apps);
    blank.done();
    ASSERT_EQ(empty.got.size(), 1u);
    EXPECT_EQ(empty.got[0], PickerChoice{}) << "a choice with two empty lists, not nothing";

    Answers cancelled;
    auto other = makeView(cancelled);
    other.cancel();
    other.done();
    ASSERT_EQ(cancelled.got.size(), 1u);
    EXPECT_FALSE(cancelled.got[0]);
}

TEST(PickerViewTest, PagesAndTheNoticeAboutWebsiteBlocking) {
    Answers answers;
    auto both = makeView(answers, Page::both);
    EXPECT_EQ(both.tab(), Page::apps);
    both.setTab(Page::sites);
    EXPECT_EQ(both.tab(), Page::sites);
    auto sites = makeView(answers, Page::sites);
    EXPECT_EQ(sites.tab(), Page::sites);
    sites.setTab(Page::apps);
    EXPECT_EQ(sites.tab(), Page::sites) << "no switch without both pages";

    EXPECT_TRUE(sites.showsNotice());
    EXPECT_EQ(sites.noticeText(), "Website blocking is off");
    EXPECT_EQ(sites.noticeButton(), "Turn on");
    sites.pressNotice();
    EXPECT_EQ(answers.allowSites, 1);
    EXPECT_EQ(sites.noticeText(), "Confirm the administrator prompt to turn on website blocking");
    EXPECT_EQ(sites.noticeButton(), "Ask again");
    EXPECT_FALSE(makeView(answers, Page::sites, {}, /*sitesOn=*/true).showsNotice());
}

// While the sheet is open the notice follows the filter, and says each time
// that the sheet must draw it again.
TEST(PickerViewTest, TheNoticeFollowsTheFilterWhileOpen) {
    Answers answers;
    auto view = makeView(answers, Page::sites);
    int redraws = 0;
    view.onNoticeChange = [&] { ++redraws; };
    using Sites = PickerView::Sites;
    const struct {
        Sites state;
        bool shows;
        const char* text;
        const char* button;
    } steps[] = {
        {Sites::waiting, true, "Confirm the administrator prompt to turn on website blocking", "Ask again"},
        {Sites::off, true, "Website blocking is off", "Turn on"},
        {Sites::unreachable, true, "The website filter is not running", "Start it"},
        {Sites::on, false, "", ""},
        {Sites::off, true, "Website blocking is off", "Turn on"},
    };
    int expected = 0;
    for (const auto& step : steps) {
        view.setSites(step.state);
        EXPECT_EQ(redraws, ++expected);
        EXPECT_EQ(view.showsNotice(), step.shows);
        if (!step.shows) continue;
        EXPECT_EQ(view.noticeText(), step.text);
        EXPECT_EQ(view.noticeButton(), step.button);
    }
    view.setSites(Sites::off);
    EXPECT_EQ(redraws, expected) << "nothing changed, nothing to draw";

    // Pressed, then the prompt was refused: the filter's answer (off) ends the wait.
    view.pressNotice();
    EXPECT_EQ(view.noticeButton(), "Ask again");
    view.setSites(Sites::off);
    EXPECT_EQ(view.noticeText(), "Website blocking is off");
    EXPECT_EQ(redraws, expected + 1);
}

}  // namespace
}  // namespace norvane
