// The lazily built column under the full pages' long lists: pieces are made as they come into view,
// announced each time they enter it, and kept across a new list while they show the same thing.
#include "ViewTestSupport.h"

#include "panel/pages/LazyColumn.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <map>

namespace tamblor {
namespace {

class LazyColumnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    std::vector<LazyColumn::Item> items(int count, const std::string& signature = "a")
    {
        std::vector<LazyColumn::Item> list;
        for (int i = 0; i < count; ++i) {
            const std::string key = "item" + std::to_string(i);
            list.push_back({key, signature, 40,
                [this, key] {
                    ++made[key];
                    auto* piece = new QWidget;
                    piece->setFixedHeight(30); // smaller than the estimate: measured when made
                    return piece;
                },
                [this, key] { ++shown[key]; }, -1});
        }
        return list;
    }

    std::map<std::string, int> made;
    std::map<std::string, int> shown;
};

TEST_F(LazyColumnTest, MakesAndAnnouncesOnlyWhatComesIntoView)
{
    LazyColumn column;
    column.setSpacing(10);
    column.setItems(items(200));
    EXPECT_TRUE(made.empty()); // nothing is in view before the column shows
    column.resize(300, 200);
    column.show();
    test::settle();
    // 200 pt hold five pieces of 30 pt 10 apart.
    EXPECT_EQ(column.visibleKeys(), (std::vector<std::string>{"item0", "item1", "item2", "item3", "item4"}));
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_LE(made.size(), 7u);

    column.verticalScrollBar()->setValue(4000);
    EXPECT_EQ(shown.count("item0"), 1u);
    EXPECT_EQ(shown["item0"], 1);
    const auto far = column.visibleKeys();
    ASSERT_FALSE(far.empty());
    for (const std::string& key : far)
        EXPECT_EQ(shown[key], 1) << key;
    column.verticalScrollBar()->setValue(0);
    EXPECT_EQ(shown["item0"], 2); // in view again
    EXPECT_EQ(made["item0"], 1); // but made once

    // A new list: unchanged pieces stay, changed ones are made again, and nothing in view is
    // announced twice; the position stays.
    column.verticalScrollBar()->setValue(40);
    const int offset = column.scrollOffset();
    QWidget* kept = column.widgetFor("item2");
    const int announced = shown["item3"];
    auto next = items(200);
    next[2].signature = "a";
    next[3].signature = "b";
    column.setItems(std::move(next));
    EXPECT_EQ(column.widgetFor("item2"), kept);
    EXPECT_EQ(made["item3"], 2);
    EXPECT_EQ(shown["item3"], announced);
    EXPECT_EQ(column.scrollOffset(), offset);
}

} // namespace
} // namespace tamblor
