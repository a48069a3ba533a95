// The driver's conversion of a value to text, per value type: values per
// second of ConvertToNewText (the new text the driver hands on, as DbValue's
// text and the properties' values use it) and of ConvertValueToText (the same
// text into the caller's buffer, without the result's allocation). An internal
// operation, so this benchmark links the driver's code (odo_core) directly.
// Each type cycles through 64 different values; each figure is the median of
// several timed stretches, the two conversions taking turns.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/measure.h"
#include "common/status.h"
#include "common/valuetypes.h"
#include "values/dbconvert.h"

namespace {

constexpr int kSamples = 64;
constexpr int kRounds = 7;
constexpr double kStretch = 0.03;  // seconds a timed stretch lasts at least

struct Type {
    int32_t code;
    const char* name;
    bool fullDigits = false;  // numbers that need all 17 digits to read back
};

const Type kTypes[] = {
    {int8sValue, "int8s"},       {int8uValue, "int8u"},
    {int16sValue, "int16s"},     {int16uValue, "int16u"},
    {int32sValue, "int32s"},     {int32uValue, "int32u"},
    {numberValue, "number"},     {numberValue, "number17", true},
    {currencyValue, "currency"}, {booleanValue, "boolean"},
    {dateValue, "date"},         {timeValue, "time"},
    {stringValue, "string"},     {altStringValue, "string13"},
    {dateTimeValue, "dateTime"}, {decimalValue, "decimal"},
    {int64sValue, "int64s"},     {int64uValue, "int64u"},
    {opaque32Value, "opaque32"}, {interfaceValue, "interface"},
};

const wchar_t* const kTexts[8] = {L"Alder & Finch", L"Bj\u00f6rk Trading", L"Dunmore Hardware", L"Fennel Foods",
                                  L"Harbor Lights", L"Ibis Outfitters",    L"Kestrel Books",    L"Quill & Ink"};

// 64 values of a type, each in its storage form; `data(i)` is what the
// conversion is given.
class Samples {
public:
    Samples(int32_t type, bool fullDigits) : m_type(type), m_fullDigits(fullDigits)
    {
        for (int i = 0; i < kSamples; ++i) fill(i, m_slots[i]);
    }
    const void* data(int i) const
    {
        return m_type == stringValue || m_type == altStringValue ? static_cast<const void*>(kTexts[i & 7])
                                                                 : static_cast<const void*>(m_slots[i]);
    }

private:
    template <typename T>
    static void Put(unsigned char* slot, T value)
    {
        std::memcpy(slot, &value, sizeof value);
    }

    void fill(int i, unsigned char* slot) const
    {
        const DbDateTime moment = {2451544 + i * 397, (i * 3671) % 86400, static_cast<uint32_t>(i) * 15625000u};
        switch (m_type) {
        case int8sValue: Put(slot, static_cast<int8_t>(i * 4 - 128)); break;
        case int8uValue: Put(slot, static_cast<uint8_t>(i * 4)); break;
        case int16sValue: Put(slot, static_cast<int16_t>(i * 1021 - 32000)); break;
        case int16uValue: Put(slot, static_cast<uint16_t>(i * 1021)); break;
        case int32sValue: Put(slot, static_cast<int32_t>(i * 33554393 - 2100000000)); break;
        case int32uValue: Put(slot, static_cast<uint32_t>(i) * 67108859u); break;
        // Short numbers are found at their few digits; the others take the
        // conversion through every precision up to 17.
        case numberValue: Put(slot, m_fullDigits ? (i - 32) * 1234.5678 + i / 7.0 : (i - 32) * 0.25); break;
        case currencyValue: {
            CY value;
            value.int64 = (i - 32) * 123456789LL;
            Put(slot, value);
            break;
        }
        case booleanValue: Put(slot, static_cast<uint16_t>(i & 1 ? 0xFFFF : 0)); break;
        case dateValue:
        case timeValue:
        case dateTimeValue: Put(slot, moment); break;
        case decimalValue: {
            DECIMAL value;
            VarDecFromR8((i - 32) * 98765.4321, &value);
            Put(slot, value);
            break;
        }
        case int64sValue: Put(slot, static_cast<int64_t>(i - 32) * 288230376151711717LL); break;
        case int64uValue: Put(slot, static_cast<uint64_t>(i) * 288230376151711717ULL); break;
        default: Put(slot, static_cast<uint32_t>(0x10000000u + i * 4096u)); break;
        }
    }

    int32_t m_type;
    bool m_fullDigits;
    alignas(8) unsigned char m_slots[kSamples][16] = {};
};

// Values per second of one stretch of at least kStretch seconds; negative when
// a conversion failed.
template <typename Convert>
double Stretch(const Samples& samples, Convert convert)
{
    long values = 0;
    const double start = bench::Now();
    double elapsed = 0;
    do {
        for (int i = 0; i < kSamples; ++i) {
            if (!convert(samples.data(i))) return -1;
        }
        values += kSamples;
        elapsed = bench::Now() - start;
    } while (elapsed < kStretch);
    return values / elapsed;
}

// The median rates of the two conversions, their stretches taking turns.
template <typename First, typename Second>
void Rates(const Samples& samples, First first, Second second, bool both, double& firstRate, double& secondRate)
{
    std::vector<double> firsts, seconds;
    for (int round = 0; round < kRounds; ++round) {
        firsts.push_back(Stretch(samples, first));
        if (both) seconds.push_back(Stretch(samples, second));
    }
    firstRate = bench::Summarise(firsts).median;
    secondRate = both ? bench::Summarise(seconds).median : 0;
    for (double rate : firsts) {
        if (rate < 0) firstRate = -1;
    }
    for (double rate : seconds) {
        if (rate < 0) secondRate = -1;
    }
}

}  // namespace

int main()
{
    std::printf("text conversion: values per second, per value type (%d values each, median of %d stretches)\n\n",
                kSamples, kRounds);
    std::printf("%-10s %4s %-28s %14s %9s %14s %9s\n", "type", "code", "a text", "new text/s", "ns", "in place/s",
                "ns");
    int status = 0;
    std::vector<double> ratios;
    for (const Type& type : kTypes) {
        const Samples samples(type.code, type.fullDigits);
        const bool text = type.code == stringValue || type.code == altStringValue;
        // The text types have no in-place form: ConvertToNewText copies them itself.
        double newText = 0, inPlace = 0;
        Rates(
            samples,
            [&](const void* data) {
                wchar_t* made = nullptr;
                const bool ok = ConvertToNewText(data, type.code, &made) == DbSuccess && made;
                delete[] made;
                return ok;
            },
            [&](const void* data) {
                wchar_t buffer[64];
                return ConvertValueToText(data, type.code, buffer, sizeof buffer) == DbSuccess;
            },
            !text, newText, inPlace);
        wchar_t* first = nullptr;
        ConvertToNewText(samples.data(5), type.code, &first);
        char shown[29] = "";
        WideCharToMultiByte(CP_UTF8, 0, first ? first : L"", -1, shown, sizeof shown - 1, nullptr, nullptr);
        delete[] first;
        if (newText < 0 || inPlace < 0) {
            std::printf("%-10s %4ld conversion failed\n", type.name, static_cast<long>(type.code));
            status = 1;
            continue;
        }
        if (text) {
            std::printf("%-10s %4ld %-28s %14.0f %9.1f %14s %9s\n", type.name, static_cast<long>(type.code), shown,
                        newText, 1e9 / newText, "-", "-");
        } else {
            std::printf("%-10s %4ld %-28s %14.0f %9.1f %14.0f %9.1f\n", type.name, static_cast<long>(type.code), shown,
                        newText, 1e9 / newText, inPlace, 1e9 / inPlace);
            ratios.push_back(inPlace / newText);
        }
    }
    if (status == 0) {
        std::printf("\nratios: new text over in place, time a value:");
        size_t r = 0;
        for (const Type& type : kTypes) {
            if (type.code == stringValue || type.code == altStringValue) continue;
            std::printf(" %s %.2f", type.name, ratios[r++]);
        }
        std::printf("\n");
    }
    return status;
}
