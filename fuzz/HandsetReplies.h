#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// What the fuzzers of the line's machines share: identity replies of two
// handsets as the strict check takes them, and how a broken rule aborts.
namespace fuzzing {

inline const QByteArray kHandsetM("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                  "05015015\x03");
inline const QByteArray kHandsetB("\x02KRN11B000001,0,0,00050501\x8f\x80"
                                  "05015015\x03");

[[noreturn]] inline void fail(const char* machine, const char* what) {
    std::fprintf(stderr, "%s: %s\n", machine, what);
    std::abort();
}

} // namespace fuzzing
