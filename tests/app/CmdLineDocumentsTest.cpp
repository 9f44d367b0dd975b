// The manual page and the bash completion name every parameter and option that --help lists, and
// the completion offers no name the command line would refuse.
#include "app/UCmdLineProcessor.h"
#include "base/UStrUtils.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

using namespace corvessa;
using corvessa::test::ReadFile;

namespace {

// The "name=" words of --help, in lower case (its "name=value" placeholder aside).
std::set<std::string> HelpParameterNames() {
    const std::string usage = UsageText("corvessa");
    const std::regex word(R"(([A-Za-z_]+)=)");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), word); it != std::sregex_iterator(); ++it)
        if ((*it)[1].str() != "name") names.insert(LowerCase((*it)[1].str()));
    return names;
}

// Whether text holds "name=" as a whole word, in any case.
bool NamesParameter(const std::string& text, const std::string& name) {
    // The leading group demands the start of the text or a character other than a letter or
    // underscore, so "mongo_host=" does not count as naming "host="; icase lets "Host=" count.
    return std::regex_search(text, std::regex("(^|[^A-Za-z_])" + name + "=", std::regex::icase));
}

// Returns the roff page with each "\-" cut to "-", so "\-\-help" reads "--help" for the plain
// searches below; the search resumes at the erase point, which now holds the kept minus.
std::string ManualPageText() {
    std::string page = ReadFile(std::string(CORVESSA_SOURCE_DIR) + "/data/corvessa.1");
    // roff writes a minus sign as "\-".
    for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
    return page;
}

} // namespace

TEST(CmdLineDocuments, ManualPageAndCompletionNameEveryParameterOfTheHelp) {
    const std::set<std::string> names = HelpParameterNames();
    // A floor of 18 catches a help text or pattern that yields few or no names, which would let
    // the loop below pass with nothing checked.
    ASSERT_GE(names.size(), 18u) << "the help's parameters were not found";
    // Names such as "Host" reach the set lower-cased, so "host" shows that the short names were
    // captured too.
    ASSERT_TRUE(names.count("host")) << "the short logon names are among them";
    const std::string manual = ManualPageText();
    const std::string completion = ReadFile(std::string(CORVESSA_SOURCE_DIR) + "/data/corvessa.bash-completion");
    for (const std::string& name : names) {
        EXPECT_TRUE(NamesParameter(manual, name)) << "the manual page lacks " << name << "=";
        EXPECT_TRUE(NamesParameter(completion, name)) << "the completion lacks " << name << "=";
    }
    for (const char* option : {"--help", "--version"}) {
        // The help itself must list the option first, so that a failure below points at the
        // documents.
        ASSERT_NE(UsageText("corvessa").find(option), std::string::npos) << option;
        EXPECT_NE(manual.find(option), std::string::npos) << "the manual page lacks " << option;
        EXPECT_NE(completion.find(option), std::string::npos) << "the completion lacks " << option;
    }
    // "-h" counts only between whitespace or a quote on the left and whitespace, a quote or a
    // comma on the right, so "--help" does not satisfy it.
    EXPECT_TRUE(std::regex_search(manual, std::regex(R"re([\s"]-h[\s",])re"))) << "the manual page lacks -h";
}

TEST(CmdLineDocuments, CompletionOffersOnlyNamesTheCommandLineTakes) {
    const std::string completion = ReadFile(std::string(CORVESSA_SOURCE_DIR) + "/data/corvessa.bash-completion");
    std::smatch list;
    // The completion must keep its offered names in one double-quoted shell assignment; group 1 is
    // that list.
    ASSERT_TRUE(std::regex_search(completion, list, std::regex(R"re(local names="([^"]*)")re")))
        << "no list of names in the completion";
    const std::string names = list[1].str();
    const std::regex word(R"(([A-Za-z_]+)=)");
    int offered = 0;
    // Only words followed by "=" are counted and checked; any other word in the list is skipped.
    for (auto it = std::sregex_iterator(names.begin(), names.end(), word); it != std::sregex_iterator(); ++it) {
        ++offered;
        EXPECT_TRUE(IsKnownParamName((*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_GE(offered, 18);
}
