// Text the user types (author, company, comment, a baud rate or crystal
// that cannot be used) goes into comments of the generated file. Whatever
// it holds, it must stay inside them: the file still builds, and every
// line of the text is a comment line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct TCommentCase {
    const char* Name;
    bool Assembler;
    std::vector<std::string> Expected; // lines that must be in the output, in this order
};

const TCommentCase kCases[] = {
    {"c",
     false,
     {"/* Author  : Ann * / int broken; / * Author */",
      "/* Company : First line */",
      "/*           int x = ; */",
      "/*           third */",
      "/*           fourth */",
      "/* Comment : a ** / b * */",
      "\t/* Baud Rate= 96* /00  garbage Frequency= 8* / MHz : Not Possible - no Baud Rate Registers written */"}},
    {"asm",
     true,
     {"\t; Author  : Ann */ int broken; /* Author",
      "\t; Company : First line",
      "\t;           int x = ;",
      "\t;           third",
      "\t;           fourth",
      "\t; Comment : a **/ b *",
      "\t\t; Baud Rate= 96*/00  garbage Frequency= 8*/ MHz : Not Possible - no Baud Rate Registers written"}},
};

void PrintTo(const TCommentCase& c, std::ostream* os) { *os << c.Name; }

class CommentTextTest : public ::testing::TestWithParam<TCommentCase> {};

TEST_P(CommentTextTest, TypedTextStaysInsideComments)
{
    const TCommentCase& c = GetParam();
    TTempDir dir;
    TWizardRun run = MakeWizard(devATmega16, dir.Path().string(), c.Assembler);
    TAVRAPP& w = *run.Wizard;
    w.Controls().SetText("Author", "Ann */ int broken; /* Author");
    w.Controls().SetText("Company", "First line\r\nint x = ;\nthird\rfourth");
    w.Controls().SetText("Comment", "a **/ b *");
    Tick(w, "CheckBox3"); // USART
    Type(w, "Ubaudrate", "96*/00\n garbage");
    Type(w, "Ucrystal", "8*/\r\nMHz");

    const std::string text = Generate(w);
    const std::string report = c.Assembler ? BuildAsm(text, devATmega16, dir) : BuildC(text, devATmega16, dir);
    EXPECT_EQ(report, "") << text;

    const std::vector<std::string> lines = SplitLines(text);
    auto at = lines.begin();
    for (const std::string& want : c.Expected) {
        at = std::find(at, lines.end(), want);
        ASSERT_TRUE(at != lines.end()) << "missing line: " << want << "\n" << text;
    }
    // Every line ends in CR LF: no bare line break came in with the text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines.size()));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(lines.size()));
}

INSTANTIATE_TEST_SUITE_P(Genrix, CommentTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
