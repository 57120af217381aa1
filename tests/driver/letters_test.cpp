// The letters word: which command it selects and which options it sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/entry.h"
#include "base/settings.h"

namespace {

// Each test resets the shared settings, gives parse_letters one word and reads the outcome from
// its return value and those settings. The first letter picks the command and the later ones are
// options. A row here pairs one word with the value expected in each setting.
struct LettersCase {
    const char* letters;
    int16_t command_class;
    int16_t quiet, noexec, force, text_mode;
    const char* pager;
    int16_t to_stdout, test_only, verbose_list;
};

TEST(Letters, CommandAndOptionsReachTheSettings) {
    // A p after the command letter takes the rest of the word as the pager: "pplist" gives "list",
    // and in "ppq" the q is the pager, so quiet stays 0. With nothing after it, as in "pqp", the
    // pager is "less". A lone "p" leaves it empty.
    const LettersCase cases[] = {
        {"pplist", CLASS_EXTRACT, 0, 0, 0, 0, "list", 1, 0, 0},
        {"pqp", CLASS_EXTRACT, 1, 0, 0, 0, "less", 1, 0, 0},
        {"ppq", CLASS_EXTRACT, 0, 0, 0, 0, "q", 1, 0, 0},
        {"pp", CLASS_EXTRACT, 0, 0, 0, 0, "less", 1, 0, 0},
        {"p", CLASS_EXTRACT, 0, 0, 0, 0, "", 1, 0, 0},
        {"ppmore -s", CLASS_EXTRACT, 0, 0, 0, 0, "more -s", 1, 0, 0},
        {"xp", CLASS_EXTRACT, 0, 0, 0, 0, "less", 0, 0, 0},
        {"aQ", CLASS_MODIFY, 1, 0, 0, 0, "", 0, 0, 0},
        {"A", CLASS_MODIFY, 0, 0, 0, 0, "", 0, 0, 0},
        {"Xnft", CLASS_EXTRACT, 0, 1, 1, 1, "", 0, 0, 0},
        {"tqq", CLASS_EXTRACT, 1, 0, 0, 0, "", 0, 1, 0},
        {"V", CLASS_LIST, 0, 0, 0, 0, "", 0, 0, 1},
        {"l", CLASS_LIST, 0, 0, 0, 0, "", 0, 0, 0},
    };
    for (const LettersCase& c : cases) {
        reset_settings();
        ASSERT_EQ(parse_letters(c.letters), 1) << c.letters;
        EXPECT_EQ(settings.command_class, c.command_class) << c.letters;
        EXPECT_EQ(settings.quiet, c.quiet) << c.letters;
        EXPECT_EQ(settings.noexec, c.noexec) << c.letters;
        EXPECT_EQ(settings.force, c.force) << c.letters;
        EXPECT_EQ(settings.text_mode, c.text_mode) << c.letters;
        EXPECT_STREQ(settings.pager_command, c.pager) << c.letters;
        EXPECT_EQ(settings.to_stdout, c.to_stdout) << c.letters;
        EXPECT_EQ(settings.test_only, c.test_only) << c.letters;
        EXPECT_EQ(settings.verbose_list, c.verbose_list) << c.letters;
    }
}

TEST(Letters, CommandLettersSetTheirFlags) {
    struct Flags { char letter; int16_t* flag; };
    // The addresses are taken once, before the loop, so the check through f.flag relies on
    // reset_settings clearing the same object in place.
    const Flags flags[] = {{'c', &settings_for_parsing().new_archive}, {'d', &settings_for_parsing().delete_members},
                           {'m', &settings_for_parsing().move_sources}, {'u', &settings_for_parsing().update_if_newer}};
    for (const Flags& f : flags) {
        reset_settings();
        const char word[2] = {f.letter, '\0'};
        ASSERT_EQ(parse_letters(word), 1);
        EXPECT_EQ(settings.command_class, CLASS_MODIFY) << f.letter;
        EXPECT_EQ(*f.flag, 1) << f.letter;
        EXPECT_EQ(settings.freshen_only, 0) << f.letter;
    }
    reset_settings();
    // f sets two flags: the one u sets, and freshen_only, which must stay 0 for u.
    ASSERT_EQ(parse_letters("f"), 1);
    EXPECT_EQ(settings.update_if_newer, 1);
    EXPECT_EQ(settings.freshen_only, 1);
}

TEST(Letters, PagerLongerThanTheRecordIsCut) {
    reset_settings();
    std::string word = "pp" + std::string(400, 'x');
    ASSERT_EQ(parse_letters(word.c_str()), 1);
    // The 400 letters are cut to 255, and the parse still succeeds.
    EXPECT_EQ(std::strlen(settings.pager_command), 255u);
}

TEST(Letters, UnknownCommandLetterIsRefused) {
    // An empty word gets the same answer as a wrong letter, and a leading dash is not skipped.
    for (const char* word : {"", "-a", "b", "9", "k"}) {
        reset_settings();
        EXPECT_EQ(parse_letters(word), LETTERS_NO_COMMAND) << word;
    }
}

TEST(Letters, UnknownOptionLetterIsGivenAsTyped) {
    struct Case { const char* word; char bad; };
    // K is reported in upper case, as typed, though Q is accepted for q.
    for (Case c : {Case{"ak", 'k'}, Case{"xqK", 'K'}, Case{"l-", '-'}}) {
        reset_settings();
        char bad = 0;
        EXPECT_EQ(parse_letters(c.word, &bad), LETTERS_BAD_OPTION) << c.word;
        EXPECT_EQ(bad, c.bad) << c.word;
    }
}

}  // namespace
