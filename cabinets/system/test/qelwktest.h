// qelwktest.h - the fixture of the system cabinet's tests: a clean registry with an install
// `Path` of its own, the three folder directories under QEL_TEST_TMP, a loaded index, and
// helpers that store and read documents through the store and retrieve steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelreg.h"
#include "qelwkdat.h"
#include "qelwkopt.h"
#include "qelwkreg.h"
#include "qelwkret.h"
#include "qelwkstr.h"

namespace qelwktest {

namespace fs = std::filesystem;

// Gives each test a fresh world and lets it work on documents through the public store and
// retrieve steps instead of touching files itself. SetUp empties the product's registry tree,
// builds a directory named after the test and loads the index over it. storeBlocks then writes a
// document from BlockData, and retrieveAll reads one back as a list of Item, one for each retrieve
// step. Most helpers check results with non-fatal expectations, so a test runs on after a failure
// and the later values may mean nothing.
inline std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string traceText() { return readFile(envOr("QEL_TRACE_FILE", "")); }

// The tag fills the opaque bytes, so that a test can tell which block a retrieved descriptor
// belongs to.
inline qelwdDBD dbdOf(uint32_t format, unsigned char tag = 0) {
  qelwdDBD d{};
  d.DataFormatCode = format;
  for (unsigned char& b : d.Opaque) b = tag;
  return d;
}

inline Flags flagsOf(bool start, bool end, bool docEnd) {
  return Flags{start ? 1u : 0u, end ? 1u : 0u, docEnd ? 1u : 0u};
}

// One block to store: its data format and its data in pieces.
struct BlockData {
  uint32_t format;
  std::vector<std::string> pieces;
};

// The result of one item of a retrieve.
struct Item {
  int type;
  int len;
  Flags flags;
  int rc;
  // Compares field by field, so that a test can compare a whole retrieve with a list of expected
  // items in one step.
  bool operator==(const Item& o) const {
    return type == o.type && len == o.len && flags.BlockStart == o.flags.BlockStart &&
           flags.BlockEnd == o.flags.BlockEnd && flags.DocumentEnd == o.flags.DocumentEnd &&
           rc == o.rc;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << "{type " << i.type << ", len " << i.len << ", flags " << i.flags.BlockStart
            << i.flags.BlockEnd << i.flags.DocumentEnd << ", rc " << i.rc << "}";
}

class CabinetTest : public ::testing::Test {
 protected:
  CabinetTest() : reg_(envOr("QEL_REGISTRY", "/tmp/qelwk-test-registry.db")), index_(reg_) {}

  void SetUp() override {
    // A hook left by an earlier test would otherwise also act on the registry calls below.
    qelreg::Registry::setFaultHook(nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(envOr("QEL_TEST_TMP", "/tmp/qelwk-test")) /
            (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(root_);
    install_ = (root_ / "inst").string();
    for (const char* d : {"sys", "errdoc", "errmsg"}) fs::create_directories(install_ + "/DorAre/" + d);
    // A tree that was never there counts as clean: when deleteTree does not return kOk, the key
    // must at least be absent.
    ASSERT_EQ(reg_.deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE") == qelreg::kOk ||
                  reg_.openKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE") == qelreg::kNotFound,
              true);
    // The path is stored before load() runs, so that a load which looks it up finds this test's
    // directory.
    ASSERT_EQ(reg_.setString(qelwk::kProductKey, "Path", install_), qelreg::kOk);
    ASSERT_EQ(index_.load(), 0);
    qelwk::forgetDataFileHints();
  }

  void TearDown() override { qelreg::Registry::setFaultHook(nullptr); }

  std::string dirOf(int folder) {
    std::string d;
    EXPECT_EQ(index_.directory(folder, &d), 0);
    return d;
  }

  // The names in a folder's directory, sorted.
  std::vector<std::string> filesIn(int folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dirOf(folder))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string docKey(int folder, int doc) { return qelwk::docKey(qelwk::folderIndex(folder), doc); }

  bool docExists(int folder, int doc) { return reg_.openKey(docKey(folder, doc)) == qelreg::kOk; }

  uint32_t docState(int folder, int doc) {
    // 99 is what the caller gets when the read fails without writing a value.
    uint32_t s = 99;
    EXPECT_EQ(reg_.getDword(docKey(folder, doc), "DocState", &s), qelreg::kOk);
    return s;
  }

  QelDfDocDescription docDesc(int folder, int doc) {
    QelDfDocDescription d{};
    EXPECT_EQ(index_.getDocDesc(doc, &d, folder), 0);
    return d;
  }

  // Stores a whole document; every step must succeed. Returns its number.
  int storeBlocks(int folder, int mode, const std::vector<BlockData>& blocks,
                  qelwk::QelwkSCBStoreDoc* block = nullptr) {
    qelwk::QelwkSCBStoreDoc local;
    qelwk::QelwkSCBStoreDoc& b = block ? *block : local;
    int docId = -1;
    int rc = qelwk::storeDoc(index_, &b, folder, mode, "owner", 5, "comment", 7, &docId);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return -1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // Tags count from 1, so the first block's descriptor holds 1 in its opaque bytes and the
      // second's holds 2.
      const qelwdDBD dbd = dbdOf(blocks[i].format, static_cast<unsigned char>(i + 1));
      EXPECT_EQ(qelwk::storeDDD(index_, &b, &dbd), 0);
      const auto& pieces = blocks[i].pieces;
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        // The flags follow from the position. Blocks {"a","b"} and {"c"} give start, end and
        // document end as 100, 010 and 111, with expected results 0, 0 and 4. The last block needs
        // at least one piece, because the document end is sent only with its final piece.
        const bool last = p + 1 == pieces.size();
        const bool lastDoc = last && i + 1 == blocks.size();
        rc = qelwk::storeData(index_, &b, flagsOf(p == 0, last, lastDoc), pieces[p].data(),
                              static_cast<int>(pieces[p].size()), &docId);
        EXPECT_EQ(rc, lastDoc ? 4 : 0) << "block " << i + 1 << " piece " << p;
      }
    }
    return docId;
  }

  // Retrieves blocks start..end item by item into items and the data of each block.
  std::vector<Item> retrieveAll(int folder, int doc, int start, int end, int bufSize,
                                std::vector<std::string>* data = nullptr,
                                std::vector<qelwdDBD>* dbds = nullptr) {
    std::vector<Item> items;
    qelwk::QelwkSCBRetrieveDoc b;
    int rc = qelwk::retrieveDoc(index_, &b, folder, doc, start, end, 0);
    if (rc != 0) {
      // A retrieve that cannot begin yields a single item holding just its result, so a test
      // checks it like any other outcome.
      items.push_back({0, 0, Flags{}, rc});
      return items;
    }
    // A size of 0 or less still gets a one-byte buffer, while len passes the caller's number on
    // unchanged, so tests can try bad lengths.
    std::vector<char> buf(static_cast<std::size_t>(bufSize > 0 ? bufSize : 1));
    for (int guard = 0; guard < 100000; ++guard) {
      int type = 0, len = bufSize;
      // A 9 left in the result shows that the call did not write that flag.
      Flags f{9, 9, 9};
      rc = qelwk::retrieveNext(index_, &b, &type, &f, buf.data(), &len);
      items.push_back({type, len, f, rc});
      if (rc == 0 || rc == 4) {
        if (type == QELDF_ITEM_DBD && dbds) {
          qelwdDBD d;
          std::memcpy(&d, buf.data(), sizeof d);
          dbds->push_back(d);
        }
        if (type == QELDF_ITEM_DATA && data) {
          // A block start opens a new string and later pieces are appended to it, so the first
          // data item must carry BlockStart if the caller's vector is empty.
          if (f.BlockStart) data->emplace_back();
          data->back().append(buf.data(), static_cast<std::size_t>(len));
        }
      }
      if (rc != 0) break;
    }
    qelwk::closeRetrieve(&b);
    return items;
  }

  // reg_ must stay declared before index_: members are built in this order, and index_ is
  // constructed from reg_.
  qelreg::Registry reg_;
  qelwk::Index index_;
  fs::path root_;
  std::string install_;
};

}  // namespace qelwktest
