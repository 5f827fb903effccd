// qelwjtbl.cpp - the dispatch table: 16 states by 20 message columns of handler pointers, fixed
// at build time, and the lookup of a message tag or event number to its column. The table is
// the one place a reader checks against the documented cells.
#include "qelwjcb.h"

namespace {

// {code, column}, searched in order; the end pair {-1, 11} gives the column of everything else.
struct ColumnPair {
  int code;
  int column;
};
constexpr ColumnPair kColumns[] = {
    {3, 12},     {4, 13},     {6, 19},     {7, 14},    {8, 16},   {9, 15},  {10, 17},
    {11, 18},    {11001, 1},  {11000, 2},  {11003, 3}, {11002, 4}, {100, 5}, {103, 6},
    {101, 7},    {102, 8},    {0, 9},      {1, 10},    {-1, 11},
};

#define H(x) qelwjProc##x
#define Unexp qelwjProcUnexpected
#define E(n) qelwjProcErr0##n
#define N nullptr

// Columns: 0 decode failure, 1 StoreDoc, 2 RetrieveDoc, 3 ListFolder, 4 ListFolderDoc,
// 5 RequestDataTransfer, 6 RequestNextData, 7 DataBlockDescription, 8 TransferDataBlock, 9 ACK,
// 10 NACK, 11 other; events 12 opened, 13 closed, 14 child opened, 15 child failed, 16 child
// completed, 17 event 10, 18 parent closed, 19 time-out.
constexpr QelwjHandler kTable[kQelwjStates][kQelwjColumns] = {
    /* 0 */ {E(1), E(1), E(1), E(1), E(1), E(1), E(1), E(1), E(1), E(1), E(1), E(1),
             H(00_12), E(1), H(00_14), E(1), E(1), N, N, E(1)},
    /* 1 */ {E(4), H(01_01), H(01_02), H(01_03), H(01_04), H(01_05), Unexp, Unexp, Unexp, Unexp,
             Unexp, H(01_11), N, E(1), N, N, N, N, N, E(3)},
    /* 2 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(02_07), Unexp, Unexp, E(2), Unexp,
             N, E(1), N, N, N, N, N, E(3)},
    /* 3 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(02_07), H(03_08), Unexp, E(2),
             Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 4 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(03_08), Unexp, E(2), Unexp,
             N, E(1), N, N, N, N, N, E(3)},
    /* 5 */ {H(05_01), H(05_01), H(05_01), H(05_01), H(05_01), H(05_01), H(05_01), H(05_01),
             H(05_01), H(05_01), H(05_10), H(05_01), N, H(05_13), N, H(05_15), H(05_16), N, N,
             H(05_19)},
    /* 6 */ {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N},
    /* 7 */ {E(8), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_07),
             H(07_01), H(07_01), E(6), H(07_01), N, E(5), N, N, N, N, H(07_18), E(7)},
    /* 8 */ {E(8), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_07),
             H(08_08), H(07_01), E(6), H(07_01), N, E(5), N, N, N, N, H(07_18), E(7)},
    /* 9 */ {E(8), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01), H(07_01),
             H(08_08), H(07_01), E(6), H(07_01), N, E(5), N, N, N, N, H(07_18), E(7)},
    /* 10 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, H(10_06), Unexp, Unexp, Unexp, E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 11 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(11_09), E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 12 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, H(12_06), Unexp, Unexp, Unexp, E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 13 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(13_09), E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 14 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, H(14_06), Unexp, Unexp, Unexp, E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
    /* 15 */ {E(4), Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, Unexp, H(15_09), E(2),
              Unexp, N, E(1), N, N, N, N, N, E(3)},
};

#undef H
#undef Unexp
#undef E
#undef N

// The names of the handlers, for the table's check and for trace lines.
struct HandlerName {
  QelwjHandler handler;
  const char* name;
};
constexpr HandlerName kNames[] = {
    {qelwjProc00_12, "00_12"}, {qelwjProc00_14, "00_14"}, {qelwjProc01_01, "01_01"},
    {qelwjProc01_02, "01_02"}, {qelwjProc01_03, "01_03"}, {qelwjProc01_04, "01_04"},
    {qelwjProc01_05, "01_05"}, {qelwjProc01_11, "01_11"}, {qelwjProc02_07, "02_07"},
    {qelwjProc03_08, "03_08"}, {qelwjProc05_01, "05_01"}, {qelwjProc05_10, "05_10"},
    {qelwjProc05_13, "05_13"}, {qelwjProc05_15, "05_15"}, {qelwjProc05_16, "05_16"},
    {qelwjProc05_19, "05_19"}, {qelwjProc07_01, "07_01"}, {qelwjProc07_07, "07_07"},
    {qelwjProc07_18, "07_18"}, {qelwjProc08_08, "08_08"}, {qelwjProc10_06, "10_06"},
    {qelwjProc11_09, "11_09"}, {qelwjProc12_06, "12_06"}, {qelwjProc13_09, "13_09"},
    {qelwjProc14_06, "14_06"}, {qelwjProc15_09, "15_09"}, {qelwjProcUnexpected, "Unexp"},
    {qelwjProcErr01, "Err01"}, {qelwjProcErr02, "Err02"}, {qelwjProcErr03, "Err03"},
    {qelwjProcErr04, "Err04"}, {qelwjProcErr05, "Err05"}, {qelwjProcErr06, "Err06"},
    {qelwjProcErr07, "Err07"}, {qelwjProcErr08, "Err08"},
};

}  // namespace

int qelwjColumnOf(int code) {
  for (const ColumnPair& p : kColumns) {
    if (p.code == -1) return p.column;
    if (p.code == code) return p.column;
  }
  return 11;
}

QelwjHandler qelwjCell(int state, int column) {
  if (state < 0 || state >= kQelwjStates || column < 0 || column >= kQelwjColumns) return nullptr;
  return kTable[state][column];
}

const char* qelwjCellName(int state, int column) {
  const QelwjHandler h = qelwjCell(state, column);
  if (h == nullptr) return "-";
  for (const HandlerName& n : kNames)
    if (n.handler == h) return n.name;
  return "?";
}
