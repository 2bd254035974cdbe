// The set of message numbers a duplicate check keeps: numbers of the usual
// form and any other bytes are told apart exactly as their fields are.
#include "engine/number_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::uint64_t key_of(const std::string& field) {
    std::uint8_t number[7] = {};
    for (std::size_t i = 0; i < field.size() && i < 7; ++i)
        number[i] = std::uint8_t(field[i]);
    return weld::NumberSet::key(number);
}

TEST(NumberSet, EveryDistinctFieldIsItsOwnNumber) {
    // Fields that differ in any byte before their first NUL, of the usual
    // form or not, and fields equal up to their NUL.
    const std::vector<std::string> distinct = {
        "1      ", "1",       "01     ", "001",     "10     ",
        "1 ",      "9999999", "0      ", "0",       "00",
        "1234567", "123456 ", "12 34  ", " 12    ", "A12    ",
        "12A    ", "       ", "-5     ", "\x01",    std::string("\xff\xff\xff\xff\xff\xff\xff", 7),
    };
    weld::NumberSet set;
    for (const std::string& f : distinct)
        EXPECT_TRUE(set.insert(key_of(f))) << '"' << f << '"';
    for (const std::string& f : distinct) {
        EXPECT_FALSE(set.insert(key_of(f))) << '"' << f << '"';
        EXPECT_TRUE(set.contains(key_of(f))) << '"' << f << '"';
    }
    EXPECT_EQ(set.size(), distinct.size());
    // What follows a NUL is no part of the number.
    EXPECT_FALSE(
        set.insert(key_of(std::string("1\0"
                                      "23",
                                      4))));
    EXPECT_FALSE(set.contains(key_of("2")));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(key_of("1      ")));
}

TEST(NumberSet, ManyNumbersThroughTheTablesGrowth) {
    weld::NumberSet set;
    for (int i = 0; i < 100000; ++i) {
        std::string n = std::to_string(i * 7);
        ASSERT_TRUE(set.insert(key_of(n + std::string(7 - n.size(), ' ')))) << i;
        ASSERT_TRUE(set.insert(key_of("X" + n))) << i;
    }
    for (int i = 0; i < 100000; ++i) {
        std::string n = std::to_string(i * 7);
        ASSERT_FALSE(set.insert(key_of(n + std::string(7 - n.size(), ' ')))) << i;
        ASSERT_TRUE(set.contains(key_of("X" + n))) << i;
        ASSERT_FALSE(set.contains(key_of(std::to_string(i * 7 + 1) + " "))) << i;
    }
}

// Numbers as packets bring them: rising runs (across a change of width,
// "999" to "1000"), numbers again, and numbers out of order, in every mix;
// the set answers as a plain set of the fields would.
TEST(NumberSet, AnswersAsASetOfTheFieldsInAnyOrder) {
    std::mt19937 rng(11);
    auto field = [&](unsigned n) {
        std::string f = std::to_string(n);
        if (rng() % 8 == 0)
            return f;  // ended by a NUL
        return f + std::string(7 - f.size(), ' ');
    };
    for (int round = 0; round < 40; ++round) {
        weld::NumberSet set;
        std::set<std::string> seen;
        unsigned next = rng() % 2000;
        for (int i = 0; i < 3000; ++i) {
            unsigned n = 0;
            switch (rng() % 6) {
                case 0:
                    n = rng() % (next + 1);
                    break;  // out of order, or again
                case 1:
                    n = next;
                    break;  // the last once more
                default:
                    next += 1 + rng() % (round % 3 ? 3 : 400);
                    n = next;
                    break;  // rising
            }
            std::string f = field(n % 10000000);
            ASSERT_EQ(set.insert(key_of(f)), seen.insert(f).second) << "[" << f << "] " << round;
            if (rng() % 4 == 0) {
                std::string probe = field(rng() % (next + 2));
                ASSERT_EQ(set.contains(key_of(probe)), seen.count(probe) == 1)
                    << "[" << probe << "]";
            }
        }
        EXPECT_EQ(set.size(), seen.size());
    }
}

}  // namespace
