// The type library built from dataobject/rowsource.idl against the C++ headers
// that the driver and the kit compile with (dataobject/rowsource.h, and the
// kit's own object/odokit/blocks.h): the same library and interface IDs,
// every method at the same slot with arguments of the same sizes, and every
// pointer that the callee writes through declared [out], without which the
// marshaler would never carry the result back.
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "dataobject/rowsource.h"
#include "object/odokit/blocks.h"

using Microsoft::WRL::ComPtr;

namespace {

// An argument: the size of its value, or "*" and the size of what it points at.
template <typename T>
std::string Argument()
{
    if constexpr (std::is_pointer_v<T>) {
        return "*" + std::to_string(sizeof(std::remove_pointer_t<T>));
    } else {
        return std::to_string(sizeof(T));
    }
}

std::string Layout(unsigned slot, const std::string& arguments)
{
    return "slot " + std::to_string(slot) + " (" + arguments + ")";
}

// A method of the header. MinGW's g++ follows the Itanium C++ ABI, in which a
// pointer to a virtual member holds 1 + the entry's byte offset in the table.
template <typename I, typename... A>
std::string HeaderLayout(HRESULT (__stdcall I::*method)(A...))
{
    struct {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof raw == sizeof method, "a pointer to a member is two words");
    std::memcpy(&raw, &method, sizeof raw);
    std::string arguments;
    ((arguments += (arguments.empty() ? "" : ", ") + Argument<A>()), ...);
    return Layout(static_cast<unsigned>((raw.pointer - 1) / sizeof(void*)), arguments);
}

struct Method {
    const char* name;
    std::string layout;
};

#define METHOD(I, name) {#name, HeaderLayout(&I::name)}

const Method kRowSource2Methods[] = {
    METHOD(IRowSource2, GetColumnCount), METHOD(IRowSource2, GetRecordCount), METHOD(IRowSource2, GetColumnName),
    METHOD(IRowSource2, GetColumnType),  METHOD(IRowSource2, GetColumnValue), METHOD(IRowSource2, MoveFirst),
    METHOD(IRowSource2, MoveNext),       METHOD(IRowSource2, GetBookmark),    METHOD(IRowSource2, GotoBookmark),
    METHOD(IRowSource2, IsEOF),
};

const Method kRowSourceMethods[] = {
    METHOD(IRowSource, Unused3),        METHOD(IRowSource, Unused4),        METHOD(IRowSource, Unused5),
    METHOD(IRowSource, Unused6),        METHOD(IRowSource, GetRecordCount), METHOD(IRowSource, Unused8),
    METHOD(IRowSource, Unused9),        METHOD(IRowSource, Unused10),       METHOD(IRowSource, IsEOF),
    METHOD(IRowSource, MoveNext),       METHOD(IRowSource, MoveFirst),      METHOD(IRowSource, GetColumnCount),
    METHOD(IRowSource, Unused15),       METHOD(IRowSource, Unused16),       METHOD(IRowSource, GetColumnValue),
    METHOD(IRowSource, GetColumnName),  METHOD(IRowSource, GetColumnType),
};

const Method kRowBlocksMethods[] = {
    METHOD(IRowBlocks, Describe),
    METHOD(IRowBlocks, Share),
    METHOD(IRowBlocks, Fetch),
};

#undef METHOD

struct Interface {
    const char* name;
    IID iid;
    const Method* methods;
    size_t count;
};

const Interface kInterfaces[] = {
    {"IRowSource2", __uuidof(IRowSource2), kRowSource2Methods, sizeof kRowSource2Methods / sizeof(Method)},
    {"IRowSource", __uuidof(IRowSource), kRowSourceMethods, sizeof kRowSourceMethods / sizeof(Method)},
    {"IRowBlocks", __uuidof(IRowBlocks), kRowBlocksMethods, sizeof kRowBlocksMethods / sizeof(Method)},
};

// The size of a type as the type library describes it; the automation types these
// interfaces use, and nothing else. Unsigned types are not among them: authors
// in languages without them (VB6) could not implement the interfaces. A
// SAFEARRAY of bytes is VB6's Byte(), a pointer to the array.
std::string Size(const TYPEDESC& type)
{
    switch (type.vt) {
    case VT_I2:
    case VT_BOOL: return "2";
    case VT_I4:
    case VT_BSTR: return "4";
    case VT_SAFEARRAY: return type.lptdesc->vt == VT_UI1 ? "4" : "SAFEARRAY of VT " + std::to_string(type.lptdesc->vt);
    case VT_VARIANT: return "16";
    default: return "VT " + std::to_string(type.vt);
    }
}

std::string LibraryLayout(const FUNCDESC& method)
{
    std::string arguments;
    for (SHORT i = 0; i < method.cParams; ++i) {
        const TYPEDESC& type = method.lprgelemdescParam[i].tdesc;
        arguments += (i ? ", " : "") + (type.vt == VT_PTR ? "*" + Size(*type.lptdesc) : Size(type));
    }
    return Layout(static_cast<unsigned>(method.oVft / sizeof(void*)), arguments);
}

std::string Utf8(const wchar_t* text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    return out;
}

// The library as the build made it, in the build tree where the kit finds it.
ComPtr<ITypeLib> BuiltLibrary()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file(path, length);
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"..\\dataobject\\rowsource.tlb";
    ComPtr<ITypeLib> library;
    EXPECT_EQ(S_OK, LoadTypeLibEx(file.c_str(), REGKIND_NONE, &library)) << Utf8(file.c_str());
    return library;
}

}  // namespace

TEST(RowSourceTypeLibrary, IsTheLibraryOfTheInterfaces)
{
    const ComPtr<ITypeLib> library = BuiltLibrary();
    ASSERT_TRUE(library);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(LIBID_OdoRowSource, attributes->guid));
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(1, attributes->wMinorVerNum);
    EXPECT_EQ(SYS_WIN32, attributes->syskind);
    library->ReleaseTLibAttr(attributes);

    for (const Interface& face : kInterfaces) {
        SCOPED_TRACE(face.name);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(face.iid, &info));
        BSTR name = nullptr;
        ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(face.name, Utf8(name));
        SysFreeString(name);

        TYPEATTR* type = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&type));
        EXPECT_EQ(TKIND_INTERFACE, type->typekind);
        EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
        EXPECT_EQ(1, type->cImplTypes);
        info->ReleaseTypeAttr(type);

        // Derived from IUnknown itself, so that slots 0 to 2 are its three.
        HREFTYPE baseReference = 0;
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(0, &baseReference));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(baseReference, &base));
        ASSERT_EQ(S_OK, base->GetTypeAttr(&type));
        EXPECT_TRUE(IsEqualGUID(IID_IUnknown, type->guid));
        base->ReleaseTypeAttr(type);
    }
}

TEST(RowSourceTypeLibrary, EveryMethodHasTheHeadersSlotAndArguments)
{
    const ComPtr<ITypeLib> library = BuiltLibrary();
    ASSERT_TRUE(library);
    for (const Interface& face : kInterfaces) {
        SCOPED_TRACE(face.name);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(face.iid, &info));
        TYPEATTR* type = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&type));
        const WORD methods = type->cFuncs;
        const WORD tableBytes = type->cbSizeVft;
        info->ReleaseTypeAttr(type);
        // The header's last method closes the table; IUnknown's three come first.
        EXPECT_EQ(face.count, methods);
        EXPECT_EQ((3 + face.count) * sizeof(void*), tableBytes);

        for (UINT i = 0; i < methods; ++i) {
            FUNCDESC* method = nullptr;
            ASSERT_EQ(S_OK, info->GetFuncDesc(i, &method));
            BSTR name = nullptr;
            UINT names = 0;
            EXPECT_EQ(S_OK, info->GetNames(method->memid, &name, 1, &names));
            const std::string methodName = Utf8(name);
            SysFreeString(name);
            SCOPED_TRACE(methodName);

            const Method* header = nullptr;
            for (size_t m = 0; m < face.count; ++m)
                if (methodName == face.methods[m].name) header = &face.methods[m];
            if (!header) {
                ADD_FAILURE() << "the header has no method " << methodName;
            } else {
                EXPECT_EQ(header->layout, LibraryLayout(*method));
            }
            EXPECT_EQ(FUNC_PUREVIRTUAL, method->funckind);
            EXPECT_EQ(INVOKE_FUNC, method->invkind);
            EXPECT_EQ(CC_STDCALL, method->callconv);
            EXPECT_EQ(VT_HRESULT, method->elemdescFunc.tdesc.vt);
            for (SHORT p = 0; p < method->cParams; ++p) {
                const ELEMDESC& argument = method->lprgelemdescParam[p];
                if (argument.tdesc.vt == VT_PTR) {
                    EXPECT_TRUE(argument.paramdesc.wParamFlags & PARAMFLAG_FOUT) << "argument " << p;
                }
            }
            info->ReleaseFuncDesc(method);
        }
    }
}
