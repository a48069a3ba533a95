/*
 * Builds the host's half of a driver test and turns what the driver hands back into text that a
 * test can compare. HostMemory makes records as zeroed blocks, links them by pointer and keeps
 * each block in one list, which seal(), changes() and the destructor then walk. The dump functions
 * follow a record tree down to indented lines, and the form functions compose the expected lines
 * in the same format, so a change to one side has to be made to the other. HostTest::logOn joins
 * the two halves: it sends a plain logon from a short-lived HostMemory and reports the driver's
 * error chain as a dump if the logon fails.
 */
#include "tests/support/hostside.h"

#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace hostside {

// This spelling is also the English label, but it serves as a lookup key: the forms below pair it
// unchanged with each language's own progIdLabel as the display name.
const wchar_t kProgIdName[] = L"Data Object ProgID";

// The strings fill Texts in field order. After the language they are all std::wstring, so two
// swapped entries would still compile and only show up as a wrong expectation. The null language
// is also what logOn passes by default.
const Texts kEnglish = {
    nullptr,
    L"Orvane Data Object",
    L"Data Object ProgID",
    L"Connection",
    L"Please enter connection information...",
    L"No data object ProgID was specified.",
    L"Could not create the data object '",
    L"'.",
};

// The shipped translations, from the neutral folders fr\ and ja\.
const Texts kFrench = {
    L"fr-FR",
    L"Objet de donn\u00e9es Orvane",
    L"ProgID de l'objet de donn\u00e9es",
    L"Connexion",
    L"Veuillez saisir les informations de connexion...",
    L"Aucun ProgID d'objet de donn\u00e9es n'a \u00e9t\u00e9 indiqu\u00e9.",
    L"Impossible de cr\u00e9er l'objet de donn\u00e9es '",
    L"'.",
};

// Here the verb of the "cannot create" sentence follows the ProgID, which is why Texts keeps that
// message as a part before and a part after the name rather than as a prefix alone.
const Texts kJapanese = {
    L"ja-JP",
    L"Orvane \u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8",
    L"\u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8\u306e ProgID",
    L"\u63a5\u7d9a",
    L"\u63a5\u7d9a\u60c5\u5831\u3092\u5165\u529b\u3057\u3066\u304f\u3060\u3055\u3044...",
    L"\u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8\u306e ProgID \u304c\u6307\u5b9a\u3055\u308c\u3066\u3044\u307e\u305b\u3093\u3002",
    L"\u30c7\u30fc\u30bf \u30aa\u30d6\u30b8\u30a7\u30af\u30c8 '",
    L"' \u3092\u4f5c\u6210\u3067\u304d\u307e\u305b\u3093\u3067\u3057\u305f\u3002",
};

// The test tree's own translation (tests/satellites), every text marked.
const Texts kItalian = {
    L"it-IT",
    L"Oggetto dati Orvane [test]",
    L"ProgID dell'oggetto dati [test]",
    L"Connessione [test]",
    L"Immettere le informazioni di connessione... [test]",
    L"Non \u00e8 stato indicato alcun ProgID dell'oggetto dati. [test]",
    L"Impossibile creare l'oggetto dati '",
    L"'. [test]",
};

// ---- host memory

HostMemory::~HostMemory()
{
    for (Block& block : m_blocks) {
        // For a fenced block this fill stops exactly where the inaccessible page begins; one byte
        // more would fault here in the destructor.
        std::memset(block.bytes, 0xDD, block.size);
        if (block.pages) {
            // MEM_RELEASE wants the address that VirtualAlloc returned and a size of 0. The
            // block's bytes start somewhere inside the first page, so the base is kept separately
            // in pages.
            VirtualFree(block.pages, 0, MEM_RELEASE);
        } else {
            std::free(block.bytes);
        }
    }
}

// The bytes start at zero, so builders set only the fields they care about and the rest read as 0
// or null. A size of 0 still allocates one byte to get a real address, while the recorded size
// stays 0. Running out of memory ends the process, so callers need no null check.
void* HostMemory::block(size_t size)
{
    unsigned char* bytes = static_cast<unsigned char*>(std::calloc(1, size ? size : 1));
    if (!bytes) std::abort();
    m_blocks.push_back(Block{bytes, size, {}, nullptr});
    return bytes;
}

// Takes two pages, closes the second and places the block flush against it. For a size of 44 the
// block starts at offset 4052 of the first page, and the byte after its last one is offset 4096,
// which faults. The size must not exceed 4096, and it should be a multiple of the record's
// alignment because the start address follows from it.
void* HostMemory::fenced(size_t size)
{
    const size_t page = 4096;
    // Freshly committed pages are zero-filled, so fenced blocks start out like those from block().
    unsigned char* pages =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (!pages || !VirtualProtect(pages + page, page, PAGE_NOACCESS, &old)) std::abort();
    unsigned char* bytes = pages + page - size;
    m_blocks.push_back(Block{bytes, size, {}, pages});
    return bytes;
}

// structSize is both the size the record claims and the number of bytes that exist. It must
// therefore reach past each field set here, or the builder itself faults. The enclosing value
// keeps type 255 from none().
host::DbValue* HostMemory::shortFieldInfo(const wchar_t* name, int32_t structSize)
{
    auto* field = static_cast<host::FieldInfo*>(fenced(static_cast<size_t>(structSize)));
    field->structSize = structSize;
    field->auxInt2 = 1;
    field->name = text(name);
    field->valueType = 4;
    field->valueSize = 4;
    host::DbValue* value = none();
    value->kind = 4;
    value->value = field;
    return value;
}

// The description repeats the type of the nested value, or 255 when there is none. The nested
// value is linked, not copied, so it has to live as long as this record does.
host::DbValue* HostMemory::shortValueInfo(host::DbValue* nested, int32_t structSize)
{
    auto* info = static_cast<host::ValueInfo*>(fenced(static_cast<size_t>(structSize)));
    info->structSize = structSize;
    info->auxText1 = text(L"older");
    info->valueType = nested ? nested->valueType : 255;
    info->value = nested;
    host::DbValue* value = none();
    value->kind = 5;
    value->value = info;
    return value;
}

wchar_t* HostMemory::text(const wchar_t* s)
{
    if (!s) return nullptr;
    // The terminator is included: with two-byte characters, a text of three takes (3 + 1) * 2 = 8
    // bytes. An empty text still gets a block, unlike a null one.
    const size_t bytes = (std::wcslen(s) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(block(bytes));
    std::memcpy(copy, s, bytes);
    return copy;
}

// The other value builders start from this one and then overwrite kind and value; value is null
// until they do, because the block is zeroed.
host::DbValue* HostMemory::none(int32_t valueType)
{
    host::DbValue* value = make<host::DbValue>();
    value->structSize = sizeof(host::DbValue);
    value->kind = 0;
    value->valueType = valueType;
    return value;
}

// Copies size bytes out of data, so the caller's variable may go away afterwards. The size has to
// fit valueType, since readers such as SingleText choose the width to read from the type alone.
host::DbValue* HostMemory::single(int32_t valueType, const void* data, size_t size)
{
    host::DbValue* value = none(valueType);
    value->kind = 1;
    value->value = block(size);
    std::memcpy(value->value, data, size);
    return value;
}

host::DbValue* HostMemory::string(const wchar_t* s)
{
    // Type 11 is measured by its terminator, so that is stored too. The text must not be null, as
    // its length is taken here.
    return single(11, s, (std::wcslen(s) + 1) * sizeof(wchar_t));
}

host::DbValue* HostMemory::uint32(uint32_t n)
{
    return single(5, &n, sizeof n);
}

host::DbValue* HostMemory::int32(int32_t n)
{
    return single(4, &n, sizeof n);
}

// The bounds are stored as given and may be null, which DumpValue prints as such. Only the range
// record and its enclosing value are new blocks.
host::DbValue* HostMemory::range(int32_t valueType, host::DbValue* start, int16_t startFlag, host::DbValue* end,
                                 int16_t endFlag)
{
    host::DbValueRange* range = make<host::DbValueRange>();
    range->structSize = sizeof(host::DbValueRange);
    range->startValue = start;
    range->startFlag = startFlag;
    range->endValue = end;
    range->endFlag = endFlag;
    host::DbValue* value = none(valueType);
    value->kind = 2;
    value->value = range;
    return value;
}

host::DbValue* HostMemory::list(int32_t valueType, std::initializer_list<host::DbValue*> values)
{
    host::DbValueList* list = make<host::DbValueList>();
    list->structSize = sizeof(host::DbValueList);
    list->valueCount = static_cast<uint32_t>(values.size());
    // An empty list keeps a null array beside its count of 0, instead of pointing at an empty
    // block.
    if (values.size() != 0) {
        list->values = static_cast<host::DbValue**>(block(values.size() * sizeof(host::DbValue*)));
        size_t i = 0;
        for (host::DbValue* v : values) list->values[i++] = v;
    }
    host::DbValue* value = none(valueType);
    value->kind = 3;
    value->value = list;
    return value;
}

// The three texts are copied, but value and attributes are linked as they are. They should come
// from this same HostMemory or outlive it, because the property holds plain pointers to them.
host::DbProperty* HostMemory::property(const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                                       int32_t valueType, host::DbValue* value, host::PropColl* attributes,
                                       int32_t flags)
{
    host::DbProperty* p = make<host::DbProperty>();
    p->structSize = sizeof(host::DbProperty);
    p->name = text(name);
    p->displayName = text(displayName);
    p->description = text(description);
    p->valueType = valueType;
    p->value = value;
    p->flags = flags;
    p->attributes = attributes;
    return p;
}

host::PropColl* HostMemory::collection(std::initializer_list<host::DbProperty*> entries)
{
    host::PropColl* c = make<host::PropColl>();
    c->structSize = sizeof(host::PropColl);
    c->propertyCount = static_cast<uint32_t>(entries.size());
    // An empty collection has no array. DumpCollection marks a zero count that comes with an
    // array, so the two cases can be told apart.
    if (entries.size() != 0) {
        c->properties = static_cast<host::DbProperty**>(block(entries.size() * sizeof(host::DbProperty*)));
        size_t i = 0;
        for (host::DbProperty* e : entries) c->properties[i++] = e;
    }
    return c;
}

// The remaining fields stay zero, including ownsAuxData, whereas LogonRecord expects 1 there in a
// record made by the driver.
host::LogonInfo* HostMemory::logon(host::PropColl* properties)
{
    host::LogonInfo* record = make<host::LogonInfo>();
    record->structSize = sizeof(host::LogonInfo);
    record->logonProperties = properties;
    return record;
}

host::LogonInfo* HostMemory::plainLogon(const std::wstring& progID)
{
    // An empty progID still becomes a type 11 value holding an empty text. The expected dump of an
    // empty ProgID differs from that: ProgIdValue gives a value of kind none.
    return logon(collection({property(kProgIdName, nullptr, nullptr, 11, string(progID.c_str()))}));
}

// A chain is built from its tail, since next must already exist when the record before it is made.
host::ErrorInfo* HostMemory::error(int32_t code, const wchar_t* message, host::ErrorInfo* next)
{
    host::ErrorInfo* record = make<host::ErrorInfo>();
    record->next = next;
    record->code = code;
    record->message = text(message);
    return record;
}

namespace {

// Gives the number of bytes a single value occupies: types 0 to 10 index the table, so type 6
// takes 8 bytes and type 8 takes 2, while the two text types are measured with their terminator.
// The result 0 means the type is not handled; a text cannot give it, as its terminator alone
// counts.
size_t SingleSize(int32_t valueType, const void* data)
{
    static const size_t kSizes[] = {1, 1, 2, 2, 4, 4, 8, 8, 2, 12, 12};
    if (valueType == 11 || valueType == 13)
        return (std::wcslen(static_cast<const wchar_t*>(data)) + 1) * sizeof(wchar_t);
    if (valueType >= 0 && valueType <= 10) return kSizes[valueType];
    return 0;
}

}  // namespace

// Copies one property and, through its attributes, the whole tree below it. A value that is not a
// single one, has no data or is of an unhandled type becomes a value of kind none with the same
// type: a type 5 single is copied as 4 bytes, while a type 5 range turns into an empty type 5
// value.
host::DbProperty* HostMemory::copy(const host::DbProperty* source)
{
    host::DbValue* value = nullptr;
    if (source->value) {
        const host::DbValue& v = *source->value;
        const size_t size = v.kind == 1 && v.value ? SingleSize(v.valueType, v.value) : 0;
        value = size ? single(v.valueType, v.value, size) : none(v.valueType);
    }
    host::DbProperty* p = property(source->name, source->displayName, source->description, source->valueType, value,
                                   copy(source->attributes), source->flags);
    return p;
}

// Starts from an empty collection because the number of entries is known only at run time, then
// adds an array of the right length. Each counted entry must be a real property, since the copy
// reads it without a null check. A null source ends the recursion.
host::PropColl* HostMemory::copy(const host::PropColl* source)
{
    if (!source) return nullptr;
    host::PropColl* c = collection({});
    c->propertyCount = source->propertyCount;
    if (source->propertyCount != 0) {
        c->properties = static_cast<host::DbProperty**>(block(source->propertyCount * sizeof(host::DbProperty*)));
        for (uint32_t i = 0; i < source->propertyCount; ++i) c->properties[i] = copy(source->properties[i]);
    }
    return c;
}

// Call it once the records are complete, because a later write by the test itself would count as a
// change too. Calling it again replaces the earlier copies with the current bytes.
void HostMemory::seal()
{
    for (Block& block : m_blocks) block.sealed.assign(block.bytes, block.bytes + block.size);
}

std::string HostMemory::changes() const
{
    std::string text;
    // The number in the message is the block's place in creation order, so it can be matched to
    // the builder call that made it. A text block, for instance, comes after the block of the
    // property that owns it.
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& block = m_blocks[i];
        if (block.sealed.size() != block.size) continue;  // made after seal()
        if (std::memcmp(block.bytes, block.sealed.data(), block.size) != 0)
            text += "host block " + std::to_string(i) + " (" + std::to_string(block.size) + " bytes) changed\n";
    }
    return text;
}

// ---- navigation

host::DbProperty* Entry(const host::PropColl* collection, const wchar_t* name)
{
    if (!collection) return nullptr;
    // The comparison is exact and case-sensitive, and the first match wins. Null entries and
    // entries without a name are passed over.
    for (uint32_t i = 0; i < collection->propertyCount; ++i) {
        host::DbProperty* p = collection->properties[i];
        if (p && p->name && std::wcscmp(p->name, name) == 0) return p;
    }
    return nullptr;
}

// Finds the tab page by position, because its name is a translated text; index 1 is where
// DialogForm puts it, after the caption. The names below it are the same in each language, so
// Entry can look them up.
host::DbProperty* DialogProgIdEntry(const host::LogonInfo* dialog)
{
    if (!dialog || !dialog->logonProperties || dialog->logonProperties->propertyCount < 2) return nullptr;
    const host::DbProperty* tab = dialog->logonProperties->properties[1];
    const host::DbProperty* group = Entry(tab->attributes, L"PropInfo_TabProperties");
    return group ? Entry(group->attributes, kProgIdName) : nullptr;
}

// ---- dumps

std::string Utf8(const wchar_t* text)
{
    if (!text) return "null";
    // With a length of -1 the count includes the terminator: "abc" gives 4 and the string gets 3
    // characters. An empty text gives 1 and needs no second call.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The quotes keep a null pointer apart from a text that reads null. Quotes inside the text are not
// escaped.
std::string Quoted(const wchar_t* text)
{
    return text ? '"' + Utf8(text) + '"' : "null";
}

namespace {

std::string Pad(int depth)
{
    return std::string(static_cast<size_t>(depth) * 2, ' ');
}

// Reads the data with the width that valueType implies. The one-byte types go through int because
// a stream would otherwise print them as characters. Types without a case here show as a question
// mark, so a test cannot check their content through a dump.
std::string SingleText(int32_t valueType, const void* data)
{
    if (!data) return "null";
    std::ostringstream out;
    switch (valueType) {
    case 0: out << int(*static_cast<const int8_t*>(data)); break;
    case 1: out << int(*static_cast<const uint8_t*>(data)); break;
    case 2: out << *static_cast<const int16_t*>(data); break;
    case 3: case 8: out << *static_cast<const uint16_t*>(data); break;
    case 4: out << *static_cast<const int32_t*>(data); break;
    case 5: out << *static_cast<const uint32_t*>(data); break;
    case 6: out << *static_cast<const double*>(data); break;
    case 11: case 13: out << Quoted(static_cast<const wchar_t*>(data)); break;
    default: out << '?'; break;
    }
    return out.str();
}

}  // namespace

// Follows range bounds and list entries recursively and keeps everything on one line. An int32
// value of 7 reads: value(16) single 4 7. The tree must not contain itself, or the recursion would
// not end.
std::string DumpValue(const host::DbValue* value)
{
    if (!value) return "null";
    std::ostringstream out;
    out << "value(" << value->structSize << ") ";
    switch (value->kind) {
    case 0:
        out << "none " << value->valueType;
        // An empty value should hold no pointer, so one that does adds an extra word and fails the
        // comparison.
        if (value->value) out << " value=set";
        break;
    case 1:
        out << "single " << value->valueType << ' ' << SingleText(value->valueType, value->value);
        break;
    case 2: {
        out << "range " << value->valueType;
        const auto* range = static_cast<const host::DbValueRange*>(value->value);
        if (range) {
            out << " range(" << range->structSize << ") [" << DumpValue(range->startValue) << " flag "
                << range->startFlag << " .. " << DumpValue(range->endValue) << " flag " << range->endFlag << ']';
        }
        break;
    }
    case 3: {
        out << "list " << value->valueType;
        const auto* list = static_cast<const host::DbValueList*>(value->value);
        if (list) {
            out << " list(" << list->structSize << ") " << list->valueCount << " [";
            // A list that has a count but no array prints the count with empty brackets instead of
            // following the null pointer.
            for (uint32_t i = 0; list->values && i < list->valueCount; ++i)
                out << (i ? ", " : "") << DumpValue(list->values[i]);
            out << ']';
        }
        break;
    }
    // Field and value descriptions, kinds 4 and 5, land here as well: their content is not
    // written, only kind and type.
    default:
        out << "kind " << value->kind << ' ' << value->valueType;
        break;
    }
    return out.str();
}

// Properties stand one level below their collection, and values and attributes two levels below
// it. A nested collection therefore starts at depth + 2, which is the step the depths in
// DialogForm follow.
std::string DumpCollection(const host::PropColl* collection, int depth)
{
    if (!collection) return Pad(depth) + "coll null\n";
    std::ostringstream out;
    out << Pad(depth) << "coll(" << collection->structSize << ") " << collection->propertyCount;
    if (collection->propertyCount == 0 && collection->properties) out << " entries=set";
    out << '\n';
    for (uint32_t i = 0; collection->properties && i < collection->propertyCount; ++i) {
        const host::DbProperty* p = collection->properties[i];
        if (!p) {
            out << Pad(depth + 1) << "prop null\n";
            continue;
        }
        out << Pad(depth + 1) << "prop(" << p->structSize << ") name=" << Quoted(p->name)
            << " display=" << Quoted(p->displayName) << " desc=" << Quoted(p->description)
            << " type=" << p->valueType << " flags=" << p->flags << '\n';
        out << Pad(depth + 2) << DumpValue(p->value) << '\n';
        // Null attributes leave no line at all, so an expected form has to mention only the
        // collections that exist.
        if (p->attributes) out << DumpCollection(p->attributes, depth + 2);
    }
    return out.str();
}

std::string DumpLogon(const host::LogonInfo* logon)
{
    if (!logon) return "logon null\n";
    std::ostringstream out;
    // Of auxData only the presence is written, because an address would differ from run to run.
    out << "logon(" << logon->structSize << ") auxData=" << (logon->auxData ? "set" : "null")
        << " auxInt=" << logon->auxInt << " ownsAuxData=" << logon->ownsAuxData
        << " auxValue=" << DumpValue(logon->auxValue) << '\n';
    out << DumpCollection(logon->logonProperties, 1);
    return out.str();
}

std::string DumpTable(const host::TableInfo* t)
{
    if (!t) return "table null\n";
    // Pointers whose target is not dumped are reduced to set or null, which keeps the text the
    // same between runs.
    const auto set = [](const void* p) { return p ? "set" : "null"; };
    std::ostringstream out;
    out << "table(" << t->structSize << ") name=" << Quoted(t->name) << " auxText1=" << Quoted(t->auxText1)
        << " secondName=" << Quoted(t->secondName) << " auxCount=" << t->auxCount << " auxList1=" << set(t->auxList1)
        << " auxInt1=" << t->auxInt1 << " auxText2=" << Quoted(t->auxText2) << " auxShort1=" << t->auxShort1
        << " auxShort2=" << t->auxShort2 << " auxText3=" << Quoted(t->auxText3) << " auxShort3=" << t->auxShort3
        << " auxText4=" << Quoted(t->auxText4) << " auxData=" << set(t->auxData) << " auxInt2=" << t->auxInt2
        << " ownsAuxData=" << t->ownsAuxData << " auxList2=" << set(t->auxList2) << " auxShort4=" << t->auxShort4
        << " auxShort5=" << t->auxShort5 << '\n';
    out << DumpCollection(t->properties, 1);
    return out.str();
}

std::string DumpFields(uint32_t count, host::FieldInfo* const* fields)
{
    std::ostringstream out;
    out << count << " fields" << (fields ? "" : ", no array") << '\n';
    for (uint32_t i = 0; fields && i < count; ++i) {
        const host::FieldInfo* f = fields[i];
        if (!f) {
            out << "  field null\n";
            continue;
        }
        // Reads the record to its last field whatever structSize says, so it suits full-length
        // records and not the shortened ones from shortFieldInfo.
        out << "  field(" << f->structSize << ") name=" << Quoted(f->name) << " type=" << f->valueType
            << " size=" << f->valueSize << " stringAttr=" << f->stringAttr << " aux=" << f->auxInt1 << ','
            << f->auxInt2 << ',' << f->auxInt3 << ',' << f->auxInt4 << ',' << f->auxInt5
            << " texts=" << Quoted(f->auxText1) << ',' << Quoted(f->auxText2) << ',' << Quoted(f->auxText3) << '\n';
    }
    return out.str();
}

std::string DumpChain(const host::ErrorInfo* head)
{
    if (!head) return "no error\n";
    std::ostringstream out;
    for (const host::ErrorInfo* e = head; e; e = e->next) {
        out << e->code << ' ' << Quoted(e->message);
        // Appears only when nonzero, so ordinary chains need not mention it in their expected
        // text.
        if (e->reserved) out << " reserved=" << e->reserved;
        out << '\n';
    }
    return out.str();
}

// Writes the type before the content, so an I2 of 5 and an I4 of 5 stay distinct. Types without a
// case here show only their number.
std::string VariantText(const VARIANT& value)
{
    std::ostringstream out;
    switch (value.vt) {
    case VT_EMPTY: out << "EMPTY"; break;
    case VT_NULL: out << "NULL"; break;
    case VT_I2: out << "I2 " << value.iVal; break;
    case VT_I4: out << "I4 " << value.lVal; break;
    case VT_R4: out << "R4 " << value.fltVal; break;
    case VT_R8: out << "R8 " << value.dblVal; break;
    case VT_BSTR: out << "BSTR " << Quoted(value.bstrVal); break;
    case VT_ARRAY | VT_UI1: {
        out << "UI1[]";
        void* data = nullptr;
        // Access locks the array until SafeArrayUnaccessData, so the two calls must stay paired.
        // If access fails, just the type is written.
        if (value.parray && SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            const unsigned char* bytes = static_cast<const unsigned char*>(data);
            static const char kHex[] = "0123456789abcdef";
            // Elements are single bytes of a one-dimensional array, so the element count is the
            // byte count. The bytes 10 and 255 come out as 0a ff.
            for (ULONG i = 0; i < value.parray->rgsabound[0].cElements; ++i)
                out << ' ' << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
            SafeArrayUnaccessData(value.parray);
        }
        break;
    }
    default: out << "vt " << value.vt; break;
    }
    return out.str();
}

// ---- the expected forms

namespace {

std::string Line(int depth, const std::string& text)
{
    return Pad(depth) + text + '\n';
}

// Composes the two lines that DumpCollection writes for one property, with the value one level
// deeper. The fixed record sizes in these forms hold for four-byte pointers: a value is three
// 4-byte numbers and a pointer, hence 16.
std::string Prop(int depth, const wchar_t* name, const wchar_t* display, const wchar_t* description, int type,
                 const std::string& value)
{
    return Line(depth, "prop(32) name=" + Quoted(name) + " display=" + Quoted(display) + " desc=" +
                           Quoted(description) + " type=" + std::to_string(type) + " flags=0") +
           Line(depth + 1, value);
}

// An empty ProgID is expected as an absent value of type 255, although the property around it
// keeps type 11.
std::string ProgIdValue(const std::wstring& progID)
{
    return progID.empty() ? "value(16) none 255" : "value(16) single 11 " + Quoted(progID.c_str());
}

}  // namespace

// The result starts at depth 1, as DumpLogon writes it, and fits inside LogonRecord. The caption
// comes first and the tab second, an order that DialogProgIdEntry relies on as well.
std::string DialogForm(const Texts& t, const std::wstring& progID)
{
    // A property's attributes stand one level in, under its value.
    return Line(1, "coll(12) 2") +
           Prop(2, L"PropInfo_DialogCaption", nullptr, nullptr, 11,
                "value(16) single 11 " + Quoted(t.caption.c_str())) +
           Prop(2, t.tab.c_str(), nullptr, t.prompt.c_str(), 255, "value(16) none 255") +
           Line(3, "coll(12) 2") +
           Prop(4, L"PropInfo_Tab", nullptr, nullptr, 255, "value(16) none 255") +
           Prop(4, L"PropInfo_TabProperties", nullptr, nullptr, 255, "value(16) none 255") +
           Line(5, "coll(12) 1") +
           Prop(6, kProgIdName, t.progIdLabel.c_str(), nullptr, 11, ProgIdValue(progID)) +
           Line(7, "coll(12) 1") +
           Prop(8, L"PropInfo_UiControlType", nullptr, nullptr, 5, "value(16) single 5 1");
}

std::string PlainForm(const Texts& t, const std::wstring& progID)
{
    return Line(1, "coll(12) 1") + Prop(2, kProgIdName, t.progIdLabel.c_str(), nullptr, 11, ProgIdValue(progID));
}

// The collection text must already be indented from depth 1, as both form functions return it.
std::string LogonRecord(const std::string& collection)
{
    return "logon(24) auxData=null auxInt=0 ownsAuxData=1 auxValue=null\n" + collection;
}

// ---- fixture

host::ServerHandle* HostTest::logOn(const std::wstring& progID, const wchar_t* language, int32_t* status,
                                    DriverErrors* refusal)
{
    // The logon lives only as long as this call. Its blocks are overwritten on return, so a server
    // that kept pointers into them would show it in later use.
    HostMemory memory;
    const host::LogonInfo* logon = memory.plainLogon(progID);
    host::LogonInfo* plain = nullptr;
    host::ServerHandle* server = nullptr;
    DriverErrors errors(dll);
    // The caller's chain outlives this function and can be examined afterwards; the local one is
    // released on return.
    DriverErrors& chain = refusal ? *refusal : errors;
    const int32_t answered = dll.DbLogonServer(logon, &plain, nullptr, nullptr, language, &server, chain.out());
    // Only a status pointer turns the check off. With refusal alone, a nonzero answer still fails
    // the test, and the message shows the caller's chain.
    if (status) {
        *status = answered;
    } else {
        EXPECT_EQ(0, answered) << chain.dump();
    }
    // The driver made this record, so it goes back through the driver and not through HostMemory.
    // The server handle is left for the caller to close.
    dll.DbFreeLogonInfo(plain);
    return server;
}

}  // namespace hostside
