// Arbitrary bytes as a parameter file: a file that is taken must hold only
// values the send takes and must come out of the writer and back unchanged;
// a refusal must say why.
#include "engine/params/ParameterFile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

// Stops the process with a trap instruction, which the fuzzer reports as a crash together with the
// input that caused it.
void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// True only for a non-empty text made of the ASCII digits 0 to 9; for example "015" passes, while
// "", "-5" and " 5" fail.
bool plainWholeNumber(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void checkTaken(const params::ParameterEntries& entries) {
    // A file that is taken never leaves a serial number in the entries.
    check(entries.snr.isEmpty());
    check(params::callNumberValid(entries.anr1) && params::callNumberValid(entries.anr2));
    for (const QString* number : {&entries.abt2, &entries.abt3, &entries.tsna, &entries.feld,
                                  &entries.tlage, &entries.truhe})
        check(plainWholeNumber(*number));

    // Write, read and write again: the reloaded entries must equal the corrected form of what was
    // taken, give the same record, and produce byte for byte the same text, so one pass through
    // the writer reaches a fixed point.
    const QByteArray text = params::parameterFileText(entries);
    const auto again = params::parseParameterFile(text);
    check(std::holds_alternative<params::ParameterEntries>(again));
    const params::ParameterEntries& reloaded = std::get<params::ParameterEntries>(again);
    check(reloaded == params::corrected(entries));
    check(params::encodeRecord(reloaded) == params::encodeRecord(entries));
    check(params::parameterFileText(reloaded) == text);
}

void checkRefused(const params::ParameterFileProblem& problem, qsizetype size) {
    check(!problem.reason.isEmpty());
    // The key is empty exactly when the input is larger than kLargestParameterFile, which is
    // refused as a whole; any other refusal names a key of at most 41 characters.
    check(problem.key.isEmpty() == (size > params::kLargestParameterFile));
    check(problem.key.size() <= 41);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = params::parseParameterFile(bytes);
    // The parser yields either the entries or a problem, so exactly one of the two checks runs for
    // each input.
    if (const auto* entries = std::get_if<params::ParameterEntries>(&parsed))
        checkTaken(*entries);
    else
        checkRefused(std::get<params::ParameterFileProblem>(parsed), bytes.size());
    return 0;
}
