// qelrepotestseed.h - the description the repository tests seed: one server with two users
// (one without a warning, one with a warning per version) and an item type with an attribute
// of every type, so the value tables of both client interfaces run against the same rules.
#pragma once

#include <cstdint>
#include <string>

namespace qelrepotest {

inline constexpr char kPassword[] = "s3cret-Pw";

// Users: "plain" (no warning), "warned<N>" with version-7 warning N (3355 to 3357) and,
// for "warned3355", version-8 warning 2, for "warned3356" warning 6.
inline std::string seed(const std::string& server) {
  const std::string pw = std::string(" password \"") + kPassword + "\" iterations 1000";
  return "qelrepo-seed 1\n"
         "server \"" + server + "\"\n"
         "user \"plain\"" + pw + "\n"
         "user \"warned3355\"" + pw + " warning 3355 warning 2\n"
         "user \"warned3356\"" + pw + " warning 3356 warning 6\n"
         "user \"warned3357\"" + pw + " warning 3357\n"
         "attribute 1 \"Title\" vstring length 10\n"
         "attribute 2 \"Code\" fstring length 4\n"
         "attribute 3 \"Pages\" short\n"
         "attribute 4 \"Count\" long\n"
         "attribute 5 \"Ratio\" float\n"
         "attribute 6 \"Amount\" decimal precision 5 scale 2\n"
         "attribute 7 \"Day\" date\n"
         "attribute 8 \"At\" time\n"
         "attribute 9 \"Stamp\" timestamp\n"
         "attribute 10 \"Weight\" double\n"
         "attribute 11 \"Owner\" vstring\n"
         "attribute 18 \"Raw\" blob\n"
         "itemtype 100 \"Invoice\" part \"KQRBASE\"\n"
         "attr \"Owner\" required\n"
         "attr \"Title\"\nattr \"Code\"\nattr \"Pages\" default \"1\"\nattr \"Count\"\n"
         "attr \"Ratio\"\nattr \"Amount\"\nattr \"Day\"\nattr \"At\"\nattr \"Stamp\"\n"
         "attr \"Weight\"\n"
         "itemtype 101 \"Binder\" part \"KQRBASE\"\n"
         "attr \"Title\"\n"
         "itemtype 102 \"Notes\" text part \"KQRBASE\" part \"KQRBASETEXT\"\n"
         "attr \"Title\"\n"
         "itemtype 103 \"Scans\" part \"KQRBASETEXT\"\n"
         "itemtype 104 \"Blobs\" part \"KQRBASE\"\n"
         "attr \"Raw\"\n";
}

// The value table: a text given for an attribute of "Invoice" and what the repository keeps
// ("" stored = refused with 7007).
struct ValueCase {
  uint16_t attr;
  const char* text;
  const char* stored;
};
inline const ValueCase kValueCases[] = {
    {1, "abcdefghij", "abcdefghij"},   // VSTRING at its length
    {1, "abcdefghijk", nullptr},       // one byte too long
    {2, "AB", "AB"},
    {2, "ABCDE", nullptr},
    {3, "32767", "32767"},
    {3, "-32768", "-32768"},
    {3, "32768", nullptr},             // SHORT out of range
    {3, "12x", nullptr},               // wrong form
    {3, " 12", nullptr},
    {4, "2147483647", "2147483647"},
    {4, "2147483648", nullptr},
    {5, "1.5", "1.5"},
    {5, "1e39", nullptr},              // beyond a FLOAT
    {5, "abc", nullptr},
    {6, "12.5", "12.50"},              // DECIMAL kept at its scale
    {6, "-0.01", "-0.01"},
    {6, "999.99", "999.99"},
    {6, "1000", nullptr},              // precision 5, scale 2: three digits before the point
    {6, "1.234", nullptr},             // more decimals than the scale
    {6, "1,5", nullptr},
    {7, "2024-02-29", "2024-02-29"},
    {7, "2023-02-29", nullptr},
    {7, "2024/01/01", nullptr},
    {8, "23.59.59", "23.59.59"},
    {8, "24.00.00", nullptr},
    {8, "12:00:00", nullptr},
    {9, "2024-01-31-08.30.00.000000", "2024-01-31-08.30.00.000000"},
    {9, "2024-01-31-08.30.00", "2024-01-31-08.30.00.000000"},
    {9, "2024-01-31 08.30.00", nullptr},
    {10, "1e5", "100000"},             // any C-locale notation
    {10, "-1.25", "-1.25"},
    {10, "abc", nullptr},
    {10, "1e999", nullptr},
    {10, "+2", "2"},
    {10, "+-1", nullptr},
};

}  // namespace qelrepotest
