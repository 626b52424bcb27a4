// The weapon reader: how one entry of the weapon table becomes a Weapon, the
// way a player's pickup gets it.

#include "struct.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <functional>
#include <optional>
#include <string>

namespace {

// The base entry for every case. Each key holds a distinct value, so a check can tell which key
// set which field; the type 1 here reads back as WeaponType::Ice.
const char* const COMPLETE_WEAPON = R"({"timeBetweenFires": 250, "type": 1, "accuracy": 0.5, "bulletSpeed": 123,
    "srcx": 80, "burst": 4, "fireSound": "zap", "ammo": 7, "damage": 44})";

// One row of the table below: a patch applied to the complete weapon, then either a check of the
// loaded Weapon or the error that loading must raise.
struct ReaderCase {
    const char* what;
    const char* patch;  // merged into the complete weapon; null removes a key
    std::function<void(const Weapon&)> check;
    // A nonzero id means loading must throw, so check is never called and may be nullptr.
    int errorId = 0;  // the JSON library's error id; 0: the entry loads
    // Searched for as a substring of the exception's what() text; the empty default matches any
    // message.
    const char* errorNames = "";
};

TEST(StartupWeaponReader, ConvertsEachEntryByItsFieldsRules)
{
    // In the last case both damage and type are removed, yet the error names 'type', so the reader
    // must look up type before damage.
    const ReaderCase cases[] = {
        {"every key sets its field", "{}",
         [](const Weapon& w) {
             EXPECT_EQ(w.timeBetweenFires, 250);
             EXPECT_EQ(w.type, WeaponType::Ice);
             EXPECT_EQ(w.accuracy, 0.5f);
             EXPECT_EQ(w.bulletSpeed, 123);
             EXPECT_EQ(w.srcx, 80);
             EXPECT_EQ(w.burst, 4);
             EXPECT_EQ(w.fireSound, "zap");
             EXPECT_EQ(w.ammo, 7);
             EXPECT_EQ(w.damage, 44);
         }},
        {"a fractional type is cut to Ice", R"({"type": 1.7})", [](const Weapon& w) { EXPECT_EQ(w.type, WeaponType::Ice); }},
        {"an unknown type is stored as it is", R"({"type": 9})",
         [](const Weapon& w) { EXPECT_EQ(static_cast<int>(w.type), 9); }},
        {"a fractional burst is cut toward zero", R"({"burst": 2.9})", [](const Weapon& w) { EXPECT_EQ(w.burst, 2); }},
        {"true is one round", R"({"ammo": true})", [](const Weapon& w) { EXPECT_EQ(w.ammo, 1); }},
        {"false is no spread", R"({"accuracy": false})", [](const Weapon& w) { EXPECT_EQ(w.accuracy, 0); }},
        {"an integer frame position", R"({"srcx": 48})", [](const Weapon& w) { EXPECT_EQ(w.srcx, 48.0f); }},
        {"an extra key is ignored", R"({"colour": "blue"})", [](const Weapon& w) { EXPECT_EQ(w.damage, 44); }},
        {"a boolean type is refused", R"({"type": true})", nullptr, 302, "type must be number"},
        {"a numeric sound name is refused", R"({"fireSound": 5})", nullptr, 302, "type must be string"},
        {"a textual number is refused", R"({"damage": "30"})", nullptr, 302, "type must be number"},
        {"a missing damage is named", R"({"damage": null})", nullptr, 403, "key 'damage' not found"},
        {"the first missing key in field order is named", R"({"damage": null, "type": null})", nullptr, 403,
         "key 'type' not found"},
    };
    // Each case parses its own copy of the complete weapon, so no patch carries over into the next
    // case.
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json entry = nlohmann::json::parse(COMPLETE_WEAPON);
        // Merge-patch rules: a null value deletes the key, and any other value replaces it.
        entry.merge_patch(nlohmann::json::parse(c.patch));
        try {
            const Weapon weapon = entry.get<Weapon>();
            // ASSERT_EQ returns from the whole test body on failure, which also skips the
            // remaining cases; it stops a null check from being called.
            ASSERT_EQ(c.errorId, 0) << "loaded, yet an error was due";
            c.check(weapon);
        } catch (const nlohmann::json::exception& error) {
            // When a case meant to load throws instead, the expected id 0 differs from the thrown
            // id, so the failure is reported with the library's message.
            EXPECT_EQ(error.id, c.errorId) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.errorNames), std::string::npos) << error.what();
        }
    }
}

TEST(StartupWeaponReader, AnEntryThatIsNoObjectIsATypeError)
{
    // A number, an array, a string and null must each fail as a type_error with id 304; an
    // exception of any other type escapes the catch and fails the test.
    for (const char* entry : {"0.01", "[1, 2]", "\"pistol\"", "null"}) {
        SCOPED_TRACE(entry);
        try {
            (void)nlohmann::json::parse(entry).get<Weapon>();
            ADD_FAILURE() << "loaded";
        } catch (const nlohmann::json::type_error& error) {
            EXPECT_EQ(error.id, 304) << error.what();
        }
    }
}

}  // namespace

namespace {

// Any key other than "type" or "burst" reads ammo, so this only suits the three keys looped below.
int wholeNumberOf(const Weapon& weapon, const std::string& key)
{
    if (key == "type")
        return static_cast<int>(weapon.type);
    return key == "burst" ? weapon.burst : weapon.ammo;
}

// An int field takes any number that fits int, a fraction cut toward zero;
// one beyond int's range, written whole or with a fraction, is refused with an
// error naming the key, never wrapped into range.
TEST(StartupWeaponReader, WholeNumbersOutsideIntAreRefusedNotWrapped)
{
    struct Number {
        const char* json;
        std::optional<int> loaded;  // empty: refused
    };
    // 2147483647.9 is cut to INT_MAX, but 2147483648.0 is one past it and refused; 4294967297 is
    // 2^32 + 1, which wrapping would turn into 1.
    const Number numbers[] = {
        {"2147483647", INT_MAX},         {"-2147483648", INT_MIN},        {"2147483647.9", INT_MAX},
        {"-2147483648.9", INT_MIN},      {"2147483648", std::nullopt},    {"-2147483649", std::nullopt},
        {"4294967297", std::nullopt},    {"-21474836492", std::nullopt},  {"18446744073709551615", std::nullopt},
        {"2147483648.0", std::nullopt},  {"-2147483649.0", std::nullopt}, {"1e300", std::nullopt},
    };
    for (const char* key : {"type", "burst", "ammo"}) {
        for (const Number& number : numbers) {
            SCOPED_TRACE(std::string(key) + ": " + number.json);
            nlohmann::json entry = nlohmann::json::parse(COMPLETE_WEAPON);
            // Only this key changes, so a refusal can come from no other field.
            entry[key] = nlohmann::json::parse(number.json);
            if (number.loaded) {
                // If a value listed as loadable is refused, the exception is not caught here and
                // fails the test.
                EXPECT_EQ(wholeNumberOf(entry.get<Weapon>(), key), *number.loaded);
                continue;
            }
            try {
                (void)entry.get<Weapon>();
                ADD_FAILURE() << "loaded";
            } catch (const std::out_of_range& error) {
                EXPECT_NE(std::string(error.what()).find(std::string("'") + key + "'"), std::string::npos)
                    << error.what();
            }
        }
    }
}

}  // namespace
