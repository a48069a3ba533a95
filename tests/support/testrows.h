// Builders that tests of rows share over the test data object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/testobject/testobject.h"

namespace testrows {

// The smallest rowset a walk needs: an Id and a Name column, three records.
inline void FillIdAndName(testobject::TestDataObject& object)
{
    using testobject::Int;
    using testobject::Text;
    object.addColumn(L"Id", VT_I4).addColumn(L"Name", VT_BSTR);
    object.addRow({Int(1), Text(L"one")});
    object.addRow({Int(2), Text(L"two")});
    object.addRow({Int(3), Text(L"three")});
}

// The face the call log names for the rowset interface a reader must use when
// the object offers `offer`: the legacy one only when it is all there is.
inline const char* LoggedFace(testobject::Offer offer)
{
    return offer == testobject::Offer::RowSource ? "RS" : "RS2";
}

// The name gtest gives a test of each offer.
inline std::string OfferName(const ::testing::TestParamInfo<testobject::Offer>& info)
{
    switch (info.param) {
    case testobject::Offer::RowSource2: return "IRowSource2";
    case testobject::Offer::RowSource: return "IRowSource";
    case testobject::Offer::Both: return "Both";
    case testobject::Offer::Neither: return "Neither";
    }
    return "Unknown";
}

}  // namespace testrows
