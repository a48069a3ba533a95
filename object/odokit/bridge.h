// The kit's bridge: the in-process server (odobridge.dll) of a kit class that a
// local server serves, which reads the object in the server's process a block
// of records at a time (object/odokit/blocks.h) and answers a host's calls,
// one value at a time, from the blocks.
//
// A class reads through it when the EXE's registration names it as the class's
// InprocServer32, beside the EXE's own LocalServer32 (Class::reads,
// odokit.h): a host's CoCreateInstance with CLSCTX_INPROC_SERVER in its context
// (the driver's is 7) then loads the bridge, which makes the real object with
// CLSCTX_LOCAL_SERVER and hands out a bridge object in its place. A server
// whose object does not offer IRowBlocks (not a kit object, or one with a Hooks
// object) gets its object itself, COM's plain proxy, handed out.
//
// The bridge object gives what the object itself gives, call by call: the same
// HRESULTs, out-values, end, count and bookmarks, and the same error object
// (source and description), which it sets on the calling thread from the
// reply, so that the texts arrive where COM carries no error object across
// processes (Wine). Its calls must not overlap, as the object's must not.
//
// The blocks come through a section of memory that the bridge makes and hands
// to the server's process (IRowBlocks::Share), since COM's channel carries a
// reply at some tens of nanoseconds a byte under Wine; where the bridge cannot reach that
// process, and for a block larger than the section, they come through COM.
//
// Once the server's process has ended (the bridge watches it), every call goes
// to the server again and answers what COM answers (RPC_S_SERVER_UNAVAILABLE);
// a call whose block was being read as the server died answers RPC_S_CALL_FAILED.
// The end is learnt as Windows reports it to the watch, on a thread of the
// system's, so a call made in the same moment may still be answered from the
// block in hand.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace odokit::bridge {

// A bridge object over `remote` (the real object, or COM's proxy of it) for the
// class `clsid`, queried for `iid`; `remote` itself, queried for `iid`, when it
// does not offer IRowBlocks.
HRESULT Make(REFCLSID clsid, IUnknown* remote, REFIID iid, void** object);

// The bridge's class object for `clsid`, whose creations make the object in
// its local server and bridge it; and whether the module may be unloaded. The
// two exports of odobridge.dll.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow();

}  // namespace odokit::bridge
