#include "download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace shell {
namespace {

TEST(SafeDownloadName, KeepsAPlainNameInsideTheFolder) {
    const std::string longStem(300, 'a');
    const std::string longCzech = [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "\u010d";  // č, two bytes each
        return s;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"export.csv", "export.csv"},
        {"Přehled objednávek 2024.xlsx", "Přehled objednávek 2024.xlsx"},
        {"../../etc/x", "x"},
        {"..\\..\\Windows\\win.ini", "win.ini"},
        {"/etc/passwd", "passwd"},
        {"reports/", std::string(fallbackDownloadName)},
        {".bashrc", "bashrc"},
        {"...", std::string(fallbackDownloadName)},
        {"..", std::string(fallbackDownloadName)},
        {"", std::string(fallbackDownloadName)},
        {" . .hidden . ", "hidden"},
        {"name. . .", "name"},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"a\x01\x1f\x7f"
         "b\tc\nd.txt",
         "abcd.txt"},
        {"a\xc2\x85\xc2\x9f"
         "b.txt",
         "ab.txt"},                              // C1 controls
        {"photo\u202egpj.exe", "photogpj.exe"},  // right-to-left override
        // every character that reorders or hides text, at both ends of each range
        {"a\u200e\u200fb\u202a\u202bc\u202d\u202ed.txt", "abcd.txt"},
        {"a\u2066b\u2069c\u2028\u2029d\ufeff.txt", "abcd.txt"},
        {"a\u200d\u2065\u206ab.txt", "a\u200d\u2065\u206ab.txt"},  // just outside them: kept
        {"bad\xff\xc3(utf8.txt", "bad(utf8.txt"},                  // invalid bytes
        {"\xed\xa0\x80x.txt", "x.txt"},                            // surrogate
        {"what? <now>: \"a|b\"*.txt", "what_ _now__ _a_b__.txt"},
        {"\x01\x02", std::string(fallbackDownloadName)},
        {longStem + ".csv", std::string(maxDownloadNameBytes - 4, 'a') + ".csv"},
        {longStem + "." + std::string(40, 'e'), std::string(maxDownloadNameBytes, 'a')},
        {longCzech + ".pdf", longCzech.substr(0, maxDownloadNameBytes - 4) + ".pdf"},  // 196 bytes: 98 whole č
        {"x" + longCzech + ".pdf", "x" + longCzech.substr(0, maxDownloadNameBytes - 6) + ".pdf"},  // no half č
    };
    for (const auto& [in, out] : cases) {
        const std::string name = safeDownloadName(in);
        EXPECT_EQ(name, out) << in;
        EXPECT_LE(name.size(), maxDownloadNameBytes) << in;
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << in;
        EXPECT_NE(name.front(), '.') << in;
    }
}

TEST(NumberedName, PutsTheNumberBeforeTheLastExtension) {
    const std::tuple<std::string, unsigned, std::string> cases[] = {
        {"export.csv", 0, "export.csv"},     {"export.csv", 1, "export (1).csv"},
        {"export.csv", 2, "export (2).csv"}, {"archiv.tar.gz", 1, "archiv.tar (1).gz"},
        {"README", 3, "README (3)"},         {"stazeny-soubor", 1, "stazeny-soubor (1)"},
        {".profile", 1, ".profile (1)"},     {"faktura 7.2024.pdf", 12, "faktura 7.2024 (12).pdf"},
    };
    for (const auto& [name, n, out] : cases) EXPECT_EQ(numberedName(name, n), out) << name << " " << n;
}

TEST(FreeName, TheFirstNumberedNameNotTaken) {
    const struct {
        std::string wanted;
        std::set<std::string> taken;
        std::string expected;
    } cases[] = {
        {"export.csv", {}, "export.csv"},
        {"export.csv", {"export.csv"}, "export (1).csv"},
        {"export.csv", {"export.csv", "export (1).csv", "export (2).csv"}, "export (3).csv"},
        // A gap is used: the first free one, not the one after the highest.
        {"export.csv", {"export.csv", "export (2).csv"}, "export (1).csv"},
        {"README", {"README"}, "README (1)"},
        {"archiv.tar.gz", {"archiv.tar.gz"}, "archiv.tar (1).gz"},
        // Others' numbers are not ours to count on.
        {"export (1).csv", {"export (1).csv"}, "export (1) (1).csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(freeName(c.wanted, [&](const std::string& name) { return c.taken.contains(name); }), c.expected)
            << c.wanted;
    }
}

// Two downloads of one name at once, before either file exists: the names
// in use count as taken until their downloads end.
TEST(FreeName, NamesInUseCountAsTakenUntilReleased) {
    NamesInUse inUse;
    const std::set<std::string> onDisk = {"faktura.pdf"};
    const auto start = [&](const std::string& wanted) {
        std::string name = freeName(wanted, [&](const std::string& n) { return onDisk.contains(n) || inUse.holds(n); });
        inUse.hold(name);
        return name;
    };
    EXPECT_EQ(start("faktura.pdf"), "faktura (1).pdf");
    EXPECT_EQ(start("faktura.pdf"), "faktura (2).pdf");
    EXPECT_EQ(start("export.csv"), "export.csv");
    EXPECT_EQ(start("export.csv"), "export (1).csv");
    // The first one ended (its file written elsewhere, or given up): its name is free again.
    inUse.release("faktura (1).pdf");
    EXPECT_EQ(start("faktura.pdf"), "faktura (1).pdf");
    EXPECT_EQ(start("faktura.pdf"), "faktura (3).pdf");
    // Releasing a name nobody holds changes nothing.
    inUse.release("nikdo.txt");
    EXPECT_TRUE(inUse.holds("export.csv"));
}

TEST(FreeName, GivesUpAfterTheHighestNumber) {
    unsigned asked = 0;
    std::string last;
    const std::string name = freeName("export.csv", [&](const std::string& candidate) {
        ++asked;
        last = candidate;
        return true;
    });
    EXPECT_EQ(name, "export.csv");
    EXPECT_EQ(asked, maxNameNumber + 1);
    EXPECT_EQ(last, "export (" + std::to_string(maxNameNumber) + ").csv");
}

}  // namespace
}  // namespace shell
