// The classes of the bridge's tests: served in blocks by the test local server
// kitbridgeserver.exe (bridgeserver.cpp), and made in the tests' own process as
// the objects themselves, to hold the bridge against. Each behaves by its
// record alone, as a table must that is read in blocks.
//
//   OdoKitTest.BlockOrders   the sample's 16 orders, IRowSource2
//   OdoKitTest.BlockLegacy   the same, IRowSource only
//   OdoKitTest.BlockFaults   150 records, both interfaces, runnable: values of
//                            every kind a VARIANT carries, a value that fails
//                            with its texts and one whose code throws, a text
//                            too long for the block to go through the section
//                            the bridge shares, a move that skips, an end
//                            before the last record, a refused bookmark, and
//                            no count
//   OdoKitTest.BlockStuck    150 records, IRowSource only: a value that fails,
//                            and the move on from record 100 refused
//   OdoKitTest.BlockCounts   the same records, IRowSource2: the count refused
//   OdoKitTest.BlockSlow     300 records of the server's process, a number and
//                            the number again, which on record 150 signals the
//                            event OdoKitTest.Slow.<process id> and then takes
//                            half a minute, so that a test can end the server
//                            while a block is read
#pragma once

#include "object/odokit/odokit.h"

namespace bridgetest {

constexpr LONG kRecords = 150;
constexpr LONG kSkipFrom = 10;     // Faults: MoveNext onto record 10 lands on 20
constexpr LONG kSkipTo = 20;
constexpr LONG kEndsAt = 140;      // Faults: IsEOF is true from here
constexpr LONG kFailingRow = 40;   // Faults and Stuck: column 1 of this record fails
constexpr LONG kThrowingRow = 41;  // Faults: column 1 throws
constexpr LONG kRefusedMark = 77;  // Faults: the bookmark of this record is refused
constexpr LONG kHugeRow = 120;     // Faults: column 1 is a text of 3 MB, more than a shared section holds
constexpr LONG kStuckAt = 100;     // Stuck: MoveNext from here fails
constexpr LONG kSlowRow = 150;     // Slow

enum Which { kOrders, kLegacyOrders, kFaults, kStuck, kUncounted, kSlow, kClassCount };

// Every class above, as the server serves them (each reads in blocks).
extern const odokit::Class kClasses[kClassCount];

}  // namespace bridgetest
