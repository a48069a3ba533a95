// The sample servers built on the data-object kit, and their classes with their
// fixed CLSIDs. odosample.dll, in-process (registered by `regsvr32 odosample.dll`):
//
//   OdoSample.Orders            {5A42A43C-8F30-4C36-AEAA-27D7E1563E73}  IRowSource2, 16 orders
//   OdoSample.LegacyOrders      {F1833B61-162C-4774-BDD5-9EF69C45E912}  IRowSource only, the same orders
//   OdoSample.BigOrders         {BBE8EA34-242A-4815-BC5B-BC08AAB0AE44}  IRowSource2, 1,000,000 orders
//   OdoSample.BigLegacyOrders   {3231F737-910E-4E66-A206-91F6E7AB1868}  IRowSource only, the same million
//   OdoSample.ApartmentOrders   {B905334A-B31E-463B-B7E9-9257F8221379}  IRowSource2, the 16 orders, with
//                                                                       ThreadingModel "Apartment"
//
// odosample.exe, a local server (registered by `odosample.exe /RegServer`):
//
//   OdoSample.RemoteOrders        {6ACB14A6-0E2A-415C-B197-C88DEDB057BA}  IRowSource2, the 16 orders
//   OdoSample.RemoteLegacyOrders  {9F2DAF25-90BB-4552-9CFE-1FB8FB0A1799}  IRowSource only, the same
//   OdoSample.RemoteBigOrders     {92EF3549-53AB-495E-8FC0-2C8E032BC5E8}  IRowSource2, the million
//                                 orders, read in blocks through the kit's bridge (odobridge.dll)
//
// odosample64.exe, the same local server as a 64-bit program:
//
//   OdoSample.Remote64Orders      {84F02573-76C1-4157-B555-D5FAF73AECA5}  IRowSource2, the 16 orders
//
// The orders have one column of every VARIANT type the driver maps to a value
// type, and one (Total, VT_DECIMAL) that it does not map; a few values are
// VT_NULL or VT_EMPTY. The big sets make every value from the record number, so
// they hold no memory per record.
#pragma once

#include <windows.h>

namespace odosample {

constexpr CLSID kOrdersClassId = {0x5a42a43c, 0x8f30, 0x4c36, {0xae, 0xaa, 0x27, 0xd7, 0xe1, 0x56, 0x3e, 0x73}};
constexpr CLSID kLegacyOrdersClassId = {0xf1833b61, 0x162c, 0x4774, {0xbd, 0xd5, 0x9e, 0xf6, 0x9c, 0x45, 0xe9, 0x12}};
constexpr CLSID kBigOrdersClassId = {0xbbe8ea34, 0x242a, 0x4815, {0xbc, 0x5b, 0xbc, 0x08, 0xaa, 0xb0, 0xae, 0x44}};
constexpr CLSID kBigLegacyOrdersClassId = {0x3231f737, 0x910e, 0x4e66, {0xa2, 0x06, 0x91, 0xf6, 0xe7, 0xab, 0x18, 0x68}};
constexpr CLSID kApartmentOrdersClassId = {0xb905334a, 0xb31e, 0x463b, {0xb7, 0xe9, 0x92, 0x57, 0xf8, 0x22, 0x13, 0x79}};
constexpr CLSID kRemoteOrdersClassId = {0x6acb14a6, 0x0e2a, 0x415c, {0xb1, 0x97, 0xc8, 0x8d, 0xed, 0xb0, 0x57, 0xba}};
constexpr CLSID kRemoteLegacyOrdersClassId = {0x9f2daf25, 0x90bb, 0x4552, {0x9c, 0xfe, 0x1f, 0xb8, 0xfb, 0x0a, 0x17, 0x99}};
constexpr CLSID kRemoteBigOrdersClassId = {0x92ef3549, 0x53ab, 0x495e, {0x8f, 0xc0, 0x2c, 0x8e, 0x03, 0x2b, 0xc5, 0xe8}};
constexpr CLSID kRemote64OrdersClassId = {0x84f02573, 0x76c1, 0x4157, {0xb5, 0x55, 0xd5, 0xfa, 0xf7, 0x3a, 0xec, 0xa5}};

constexpr LONG kOrderCount = 16;
constexpr LONG kBigOrderCount = 1000000;

}  // namespace odosample
