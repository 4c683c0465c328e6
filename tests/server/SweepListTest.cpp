// The sliced time-out sweep: every connection that stays open is looked at
// once a round, while others open and close in the middle of the round (a
// removal moves items around inside the list).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

#include "server/net/SweepList.h"

namespace mivo::servertest {
namespace {

using mivo::server::SweepList;

// What the list needs of an item: a place to store its own index, reached through sweepSlot().
// That lets a removal find the item without a search.
struct Item {
    int id = 0;
    std::size_t slot = 0;
    std::size_t& sweepSlot() { return slot; }
};

using Items = SweepList<std::shared_ptr<Item>>;

TEST(SweepList, RemovalsInTheMiddleOfARoundSkipNobodyAndRepeatNobody) {
    struct Case {
        const char* name;
        std::size_t visitedFirst;  // items visited before the removal
        int removed;               // id removed then
    };
    // Items 0 to 7 are added in order, so after three visits 0, 1 and 2 were seen and 3 is next.
    // The cases put the removal on either side of that point, next to it and at both ends of the
    // list.
    const Case cases[] = {
        {"a visited one", 3, 1},
        {"the last visited one", 3, 2},
        {"the next to visit", 3, 3},
        {"the last item", 3, 7},
        {"before any visit", 0, 4},
        {"after the whole round", 8, 0},
        {"the first when all but one were visited", 7, 0},
    };
    for (const Case& c : cases) {
        Items list;
        std::vector<std::shared_ptr<Item>> made;
        for (int id = 0; id < 8; ++id) {
            made.push_back(std::make_shared<Item>(Item{id}));
            list.add(made.back());
        }
        // A multiset keeps repeats, so a second visit to the same item shows in the count.
        std::multiset<int> seen;
        list.visitNext(c.visitedFirst, [&](const auto& item) { seen.insert(item->id); });
        ASSERT_TRUE(list.remove(*made[static_cast<std::size_t>(c.removed)])) << c.name;
        // A second removal has to be refused although the item still carries an old slot number,
        // which may now belong to another item.
        EXPECT_FALSE(list.remove(*made[static_cast<std::size_t>(c.removed)])) << c.name;
        // After eight visits the round is already complete; another call would begin the next one
        // and count items twice. Otherwise asking for 8 is more than is left, and the call has to
        // stop at the end of the round and return true.
        if (c.visitedFirst < 8) {
            EXPECT_TRUE(list.visitNext(8, [&](const auto& item) { seen.insert(item->id); }))
                << c.name;
        }
        for (int id = 0; id < 8; ++id) {
            const bool visitedBefore = c.visitedFirst > 0 && id < static_cast<int>(c.visitedFirst);
            // The removed item counts once only if its visit came first: with three visited,
            // removing 1 expects one visit and removing 3 expects none.
            const std::size_t expected = id == c.removed ? (visitedBefore ? 1U : 0U) : 1U;
            EXPECT_EQ(seen.count(id), expected) << c.name << ", item " << id;
        }
        // Wherever the removal moved items, each slot must again equal its index, or a later
        // removal would take out the wrong item.
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list.items()[k]->slot, k) << c.name;
        }
    }
}

TEST(SweepList, EveryItemThatStaysIsVisitedOnceARoundWhileOthersComeAndGo) {
    std::mt19937 random(7);
    Items list;
    std::map<int, std::shared_ptr<Item>> open;
    int nextId = 0;
    for (; nextId < 500; ++nextId) {
        open[nextId] = std::make_shared<Item>(Item{nextId});
        list.add(open[nextId]);
    }
    for (int round = 0; round < 20; ++round) {
        // Items open for the whole round must be seen exactly once.
        std::set<int> wholeRound;
        for (const auto& [id, item] : open) {
            wholeRound.insert(id);
        }
        std::map<int, int> seen;
        // From 1 to 40 items a call, so the rounds are cut at different places.
        const std::size_t slice = 1 + random() % 40;
        bool ended = false;
        while (!ended) {
            ended = list.visitNext(slice, [&](const auto& item) { ++seen[item->id]; });
            // Five random changes between slices, about half of them removals, so items move on
            // both sides of the sweep's position while the list keeps roughly its size.
            for (int change = 0; change < 5; ++change) {
                if (random() % 2 == 0 && !open.empty()) {
                    auto victim = open.begin();
                    std::advance(victim, static_cast<long>(random() % open.size()));
                    ASSERT_TRUE(list.remove(*victim->second));
                    // An item closed during the round may or may not have been seen, so it leaves
                    // the strict check. This has to come before open.erase(), which invalidates
                    // the iterator.
                    wholeRound.erase(victim->first);
                    open.erase(victim);
                } else {
                    // Ids are not used twice, so a newcomer's visits cannot be added to those of
                    // an item that has gone.
                    open[nextId] = std::make_shared<Item>(Item{nextId});
                    list.add(open[nextId]);
                    ++nextId;
                }
            }
        }
        for (int id : wholeRound) {
            // Indexing the map turns an item never visited into a count of 0, which fails here.
            EXPECT_EQ(seen[id], 1) << "round " << round << ", item " << id;
        }
        // This also covers items that came or went during the round: they may be missed, but not
        // visited twice.
        for (const auto& [id, count] : seen) {
            EXPECT_LE(count, 1) << "round " << round << ", item " << id;
        }
    }
}

}  // namespace
}  // namespace mivo::servertest
