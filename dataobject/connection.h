// The server handle: the logon's language and ProgID, and the data object made
// from that ProgID.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <cstdint>

#include "common/errorinfo.h"
#include "dataobject/objectcalls.h"
#include "foundation/swcharstring.h"

// The localised text of a message id in an RFC 1766 language. The connection
// has no strings of its own: the driver hands it its string table.
using MessageLookup = KTLib500::SWCharString (*)(uint32_t id, KTLib500::SWCharView language);

class DataObjectConnection {
public:
    // No data object yet. `language` is an RFC 1766 name, empty for 1033; `progID`
    // a ProgID or a CLSID in braces. Both texts are read where they lie and must
    // outlive the connection: the driver keeps them in the connection's own block.
    DataObjectConnection(KTLib500::SWCharView language, KTLib500::SWCharView progID);
    ~DataObjectConnection();
    DataObjectConnection(const DataObjectConnection&) = delete;
    DataObjectConnection& operator=(const DataObjectConnection&) = delete;

    // Creates and runs the data object and checks that it offers a rowset
    // interface. 0, or 202 with a new single record stored in `*error` (null when
    // the record cannot be allocated); what `*error` held before is not linked.
    // A null `error` is a host that keeps no chain: 202 and no record.
    // The record's message is string 9 or 11 of `messages`. The calls that make
    // and query the object go through `calls`.
    template <typename Calls = Untraced>
    int32_t connect(MessageLookup messages, ErrorInfo** error, const Calls& calls = Calls());

    // The data object with a new reference for the caller, or null.
    IUnknown* getDataObject() const;

    const KTLib500::SWCharView language;
    const KTLib500::SWCharView progID;

private:
    int32_t reportFailure(MessageLookup messages, uint32_t stringId, ErrorInfo** error) const;

    Microsoft::WRL::ComPtr<IUnknown> dataObject;
};
