#pragma once

#include <QString>

#include <optional>

// A numbered runtime failure. Routines return it instead of throwing; the
// routine that caused it decides what the user sees.
struct RuntimeError {
    int number = 0;
    QString description;
};

// Empty on success.
using ErrorResult = std::optional<RuntimeError>;

namespace errors {

// Numbers the tool tells apart.
inline constexpr int kPortAlreadyOpen = 8005;
inline constexpr int kHardwareNotAvailable = 8010;
inline constexpr int kPortNotOpen = 8012;

inline constexpr int kInvalidPortNumber = 8002;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kCouldNotSetCommState = 8015;
inline constexpr int kTransferError = 8020;
inline constexpr int kInvalidProcedureCall = 5;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kInvalidPropertyValue = 380;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kPathFileAccessError = 75;

} // namespace errors
