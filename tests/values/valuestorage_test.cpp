// Storage of values by type: sizes, copies and releases.
#include <gtest/gtest.h>

#include <cstring>

#include "values/valuestorage.h"
#include "common/valuetypes.h"
#include "tests/support/allocations.h"
#include "tests/support/hosttree.h"

using hosttree::CountingUnknown;
using hosttree::HostBlob;

// Size 0 means that the code has no fixed size, which also goes for numbers that are no type at
// all, such as -1.
TEST(ValueStorage, SizesOfEveryCode)
{
    struct Case {
        int32_t valueType;
        uint32_t size;
    } cases[] = {
        {0, 1},  {1, 1},  {2, 2},   {3, 2},   {4, 4},   {5, 4},   {6, 8},   {7, 8},   {8, 2},
        {9, 12}, {10, 12}, {11, 0}, {12, 0},  {13, 0},  {14, 4},  {15, 12}, {16, 16}, {17, 8},
        {18, 8}, {19, 0},  {99, 0}, {100, 4}, {101, 4}, {102, 0}, {255, 0}, {-1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, FixedValueSize(c.valueType)) << c.valueType;
    }
}

TEST(ValueStorage, FixedSizeCopiesAreSeparateBlocks)
{
    // As long as the largest fixed size, 16, so no type in the loop reads past the end.
    const unsigned char bytes[16] = {0xFF, 0xFF, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 18, 100}) {
        SCOPED_TRACE(type);
        const long before = testsupport::LiveAllocations();
        void* copy = CopyValueData(bytes, type);
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(static_cast<const void*>(bytes), copy);
        EXPECT_EQ(0, std::memcmp(bytes, copy, FixedValueSize(type)));
        // One block per copy, which the release must then give back.
        EXPECT_EQ(before + 1, testsupport::LiveAllocations());
        ReleaseValueData(copy, type);
        EXPECT_EQ(before, testsupport::LiveAllocations());
    }
}

TEST(ValueStorage, TextCopiesAreSeparateStrings)
{
    for (int32_t type : {stringValue, altStringValue}) {
        wchar_t source[] = L"text";
        wchar_t* copy = static_cast<wchar_t*>(CopyValueData(source, type));
        ASSERT_NE(nullptr, copy);
        // Changed after the copy, so a copy that shared the buffer would now read "Xext".
        source[0] = L'X';
        EXPECT_STREQ(L"text", copy);
        ReleaseValueData(copy, type);
    }
}

TEST(ValueStorage, BlobCopiesAreNewBlocks)
{
    HGLOBAL source = HostBlob("0123456789", 10);
    // The data is the address of a handle, not the bytes. The copy is likewise a slot with a
    // handle in it, so there are two things to release: the slot and the block its handle names.
    void* copy = CopyValueData(&source, blobValue);
    ASSERT_NE(nullptr, copy);
    HGLOBAL copied = *static_cast<HGLOBAL*>(copy);
    ASSERT_NE(nullptr, copied);
    EXPECT_NE(source, copied);
    // Compared with each other and not with 10, because GlobalAlloc may round a size up.
    EXPECT_EQ(GlobalSize(source), GlobalSize(copied));
    EXPECT_EQ(static_cast<UINT>(GMEM_DDESHARE), GlobalFlags(copied) & GMEM_DDESHARE);
    const void* bytes = GlobalLock(copied);
    EXPECT_EQ(0, std::memcmp("0123456789", bytes, 10));
    GlobalUnlock(copied);
    ReleaseValueData(copy, blobValue);
    // The source block is left intact.
    const void* kept = GlobalLock(source);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(0, std::memcmp("0123456789", kept, 10));
    GlobalUnlock(source);
    GlobalFree(source);

    // A block of no bytes and a null handle are both copied as a slot holding null. The slot
    // itself is not null, which keeps "nothing to copy" apart from a failed copy.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    for (HGLOBAL handle : {empty, static_cast<HGLOBAL>(nullptr)}) {
        void* slot = CopyValueData(&handle, blobValue);
        ASSERT_NE(nullptr, slot);
        EXPECT_EQ(nullptr, *static_cast<HGLOBAL*>(slot));
        ReleaseValueData(slot, blobValue);
    }
    GlobalFree(empty);
    EXPECT_EQ(nullptr, CopyGlobalMemory(nullptr));
}

TEST(ValueStorage, InterfaceCopiesHoldOneReference)
{
    CountingUnknown object;
    IUnknown* pointer = &object;
    void* copy = CopyValueData(&pointer, interfaceValue);
    ASSERT_NE(nullptr, copy);
    // The object is shared and not cloned: the slot holds the same pointer, paid for with one
    // AddRef that the release gives back.
    EXPECT_EQ(pointer, *static_cast<IUnknown**>(copy));
    EXPECT_EQ(1, object.addRefs);
    ReleaseValueData(copy, interfaceValue);
    EXPECT_EQ(1, object.releases);
    EXPECT_EQ(1, object.refs);

    // As with blobs, a null pointer is valid data and gets a slot of its own.
    IUnknown* none = nullptr;
    void* empty = CopyValueData(&none, interfaceValue);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(nullptr, *static_cast<IUnknown**>(empty));
    ReleaseValueData(empty, interfaceValue);
}

TEST(ValueStorage, NoDataOrNoTypeOrNoMemoryGivesNull)
{
    const uint32_t word = 1;
    EXPECT_EQ(nullptr, CopyValueData(nullptr, int32sValue));
    EXPECT_EQ(nullptr, CopyValueData(&word, 12));
    EXPECT_EQ(nullptr, CopyValueData(&word, unknownValue));
    ReleaseValueData(const_cast<uint32_t*>(&word), unknownValue);  // not ours: left alone
    ReleaseValueData(nullptr, stringValue);

    CountingUnknown object;
    IUnknown* pointer = &object;
    HGLOBAL blob = HostBlob("ab", 2);
    // Each entry has the form its type asks for: text is passed directly, while the number, the
    // handle and the interface pointer are passed by address.
    const void* sources[] = {&word, L"text", &blob, &pointer};
    const int32_t types[] = {int32uValue, stringValue, blobValue, interfaceValue};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(types[i]);
        // Arms the failure of the next allocation, so it must stand directly before each copy.
        testsupport::FailAllocation(1);
        EXPECT_EQ(nullptr, CopyValueData(sources[i], types[i]));
    }
    // The failed interface copy never called AddRef, since without a slot nobody could release the
    // reference later.
    EXPECT_EQ(0, object.addRefs);
    GlobalFree(blob);
}
